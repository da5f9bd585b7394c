// How the preview panel and its PDF frame talk. The frame has an opaque
// origin and reads nothing itself: once it has loaded, the panel hands it the
// PDF's bytes (transferred) and the variant in one message, and the frame
// answers with one message once its first page is shown or the PDF could not
// be shown. The panel's side (`pdfPreviewAddress`, `isPdfPreviewMessage`)
// lives in ../shared/preview.ts: the two pages share no code at run time, so
// the main page stays one script and the frame loads nothing of it.

export type PdfPreviewVariant = "picker" | "results";

export interface PdfPreviewRequest {
  kind: "pdf-preview-bytes";
  variant: PdfPreviewVariant;
  data: ArrayBuffer;
}

export type PdfPreviewMessage = { kind: "pdf-preview"; state: "shown" } | { kind: "pdf-preview"; state: "failed"; reason: string };

/** The panel's message as a request, or null when it is none. */
export function readPdfPreviewRequest(data: unknown): PdfPreviewRequest | null {
  if (typeof data !== "object" || data === null) return null;
  const message = data as Record<string, unknown>;
  if (message.kind !== "pdf-preview-bytes" || !(message.data instanceof ArrayBuffer)) return null;
  if (message.variant !== "picker" && message.variant !== "results") return null;
  return { kind: message.kind, variant: message.variant, data: message.data };
}
