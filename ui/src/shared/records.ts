// The records that commands answer and events carry, with the native side's
// snake-case keys. Sizes are byte counts.

export type AccountType = "personal" | "business";
export type ScanMode = "quick" | "deep";

export interface TokenResponse {
  access_token: string;
  refresh_token: string | null;
  expires_in: number | null;
  token_type: string | null;
}

/** What `load_session` answers: null where nothing is stored. */
export interface StoredSession {
  accessToken: string | null;
  refreshToken: string | null;
  accountType: string | null;
}

export interface UserInfo {
  display_name: string;
  email: string;
}

export interface DriveInfo {
  user: UserInfo;
  total: number;
  used: number;
  remaining: number;
  drive_type: string;
}

export interface FolderItem {
  id: string;
  name: string;
  size: number;
  child_count: number;
  is_folder: boolean;
  path: string;
  /** A Graph date-time text; empty when the drive gives none. */
  last_modified: string;
  mime_type: string;
  download_url: string | null;
}

export interface FileItem {
  id: string;
  name: string;
  size: number;
  path: string;
  last_modified: string;
  mime_type: string;
  download_url: string | null;
  hash: string | null;
}

export interface DuplicateGroup {
  group_id: string;
  files: FileItem[];
  match_type: "name_size" | "hash";
}

export interface ScanResult {
  total_files_scanned: number;
  duplicate_groups: DuplicateGroup[];
  total_duplicates: number;
  wasted_space: number;
  scan_mode: ScanMode;
}

export interface ScanProgress {
  current: number;
  total: number;
  phase: "listing" | "cancelled" | "comparing" | "complete";
  message: string;
}

export interface AppInfo {
  version: string;
  engine: string;
  status: string;
}
