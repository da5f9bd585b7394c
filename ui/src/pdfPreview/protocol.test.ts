import { describe, expect, it } from "vitest";
import { isPdfPreviewMessage } from "../shared/preview";
import { readPdfPreviewRequest } from "./protocol";

describe("PDF frame protocol", () => {
  const data = new ArrayBuffer(4);

  it.each([
    [{ kind: "pdf-preview-bytes", variant: "picker", data }, true],
    [{ kind: "pdf-preview-bytes", variant: "results", data }, true],
    [{ kind: "pdf-preview-bytes", variant: "toolbar", data }, false],
    [{ kind: "pdf-preview-bytes", variant: "picker", data: new Uint8Array(4) }, false],
    [{ kind: "pdf-preview-bytes", variant: "picker", data: "%PDF-1.7" }, false],
    [{ kind: "pdf-preview", variant: "picker", data }, false],
    [null, false],
  ])("the frame takes %o as a PDF to show: %s", (message, taken) => {
    expect(readPdfPreviewRequest(message)).toEqual(taken ? message : null);
  });

  it.each([
    [{ kind: "pdf-preview", state: "shown" }, true],
    [{ kind: "pdf-preview", state: "failed", reason: "x" }, true],
    [{ kind: "pdf-preview", state: "failed" }, false],
    [{ kind: "other", state: "shown" }, false],
    ["shown", false],
    [null, false],
  ])("the panel reads %j as the frame's answer: %s", (message, valid) => {
    expect(isPdfPreviewMessage(message)).toBe(valid);
  });
});
