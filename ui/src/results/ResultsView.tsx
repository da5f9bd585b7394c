import type { ScreenId } from "../app/session";
import type { ScanResult } from "../shared/records";

export interface ResultsViewProps {
  navigate: (screen: ScreenId) => void;
  scanResults: ScanResult | null;
  isDeleting: boolean;
  deleteResult: string | null;
  setDeleteResult: (message: string | null) => void;
  /** Not awaited by the view: ids of the visible groups' selected files, in order. */
  onDelete: (permanent: boolean, fileIds: string[]) => void;
}

// Placeholder until the results view lands.
export function ResultsView(_props: ResultsViewProps) {
  return <p>Results</p>;
}
