// Which groups the results view shows, what it pre-selects and what a removal sends.

import { resultFileKind, type ResultFileKind } from "../shared/files";
import type { DuplicateGroup, FileItem, ScanResult } from "../shared/records";

export const resultTabs = ["all", "document", "image", "video"] as const;
export type ResultTab = (typeof resultTabs)[number];

/** A group that passes the filter, with the files that pass it, in group order. */
export interface VisibleGroup {
  group: DuplicateGroup;
  files: FileItem[];
}

/**
 * What the filter reads of each file, in results order, worked out once per results: the tab beside "all" that
 * shows it (its place in `resultTabs`; that of "all" when none does) and its lower-cased name. Arrays, not an
 * object per file: a large drive's results hold 100,000 files.
 */
interface FilterIndex {
  tabs: Uint8Array;
  lowerNames: string[];
}

function tabOf(kind: ResultFileKind): number {
  const tab: ResultTab = kind === "pdf" ? "document" : kind === "document" || kind === "image" || kind === "video" ? kind : "all";
  return resultTabs.indexOf(tab);
}

const indexes = new WeakMap<ScanResult, FilterIndex>();

function filterIndexOf(results: ScanResult): FilterIndex {
  let index = indexes.get(results);
  if (!index) {
    const count = results.duplicate_groups.reduce((sum, group) => sum + group.files.length, 0);
    index = { tabs: new Uint8Array(count), lowerNames: new Array<string>(count) };
    let at = 0;
    for (const group of results.duplicate_groups) {
      for (const file of group.files) {
        index.tabs[at] = tabOf(resultFileKind(file.mime_type, file.name));
        index.lowerNames[at++] = file.name.toLowerCase();
      }
    }
    indexes.set(results, index);
  }
  return index;
}

/** Works out what filtering reads, once per results; the first filter does it otherwise. */
export function prepareFilter(results: ScanResult): void {
  filterIndexOf(results);
}

/** The groups with at least two files that pass the tab and the name search. */
export function visibleGroups(results: ScanResult | null, tab: ResultTab, searchText: string): VisibleGroup[] {
  if (!results) return [];
  const needle = searchText.toLowerCase();
  const visible: VisibleGroup[] = [];
  if (tab === "all" && !needle) {
    for (const group of results.duplicate_groups) if (group.files.length >= 2) visible.push({ group, files: group.files });
    return visible;
  }
  const { tabs, lowerNames } = filterIndexOf(results);
  const wanted = resultTabs.indexOf(tab);
  const passing: FileItem[] = [];
  let at = 0;
  for (const group of results.duplicate_groups) {
    passing.length = 0;
    for (const file of group.files) {
      if ((tab === "all" || tabs[at] === wanted) && (!needle || lowerNames[at].includes(needle))) passing.push(file);
      at++;
    }
    if (passing.length >= 2) visible.push({ group, files: passing.length === group.files.length ? group.files : passing.slice() });
  }
  return visible;
}

/** Every file but each group's first. */
export function preSelection(results: ScanResult | null): Set<string> {
  const selected = new Set<string>();
  for (const group of results?.duplicate_groups ?? []) {
    for (const file of group.files.slice(1)) selected.add(file.id);
  }
  return selected;
}

/** The selected files of all visible groups, shown or not, in order; hidden files are never sent. */
export function idsToRemove(visible: readonly VisibleGroup[], selection: ReadonlySet<string>): string[] {
  return visible.flatMap(({ files }) => files.filter((file) => selection.has(file.id)).map((file) => file.id));
}

/** A file anywhere in the results, with its group's match type. */
export function findResultFile(results: ScanResult | null, id: string | null): { file: FileItem; matchType: DuplicateGroup["match_type"] } | null {
  if (!results || id === null) return null;
  for (const group of results.duplicate_groups) {
    const file = group.files.find((candidate) => candidate.id === id);
    if (file) return { file, matchType: group.match_type };
  }
  return null;
}
