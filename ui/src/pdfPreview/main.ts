// The PDF frame's page: shows the PDF that its address names and tells the
// preview panel once the first page is shown or the PDF could not be shown.

import "./pdfPreview.css";
import { readPdfPreviewRequest, type PdfPreviewMessage } from "./protocol";
import { showPdf } from "./render";

const request = readPdfPreviewRequest(location.search);
const answer: Promise<PdfPreviewMessage> = request
  ? showPdf(document.body, request)
  : Promise.resolve({ kind: "pdf-preview", state: "failed", reason: "No PDF to show." });
// "/": only a parent of the program's own origin gets it.
void answer.then((message) => parent.postMessage(message, "/"));
