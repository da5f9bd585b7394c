// The picker's selection rules: which items show, select-all, and when a scan may start.

import type { FolderItem, ScanProgress } from "../shared/records";

/** The listing's items whose name contains the search text, whatever the case, in listing order. */
export function shownItems(listing: readonly FolderItem[], searchText: string): FolderItem[] {
  const needle = searchText.toLowerCase();
  return needle ? listing.filter((item) => item.name.toLowerCase().includes(needle)) : [...listing];
}

/** Selecting appends at the end, so the ids keep the order of selection. */
export function toggledSelection(selectedIds: readonly string[], id: string): string[] {
  return selectedIds.includes(id) ? selectedIds.filter((selected) => selected !== id) : [...selectedIds, id];
}

/** "Deselect All" while as many ids are selected, in any folder, as items show. */
export function isDeselectAll(selectedIds: readonly string[], shown: readonly FolderItem[]): boolean {
  return selectedIds.length === shown.length;
}

/** Deselecting clears every folder's choices; selecting takes exactly the shown items, in shown order. */
export function afterSelectAll(selectedIds: readonly string[], shown: readonly FolderItem[]): string[] {
  return isDeselectAll(selectedIds, shown) ? [] : shown.map((item) => item.id);
}

export interface ScanScope {
  canStart: boolean;
  statusText: string;
}

/**
 * A scan may start with a selected folder or two selected files in the current
 * listing, searched or not; the count in the text covers every folder's ids.
 */
export function scanScope(listing: readonly FolderItem[], selectedIds: readonly string[]): ScanScope {
  const selected = new Set(selectedIds);
  let folders = 0;
  let files = 0;
  for (const item of listing) {
    if (!selected.has(item.id)) continue;
    if (item.is_folder) folders++;
    else files++;
  }
  const canStart = folders >= 1 || files >= 2;
  const count = selectedIds.length;
  if (canStart) return { canStart, statusText: `${count} Item${count > 1 ? "s" : ""} ready for analysis` };
  if (files === 1) return { canStart, statusText: "Select 1 more file to start" };
  return { canStart, statusText: "Select items to scan (Folder or 2+ Files)" };
}

export interface ProgressView {
  /** Fill of the bar in percent, or null for no bar. */
  percent: number | null;
  /** "<current> / <total> — <phase>", or null. */
  counter: string | null;
}

/** The bar and the counter line show only once a payload knows its total. */
export function progressView(progress: ScanProgress): ProgressView {
  if (progress.total <= 0) return { percent: null, counter: null };
  return {
    percent: Math.min(100, (progress.current / progress.total) * 100),
    counter: `${progress.current} / ${progress.total} — ${progress.phase}`,
  };
}
