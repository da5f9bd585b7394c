// The CSV report of every duplicate group, built in chunks so the page stays responsive.

import { invoke } from "../shared/bridge";
import type { DuplicateGroup, FileItem, ScanResult } from "../shared/records";
import { formatLocalTimes } from "./localTime";

export const reportHeader = "Group ID,Match Type,File Name,Path,Size (Bytes),Type,Modified At";
const rowsPerChunk = 500;

const quoted = (text: string) => `"${text.replaceAll('"', '""')}"`;

/** One report line, without its line feed; `localTime`: the file's time in local time. */
export function reportRow(group: DuplicateGroup, file: FileItem, localTime: string): string {
  const modified = file.last_modified ? quoted(localTime) : '"N/A"';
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
  const localTimes = formatLocalTimes(rows.map(([, file]) => file.last_modified));
  try {
    const lines = [reportHeader];
    for (let start = 0; start < rows.length; start += rowsPerChunk) {
      const end = Math.min(start + rowsPerChunk, rows.length);
      const times = await localTimes.slice(start, end);
      for (let at = start; at < end; at++) lines.push(reportRow(rows[at][0], rows[at][1], times[at - start]));
      onProgress(Math.min(100, Math.round((end / rows.length) * 100)));
      await pause(20);
    }
    return lines.join("\n") + "\n";
  } finally {
    localTimes.stop();
  }
}

/** Builds the report and saves it to the Desktop; resolves with the saved file's path. */
export async function exportReport(results: ScanResult, onProgress: (percent: number) => void): Promise<string> {
  if (results.duplicate_groups.length === 0) throw new Error("No duplicate groups to export");
  const content = await buildReport(results, onProgress);
  await pause(300);
  return invoke<string>("save_csv_report", { content });
}
