// What the preview panel shows for an item, and how it reads a text file or a PDF.

import sharedConstants from "@shared/shared_constants.json";
import { endsWithExtension, fileKind, officeExtensions, resultFileKind, textExtensions } from "./files";
import { errorText } from "./bridge";
import type { PdfPreviewMessage } from "../pdfPreview/protocol";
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

/** The PDF frame's page, of the program's own files; the frame itself has an opaque origin. */
export const pdfPreviewAddress = sharedConstants.pdfFramePage;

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
 * The largest PDF that the preview reads and draws. pdf.js holds the whole
 * file and what it decodes of it in the web process, which serves the page
 * too: a PDF of one full-page picture grew it by about 12 MB per MB, so at
 * this size it stays within 512 MB (README.md, "PDF preview").
 */
export const previewPdfLimit = 32 * 1024 * 1024;

export const pdfTooLargeText = "The PDF is too large to preview.";
const unreadableText = "Unable to load file content.";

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
      return `Error: ${unreadableText}`;
    }
    if (!response.body) return "";
    const { bytes, ended } = await readStart(response.body, previewTextLimit);
    // Streaming drops the bytes of a character cut at the limit.
    return new TextDecoder().decode(bytes, { stream: !ended });
  } catch (error) {
    if (signal?.aborted) return "";
    console.error("Fetch error:", error);
    return `Error: ${errorText(error)}`;
  }
}

/** A PDF's bytes for its frame, or the failure to show in its place. */
export type PdfRead = { data: ArrayBuffer } | { failure: string };

/**
 * Reads a PDF of at most `previewPdfLimit` bytes from its download address;
 * one whose listed size is larger is refused before anything is read, and a
 * download that runs past the limit (the listing may be out of date) stops
 * there. Never rejects.
 */
export async function fetchPreviewPdf(url: string, listedSize: number, signal?: AbortSignal): Promise<PdfRead> {
  if (listedSize > previewPdfLimit) return { failure: pdfTooLargeText };
  try {
    const response = await fetch(url, { signal });
    if (!response.ok || !response.body) {
      void response.body?.cancel().catch(() => {});
      return { failure: unreadableText };
    }
    // One byte more than the limit tells a PDF that is too large.
    const { bytes } = await readStart(response.body, previewPdfLimit + 1);
    return bytes.length > previewPdfLimit ? { failure: pdfTooLargeText } : { data: bytes.buffer as ArrayBuffer };
  } catch (error) {
    if (!signal?.aborted) console.error("PDF fetch error:", error);
    return { failure: unreadableText };
  }
}

/**
 * The stream's first `limit` bytes in one buffer of their own, and whether
 * the stream ended before the limit. The download stops at the limit.
 */
async function readStart(body: ReadableStream<Uint8Array>, limit: number): Promise<{ bytes: Uint8Array; ended: boolean }> {
  const reader = body.getReader();
  const pieces: Uint8Array[] = [];
  let read = 0;
  try {
    while (read < limit) {
      const { done, value } = await reader.read();
      if (done) return { bytes: joined(pieces, read), ended: true };
      const wanted = value.subarray(0, limit - read);
      pieces.push(wanted);
      read += wanted.length;
    }
    return { bytes: joined(pieces, read), ended: false };
  } finally {
    // Stops the download there; a stream that has ended ignores it.
    void reader.cancel().catch(() => {});
  }
}

function joined(pieces: Uint8Array[], length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

/** The date part of a Graph date-time in local time, or "N/A" when there is none. */
export function modifiedDateText(lastModified: string): string {
  return lastModified ? new Date(lastModified).toLocaleDateString() : "N/A";
}
