// What the preview panel shows for an item, and how it reads a text file.

import { endsWithExtension, fileKind, officeExtensions, resultFileKind, textExtensions } from "./files";
import { errorText } from "./bridge";
import type { PdfPreviewMessage, PdfPreviewVariant } from "../pdfPreview/protocol";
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

/** The PDF frame's page, on the program's own origin; ../pdfPreview/protocol.ts reads its address. */
export function pdfPreviewAddress(url: string, variant: PdfPreviewVariant): string {
  return `/pdf-preview.html?${new URLSearchParams({ url, variant })}`;
}

export function isPdfPreviewMessage(data: unknown): data is PdfPreviewMessage {
  if (typeof data !== "object" || data === null) return false;
  const message = data as Record<string, unknown>;
  if (message.kind !== "pdf-preview") return false;
  return message.state === "shown" || (message.state === "failed" && typeof message.reason === "string");
}

/** The online viewer's page for an Office document at a public address. */
export function documentViewerAddress(url: string): string {
  return `${pageSettings.documentViewerUrl}?url=${encodeURIComponent(url)}&embedded=true`;
}

/** The most of a text file that the preview reads: a multi-gigabyte log would end the web process. */
export const previewTextLimit = 1024 * 1024;

/**
 * Reads the first `previewTextLimit` bytes of a text file from its download
 * address, as UTF-8. The address grants access by itself, so no authorization
 * header goes with it. Never rejects: failures become the text shown in place
 * of the content, and an aborted read gives an empty text that nobody shows.
 */
export async function fetchPreviewText(url: string, signal?: AbortSignal): Promise<string> {
  try {
    const response = await fetch(url, { signal });
    if (!response.ok) {
      void response.body?.cancel().catch(() => {});
      return "Error: Unable to load file content.";
    }
    return response.body ? await readTextStart(response.body, previewTextLimit) : "";
  } catch (error) {
    if (signal?.aborted) return "";
    console.error("Fetch error:", error);
    return `Error: ${errorText(error)}`;
  }
}

/** The stream's first `limit` bytes as UTF-8; a character cut at the limit is left out. */
async function readTextStart(body: ReadableStream<Uint8Array>, limit: number): Promise<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  let read = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return text + decoder.decode();
      const wanted = value.subarray(0, limit - read);
      read += wanted.length;
      // Streaming keeps the bytes of an unfinished character for the next piece, or drops them at the cut.
      text += decoder.decode(wanted, { stream: true });
      if (read === limit) return text;
    }
  } finally {
    // Stops the download there; a stream that has ended ignores it.
    void reader.cancel().catch(() => {});
  }
}

/** The date part of a Graph date-time in local time, or "N/A" when there is none. */
export function modifiedDateText(lastModified: string): string {
  return lastModified ? new Date(lastModified).toLocaleDateString() : "N/A";
}
