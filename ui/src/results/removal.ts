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

export interface RemovalOutcome {
  /** The ids the command answered as removed, of those sent. */
  removed: Set<string>;
  /** The message line's text. */
  message: string;
}

function keptSentence(keptLastCopies: number): string {
  return keptLastCopies === 1 ? "1 file was kept as the last copy of its group." : `${keptLastCopies} files were kept as the last copies of their groups.`;
}

/**
 * Reads a removal command's answer, the list of the ids it removed: what the
 * service refused stays on the drive, so it counts as not removed. The message
 * also counts the selected files that were never sent, as the last copy of their
 * group (`keptLastCopies`), which the user may have thought removed.
 */
export function removalOutcome(sentIds: readonly string[], answer: unknown, keptLastCopies: number): RemovalOutcome {
  const sent = new Set(sentIds);
  const removed = new Set(Array.isArray(answer) ? answer.filter((id): id is string => typeof id === "string" && sent.has(id)) : []);
  const failed = sent.size - removed.size;
  const kept = keptLastCopies > 0 ? keptSentence(keptLastCopies) : null;
  if (failed === 0) return { removed, message: kept ? `Success: Selected duplicates removed. ${kept}` : "Success: Selected duplicates removed." };
  const error = `Error: ${failed} of ${sent.size} ${sent.size === 1 ? "file" : "files"} could not be removed`;
  return { removed, message: kept ? `${error}. ${kept}` : error };
}
