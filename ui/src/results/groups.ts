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

/** A group's distinct files: a file listed twice under one id is one file. */
interface IndexedGroup {
  group: DuplicateGroup;
  files: IndexedFile[];
  /** `group.files` itself when no id repeats. */
  distinct: FileItem[];
}

const indexes = new WeakMap<ScanResult, IndexedGroup[]>();

function indexOf(results: ScanResult): IndexedGroup[] {
  let index = indexes.get(results);
  if (!index) {
    index = results.duplicate_groups.map((group) => {
      const seen = new Set<string>();
      const distinct = group.files.filter((file) => !seen.has(file.id) && seen.add(file.id));
      return {
        group,
        files: distinct.map((file) => ({ file, kind: resultFileKind(file.mime_type, file.name), lowerName: file.name.toLowerCase() })),
        distinct: distinct.length === group.files.length ? group.files : distinct,
      };
    });
    indexes.set(results, index);
  }
  return index;
}

function passesTab(kind: ResultFileKind, tab: ResultTab): boolean {
  if (tab === "all") return true;
  if (tab === "document") return kind === "document" || kind === "pdf";
  return kind === tab;
}

/** The groups with at least two distinct files that pass the tab and the name search. */
export function visibleGroups(results: ScanResult | null, tab: ResultTab, searchText: string): VisibleGroup[] {
  if (!results) return [];
  const needle = searchText.toLowerCase();
  const visible: VisibleGroup[] = [];
  for (const { group, files, distinct } of indexOf(results)) {
    const passing = files.filter(({ kind, lowerName }) => passesTab(kind, tab) && (!needle || lowerName.includes(needle)));
    if (passing.length >= 2) visible.push({ group, files: passing.length === files.length ? distinct : passing.map(({ file }) => file) });
  }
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
  const groups = results ? indexOf(results) : [];
  const kept = new Set(groups.flatMap(({ distinct }) => (distinct.length > 0 ? [distinct[0].id] : [])));
  const selected = new Set<string>();
  for (const { distinct } of groups) {
    for (const file of distinct.slice(1)) if (!kept.has(file.id)) selected.add(file.id);
  }
  return selected;
}

/**
 * The selected files of all visible groups, shown or not, in order and each id
 * once; hidden files are never sent, nor the file that any group keeps.
 */
export function idsToRemove(results: ScanResult, visible: readonly VisibleGroup[], selection: ReadonlySet<string>): string[] {
  const kept = new Set<string>();
  for (const { distinct } of indexOf(results)) {
    const file = keptFile(distinct, selection);
    if (file) kept.add(file.id);
  }
  const sent = new Set<string>();
  for (const { files } of visible) {
    for (const file of files) if (selection.has(file.id) && !kept.has(file.id)) sent.add(file.id);
  }
  return [...sent];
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
