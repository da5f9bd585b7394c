// The CSV report of every duplicate group, built in chunks so the page stays responsive.

import { invoke } from "../shared/bridge";
import type { DuplicateGroup, FileItem, ScanResult } from "../shared/records";

export const reportHeader = "Group ID,Match Type,File Name,Path,Size (Bytes),Type,Modified At";
const rowsPerChunk = 500;

const quoted = (text: string) => `"${text.replaceAll('"', '""')}"`;

/** A date-time text as `new Date(text).toLocaleString(locale)` writes it. */
export type LocalTimeText = (time: string) => string;

/**
 * JavaScriptCore builds a new formatter on every `toLocaleString` call, which
 * made the report of 100,000 rows take half a minute. One formatter with the
 * options `toLocaleString` implies writes the same text. Made per report, so it
 * follows the time zone and locale of the moment, as `toLocaleString` does.
 */
export function localTimeFormatter(locale?: string): LocalTimeText {
  const format = new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    second: "numeric",
  });
  return (time) => {
    const date = new Date(time);
    // `format` throws where `toLocaleString` answers with this text.
    return Number.isNaN(date.getTime()) ? "Invalid Date" : format.format(date);
  };
}

/** One report line, without its line feed. */
export function reportRow(group: DuplicateGroup, file: FileItem, localTime: LocalTimeText): string {
  const modified = file.last_modified ? quoted(localTime(file.last_modified)) : '"N/A"';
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
  const localTime = localTimeFormatter();
  const lines = [reportHeader];
  for (let start = 0; start < rows.length; start += rowsPerChunk) {
    const chunk = rows.slice(start, start + rowsPerChunk);
    for (const [group, file] of chunk) lines.push(reportRow(group, file, localTime));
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
