// How the preview panel and its PDF frame talk. The frame's address carries the
// download address and the panel's variant; the frame answers with one message
// once its first page is shown or the PDF could not be shown. The panel's side
// (`pdfPreviewAddress`, `isPdfPreviewMessage`) lives in ../shared/preview.ts:
// the two pages share no code at run time, so the main page stays one script.

export type PdfPreviewVariant = "picker" | "results";

export interface PdfPreviewRequest {
  url: string;
  variant: PdfPreviewVariant;
}

export type PdfPreviewMessage = { kind: "pdf-preview"; state: "shown" } | { kind: "pdf-preview"; state: "failed"; reason: string };

/** What the frame's address asks for, or null when it asks for nothing it can show. */
export function readPdfPreviewRequest(search: string): PdfPreviewRequest | null {
  const params = new URLSearchParams(search);
  const url = params.get("url");
  const variant = params.get("variant");
  if (!url || (variant !== "picker" && variant !== "results")) return null;
  return { url, variant };
}
