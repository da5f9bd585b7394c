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

/** What the filter reads of each file, worked out once per results. */
interface IndexedFile {
  file: FileItem;
  kind: ResultFileKind;
  lowerName: string;
}

const indexes = new WeakMap<ScanResult, { group: DuplicateGroup; files: IndexedFile[] }[]>();

function indexOf(results: ScanResult) {
  let index = indexes.get(results);
  if (!index) {
    index = results.duplicate_groups.map((group) => ({
      group,
      files: group.files.map((file) => ({ file, kind: resultFileKind(file.mime_type, file.name), lowerName: file.name.toLowerCase() })),
    }));
    indexes.set(results, index);
  }
  return index;
}

function passesTab(kind: ResultFileKind, tab: ResultTab): boolean {
  if (tab === "all") return true;
  if (tab === "document") return kind === "document" || kind === "pdf";
  return kind === tab;
}

/** The groups with at least two files that pass the tab and the name search. */
export function visibleGroups(results: ScanResult | null, tab: ResultTab, searchText: string): VisibleGroup[] {
  if (!results) return [];
  const needle = searchText.toLowerCase();
  const visible: VisibleGroup[] = [];
  for (const { group, files } of indexOf(results)) {
    const passing = files.filter(({ kind, lowerName }) => passesTab(kind, tab) && (!needle || lowerName.includes(needle)));
    if (passing.length >= 2) visible.push({ group, files: passing.length === group.files.length ? group.files : passing.map(({ file }) => file) });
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
