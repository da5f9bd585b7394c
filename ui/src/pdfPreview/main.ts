// The PDF frame's page. Its origin is opaque (sandboxed without
// allow-same-origin): it cannot reach the page API or the page, and reads
// nothing from the drive. It shows the PDF whose bytes the panel hands it and
// tells the panel once the first page is shown or the PDF could not be shown.

import "./pdfPreview.css";
import { readPdfPreviewRequest } from "./protocol";
import { showPdf } from "./render";

// The address's origin, the program's own: the only parent that may hand over a PDF.
const panelOrigin = location.origin;

function onMessage(event: MessageEvent) {
  if (event.source !== parent || event.origin !== panelOrigin) return;
  const request = readPdfPreviewRequest(event.data);
  if (!request) return;
  // One PDF per frame.
  window.removeEventListener("message", onMessage);
  void showPdf(document.body, request).then((answer) => parent.postMessage(answer, panelOrigin));
}
window.addEventListener("message", onMessage);
