// How the preview panel and its PDF frame talk. The frame's address carries the
// download address and the panel's variant; the frame answers with one message
// once its first page is shown or the PDF could not be shown.

export type PdfPreviewVariant = "picker" | "results";

export interface PdfPreviewRequest {
  url: string;
  variant: PdfPreviewVariant;
}

export type PdfPreviewMessage = { kind: "pdf-preview"; state: "shown" } | { kind: "pdf-preview"; state: "failed"; reason: string };

/** The frame's page, on the program's own origin. */
export function pdfPreviewAddress(url: string, variant: PdfPreviewVariant): string {
  return `/pdf-preview.html?${new URLSearchParams({ url, variant })}`;
}

/** What the frame's address asks for, or null when it asks for nothing it can show. */
export function readPdfPreviewRequest(search: string): PdfPreviewRequest | null {
  const params = new URLSearchParams(search);
  const url = params.get("url");
  const variant = params.get("variant");
  if (!url || (variant !== "picker" && variant !== "results")) return null;
  return { url, variant };
}

export function isPdfPreviewMessage(data: unknown): data is PdfPreviewMessage {
  if (typeof data !== "object" || data === null) return false;
  const message = data as Record<string, unknown>;
  if (message.kind !== "pdf-preview") return false;
  return message.state === "shown" || (message.state === "failed" && typeof message.reason === "string");
}
