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

/** A group's distinct files: a file listed twice under one id is one file. The files themselves when no id repeats. */
function distinctFiles(files: FileItem[]): FileItem[] {
  // Most groups are a few files, none twice: told without a set each.
  const repeats =
    files.length <= 16
      ? files.some((file, at) => files.findIndex((other) => other.id === file.id) !== at)
      : new Set(files.map((file) => file.id)).size !== files.length;
  if (!repeats) return files;
  const seen = new Set<string>();
  return files.filter((file) => !seen.has(file.id) && seen.add(file.id));
}

const distinctGroups = new WeakMap<ScanResult, FileItem[][]>();

/** Each group's distinct files, in the order of the groups, worked out once per results. */
function distinctOf(results: ScanResult): FileItem[][] {
  let distinct = distinctGroups.get(results);
  if (!distinct) {
    distinct = results.duplicate_groups.map((group) => distinctFiles(group.files));
    distinctGroups.set(results, distinct);
  }
  return distinct;
}

/**
 * What the filter reads of each distinct file, in results order, worked out once per results: the tab beside
 * "all" that shows it (its place in `resultTabs`; that of "all" when none does) and its lower-cased name. Arrays,
 * not an object per file: a large drive's results hold 100,000 files.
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
    const distinct = distinctOf(results);
    const count = distinct.reduce((sum, files) => sum + files.length, 0);
    index = { tabs: new Uint8Array(count), lowerNames: new Array<string>(count) };
    let at = 0;
    for (const files of distinct) {
      for (const file of files) {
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

/** The groups with at least two distinct files that pass the tab and the name search. */
export function visibleGroups(results: ScanResult | null, tab: ResultTab, searchText: string): VisibleGroup[] {
  if (!results) return [];
  const distinct = distinctOf(results);
  const needle = searchText.toLowerCase();
  const visible: VisibleGroup[] = [];
  if (tab === "all" && !needle) {
    results.duplicate_groups.forEach((group, at) => {
      if (distinct[at].length >= 2) visible.push({ group, files: distinct[at] });
    });
    return visible;
  }
  const { tabs, lowerNames } = filterIndexOf(results);
  const wanted = resultTabs.indexOf(tab);
  const passing: FileItem[] = [];
  let at = 0;
  results.duplicate_groups.forEach((group, groupAt) => {
    const files = distinct[groupAt];
    passing.length = 0;
    for (const file of files) {
      if ((tab === "all" || tabs[at] === wanted) && (!needle || lowerNames[at].includes(needle))) passing.push(file);
      at++;
    }
    if (passing.length >= 2) visible.push({ group, files: passing.length === files.length ? files : passing.slice() });
  });
  return visible;
}

/**
 * The file a group keeps: the first one the selection leaves out, or its first
 * file when every one is selected, so that no removal takes a group's last copy.
 */
function keptFile(files: readonly FileItem[], selection: ReadonlySet<string>): FileItem | undefined {
  return files.find((file) => !selection.has(file.id)) ?? files[0];
}

/** Every file but each group's first; an id that some group keeps is never ticked, even where it is listed twice. */
export function preSelection(results: ScanResult | null): Set<string> {
  const groups = results ? distinctOf(results) : [];
  const kept = new Set(groups.flatMap((files) => (files.length > 0 ? [files[0].id] : [])));
  const selected = new Set<string>();
  for (const files of groups) {
    for (const file of files.slice(1)) if (!kept.has(file.id)) selected.add(file.id);
  }
  return selected;
}

/** What a removal of the selection sends, and what of the selection it keeps. */
export interface Removal {
  /** The ids sent: selected files of all visible groups, shown or not, in order and each id once. */
  ids: string[];
  /** Selected files of visible groups left out of `ids` as the last copy of their group. */
  keptLastCopies: number;
}

/** The removal of the selection: hidden files are never sent, nor the file that any group keeps. */
export function removalOf(results: ScanResult, visible: readonly VisibleGroup[], selection: ReadonlySet<string>): Removal {
  const kept = new Set<string>();
  for (const files of distinctOf(results)) {
    const file = keptFile(files, selection);
    if (file) kept.add(file.id);
  }
  const sent = new Set<string>();
  const keptSelected = new Set<string>();
  for (const { files } of visible) {
    for (const file of files) if (selection.has(file.id)) (kept.has(file.id) ? keptSelected : sent).add(file.id);
  }
  return { ids: [...sent], keptLastCopies: keptSelected.size };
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
