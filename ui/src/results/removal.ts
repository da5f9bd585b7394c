import type { ScanResult } from "../shared/records";

/**
 * The results after the files with the sent ids were removed: each group loses
 * them, the totals fall by what each group lost (the waste by the group's first
 * file's size per file) and never below 0, and groups left with one file go.
 */
export function withFilesRemoved(results: ScanResult, sentIds: ReadonlySet<string>): ScanResult {
  let duplicates = results.total_duplicates;
  let waste = results.wasted_space;
  const groups = [];
  for (const group of results.duplicate_groups) {
    const kept = group.files.filter((file) => !sentIds.has(file.id));
    const removed = group.files.length - kept.length;
    if (removed > 0) {
      duplicates -= removed;
      waste -= removed * group.files[0].size;
    }
    if (kept.length >= 2) groups.push(removed > 0 ? { ...group, files: kept } : group);
  }
  return {
    ...results,
    duplicate_groups: groups,
    total_duplicates: Math.max(0, duplicates),
    wasted_space: Math.max(0, waste),
  };
}
