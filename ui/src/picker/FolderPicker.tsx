import type { ScanMode, ScanProgress } from "../shared/records";

export interface FolderPickerProps {
  token: string;
  isScanning: boolean;
  isCancelling: boolean;
  activeScanMode: ScanMode;
  scanProgress: ScanProgress | null;
  /** `folderIds`: every selected id, folders and files, from every folder visited, in the order of selection. */
  onStartScan: (mode: ScanMode, folderIds: string[]) => void;
  onCancelScan: () => void;
}

// Placeholder until the folder picker lands.
export function FolderPicker(_props: FolderPickerProps) {
  return <p>Folders</p>;
}
