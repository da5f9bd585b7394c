import { describe, expect, it } from "vitest";
import { isPdfPreviewMessage, pdfPreviewAddress } from "../shared/preview";
import { readPdfPreviewRequest } from "./protocol";

describe("PDF frame protocol", () => {
  it("hands the download address and variant from the panel to the frame unchanged", () => {
    const url = "https://content.test/a b?x=1&y=%2F#z";
    const address = new URL(pdfPreviewAddress(url, "results"), "app://localhost");
    expect(address.pathname).toBe("/pdf-preview.html");
    expect(readPdfPreviewRequest(address.search)).toEqual({ url, variant: "results" });
  });

  it.each(["", "?variant=picker", "?url=https%3A%2F%2Fa.test&variant=toolbar"])("asks for nothing with %j", (search) => {
    expect(readPdfPreviewRequest(search)).toBeNull();
  });

  it.each([
    [{ kind: "pdf-preview", state: "shown" }, true],
    [{ kind: "pdf-preview", state: "failed", reason: "x" }, true],
    [{ kind: "pdf-preview", state: "failed" }, false],
    [{ kind: "other", state: "shown" }, false],
    ["shown", false],
    [null, false],
  ])("reads %j as a message: %s", (data, valid) => {
    expect(isPdfPreviewMessage(data)).toBe(valid);
  });
});
