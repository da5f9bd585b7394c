// Shows a PDF from its bytes. pdf.js parses it in its worker; the pages are
// drawn into canvases as wide as the frame, the first at once, each other one
// when it scrolls near.

import { getDocument, GlobalWorkerOptions, type PDFDocumentProxy, type PDFPageProxy } from "pdfjs-dist";
import PdfWorker from "pdfjs-dist/build/pdf.worker.min.mjs?worker&inline";
import type { PdfPreviewMessage, PdfPreviewRequest } from "./protocol";

// The frame's opaque origin may start no worker from an address, only from a
// blob of its own: the worker's script comes inlined in this one.
GlobalWorkerOptions.workerPort = new PdfWorker();

// pdf.js's data files lie beside this script, in the folder of the frame's
// files that the program lets any origin read. Absolute: the worker's own
// address is a blob.
const script = import.meta.url;
const dataFiles = new URL("./", script).href;

function failed(reason: string): PdfPreviewMessage {
  return { kind: "pdf-preview", state: "failed", reason };
}

/** Fills `body` with the PDF's pages; the answer tells whether the first one is shown. */
export async function showPdf(body: HTMLElement, request: PdfPreviewRequest): Promise<PdfPreviewMessage> {
  try {
    const pdf = await getDocument({
      data: new Uint8Array(request.data),
      // No eval: nothing in the file ever becomes script.
      isEvalSupported: false,
      // The content policy allows no WebAssembly: JPEG 2000 images decode in OpenJPEG's script build.
      useWasm: false,
      wasmUrl: `${dataFiles}wasm/`,
      // Predefined CMaps (CJK text without embedded fonts) and the standard fonts' outlines.
      cMapUrl: `${dataFiles}cmaps/`,
      standardFontDataUrl: `${dataFiles}standard_fonts/`,
    }).promise;
    await showPages(body, pdf, request.variant);
    return { kind: "pdf-preview", state: "shown" };
  } catch (error) {
    console.error("PDF preview error:", error);
    return failed(readFailure(error));
  }
}

function readFailure(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === "PasswordException") return "The PDF is protected by a password.";
  if (name === "InvalidPDFException") return "The file is not a readable PDF.";
  return "The PDF could not be shown.";
}

async function showPages(body: HTMLElement, pdf: PDFDocumentProxy, variant: PdfPreviewRequest["variant"]) {
  const first = await pdf.getPage(1);
  const width = body.clientWidth;
  // Until drawn, every page takes the first one's shape.
  const { width: firstWidth, height: firstHeight } = first.getViewport({ scale: 1 });
  const pages = Array.from({ length: pdf.numPages }, () => {
    const page = document.createElement("div");
    page.className = "page";
    page.style.aspectRatio = `${firstWidth} / ${firstHeight}`;
    body.append(page);
    return page;
  });
  if (variant === "results") {
    const count = document.createElement("div");
    count.className = "page-count";
    count.textContent = pdf.numPages === 1 ? "1 page" : `${pdf.numPages} pages`;
    body.append(count);
  }
  await drawPage(first, pages[0], width);

  const later = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        later.unobserve(entry.target);
        const place = entry.target as HTMLDivElement;
        pdf
          .getPage(pages.indexOf(place) + 1)
          .then((page) => drawPage(page, place, width))
          .catch((error: unknown) => console.error("PDF page error:", error));
      }
    },
    { rootMargin: "100% 0px" },
  );
  for (const page of pages.slice(1)) later.observe(page);
}

async function drawPage(page: PDFPageProxy, place: HTMLElement, width: number) {
  const unscaled = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: (width / unscaled.width) * window.devicePixelRatio });
  const canvas = document.createElement("canvas");
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  await page.render({ canvas, viewport }).promise;
  place.style.aspectRatio = `${unscaled.width} / ${unscaled.height}`;
  place.replaceChildren(canvas);
}
