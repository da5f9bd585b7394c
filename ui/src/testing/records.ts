// Record builders for page tests: plain defaults, overridden where a test cares.

import type { DuplicateGroup, FileItem, FolderItem, ScanResult } from "../shared/records";

export function folderItem(id: string, fields: Partial<FolderItem> = {}): FolderItem {
  return {
    id,
    name: id,
    size: 4096,
    child_count: 3,
    is_folder: true,
    path: "/drive/root:",
    last_modified: "2024-05-06T07:08:09Z",
    mime_type: "",
    download_url: null,
    ...fields,
  };
}

export function pickerFile(id: string, fields: Partial<FolderItem> = {}): FolderItem {
  return folderItem(id, {
    name: `${id}.txt`,
    size: 100,
    child_count: 0,
    is_folder: false,
    mime_type: "text/plain",
    download_url: `https://content.test/${id}`,
    ...fields,
  });
}

export function fileItem(id: string, fields: Partial<FileItem> = {}): FileItem {
  return {
    id,
    name: `${id}.txt`,
    size: 100,
    path: "/drive/root:/Documents",
    last_modified: "2024-05-06T07:08:09Z",
    mime_type: "text/plain",
    download_url: `https://content.test/${id}`,
    hash: null,
    ...fields,
  };
}

export function group(ordinal: number, files: FileItem[], matchType: DuplicateGroup["match_type"] = "hash"): DuplicateGroup {
  return { group_id: `group-${ordinal}`, files, match_type: matchType };
}

/** Results whose totals follow from the groups, as a scan reports them. */
export function scanResult(groups: DuplicateGroup[], fields: Partial<ScanResult> = {}): ScanResult {
  return {
    total_files_scanned: groups.reduce((count, g) => count + g.files.length, 0),
    duplicate_groups: groups,
    total_duplicates: groups.reduce((count, g) => count + g.files.length - 1, 0),
    wasted_space: groups.reduce((waste, g) => waste + (g.files.length - 1) * g.files[0].size, 0),
    scan_mode: "deep",
    ...fields,
  };
}
