// Which groups the results view shows, what it pre-selects and what a removal sends.

import { resultFileKind } from "../shared/files";
import type { DuplicateGroup, FileItem, ScanResult } from "../shared/records";

export const resultTabs = ["all", "document", "image", "video"] as const;
export type ResultTab = (typeof resultTabs)[number];

/** A group that passes the filter, with the files that pass it, in group order. */
export interface VisibleGroup {
  group: DuplicateGroup;
  files: FileItem[];
}

function passesTab(file: FileItem, tab: ResultTab): boolean {
  if (tab === "all") return true;
  const kind = resultFileKind(file.mime_type, file.name);
  if (tab === "document") return kind === "document" || kind === "pdf";
  return kind === tab;
}

/** The groups with at least two files that pass the tab and the name search. */
export function visibleGroups(results: ScanResult | null, tab: ResultTab, searchText: string): VisibleGroup[] {
  if (!results) return [];
  const needle = searchText.toLowerCase();
  const visible: VisibleGroup[] = [];
  for (const group of results.duplicate_groups) {
    const files = group.files.filter((file) => passesTab(file, tab) && (!needle || file.name.toLowerCase().includes(needle)));
    if (files.length >= 2) visible.push({ group, files });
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
