// The CSV report of every duplicate group, built in chunks so the page stays responsive.

import { invoke } from "../shared/bridge";
import type { DuplicateGroup, FileItem, ScanResult } from "../shared/records";

export const reportHeader = "Group ID,Match Type,File Name,Path,Size (Bytes),Type,Modified At";
const rowsPerChunk = 500;

const quoted = (text: string) => `"${text.replaceAll('"', '""')}"`;

/** One report line, without its line feed. */
export function reportRow(group: DuplicateGroup, file: FileItem): string {
  const modified = file.last_modified ? quoted(new Date(file.last_modified).toLocaleString()) : '"N/A"';
  return [
    `"${group.group_id}"`,
    `"${group.match_type}"`,
    quoted(file.name),
    quoted(file.path),
    String(file.size),
    `"${file.mime_type}"`,
    modified,
  ].join(",");
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The report text: the header and one line per file of every group, each ending
 * with a line feed. Reports whole percents done after each chunk of 500 rows and
 * pauses 20 ms there, so the button can show the progress.
 */
export async function buildReport(results: ScanResult, onProgress: (percent: number) => void): Promise<string> {
  const rows = results.duplicate_groups.flatMap((group) => group.files.map((file) => [group, file] as const));
  const lines = [reportHeader];
  for (let start = 0; start < rows.length; start += rowsPerChunk) {
    const chunk = rows.slice(start, start + rowsPerChunk);
    for (const [group, file] of chunk) lines.push(reportRow(group, file));
    onProgress(Math.min(100, Math.round(((start + chunk.length) / rows.length) * 100)));
    await pause(20);
  }
  return lines.join("\n") + "\n";
}

/** Builds the report and saves it to the Desktop; resolves with the saved file's path. */
export async function exportReport(results: ScanResult, onProgress: (percent: number) => void): Promise<string> {
  if (results.duplicate_groups.length === 0) throw new Error("No duplicate groups to export");
  const content = await buildReport(results, onProgress);
  await pause(300);
  return invoke<string>("save_csv_report", { content });
}
