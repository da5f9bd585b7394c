// What the preview panel shows for an item, and how it reads a text file.

import { endsWithExtension, fileKind, officeExtensions, resultFileKind, textExtensions } from "./files";
import { errorText } from "./bridge";
import type { FileItem } from "./records";
import { pageSettings } from "./settings";

/** The content of the preview area. */
export type PreviewContent = "directory" | "no-url" | "image" | "video" | "audio" | "pdf" | "text" | "office" | "none";

/** What the preview reads of a picker item or a scan's file; only picker items say whether they are folders. */
export type PreviewItem = Pick<FileItem, "name" | "size" | "path" | "last_modified" | "mime_type" | "download_url"> & {
  is_folder?: boolean;
};

/**
 * The address the page may load, or null. Addresses come from the drive, so only
 * http(s) ones are used: any other scheme in a frame or link could run script
 * in the page's own origin.
 */
export function downloadAddress(item: Pick<PreviewItem, "download_url">): string | null {
  const url = item.download_url;
  if (!url) return null;
  try {
    const { protocol } = new URL(url);
    return protocol === "https:" || protocol === "http:" ? url : null;
  } catch {
    return null;
  }
}

type ContentTest = Pick<PreviewItem, "name" | "mime_type" | "download_url" | "is_folder">;

/** The picker's choice: folders first, then by MIME kind, then by the name's extension. */
export function pickerPreviewContent(item: ContentTest): PreviewContent {
  if (item.is_folder) return "directory";
  if (!downloadAddress(item)) return "no-url";
  const kind = fileKind(item.mime_type);
  if (kind === "image" || kind === "video" || kind === "audio") return kind;
  if (endsWithExtension(item.name, ["pdf"])) return "pdf";
  if (endsWithExtension(item.name, textExtensions)) return "text";
  if (endsWithExtension(item.name, officeExtensions) || kind === "document") return "office";
  return "none";
}

/** The results view's choice: PDFs by name or MIME type, Office documents only by their extension. */
export function resultsPreviewContent(item: ContentTest): PreviewContent {
  if (!downloadAddress(item)) return "no-url";
  const kind = resultFileKind(item.mime_type, item.name);
  if (kind === "image" || kind === "video" || kind === "pdf" || kind === "audio") return kind;
  if (endsWithExtension(item.name, textExtensions)) return "text";
  if (resultFileKind(item.mime_type) === "document" && endsWithExtension(item.name, officeExtensions)) return "office";
  return "none";
}

/** Contents that show the picker's waiting sign until they have loaded. */
export function loadsAsset(content: PreviewContent): boolean {
  return !["directory", "no-url", "none"].includes(content);
}

/** The PDF frame's address: the picker hides the viewer's toolbar and side panes. */
export function pdfFrameAddress(url: string, variant: "picker" | "results"): string {
  return variant === "picker" ? `${url}#toolbar=0&navpanes=0&scrollbar=1` : url;
}

/** The online viewer's page for an Office document at a public address. */
export function documentViewerAddress(url: string): string {
  return `${pageSettings.documentViewerUrl}?url=${encodeURIComponent(url)}&embedded=true`;
}

/**
 * Reads a text file from its download address. The address grants access by
 * itself, so no authorization header goes with it. Never rejects: failures
 * become the text shown in place of the content.
 */
export async function fetchPreviewText(url: string): Promise<string> {
  try {
    const response = await fetch(url);
    if (!response.ok) return "Error: Unable to load file content.";
    return await response.text();
  } catch (error) {
    console.error("Fetch error:", error);
    return `Error: ${errorText(error)}`;
  }
}

/** The date part of a Graph date-time in local time, or "N/A" when there is none. */
export function modifiedDateText(lastModified: string): string {
  return lastModified ? new Date(lastModified).toLocaleDateString() : "N/A";
}
