import { afterEach, describe, expect, it, vi } from "vitest";
import { patience } from "../testing/patience";
import {
  documentViewerAddress,
  downloadAddress,
  fetchPreviewPdf,
  fetchPreviewText,
  pdfTooLargeText,
  pickerPreviewContent,
  previewPdfLimit,
  previewTextLimit,
  resultsPreviewContent,
  type PreviewItem,
} from "./preview";

const url = "https://content.test/a";

function item(name: string, mime_type: string, fields: Partial<PreviewItem> = {}): PreviewItem {
  return { name, mime_type, download_url: url, size: 1, path: "/drive/root:", last_modified: "", ...fields };
}

describe("preview content", () => {
  it.each([
    [item("Docs", "", { is_folder: true, download_url: null }), "directory", "no-url"],
    [item("a.png", "image/png", { download_url: null }), "no-url", "no-url"],
    [item("a.png", "image/png", { download_url: "javascript:alert(1)" }), "no-url", "no-url"],
    [item("a.jpg", "image/jpeg"), "image", "image"],
    [item("a.mp4", "video/mp4"), "video", "video"],
    [item("a.mp3", "audio/mpeg"), "audio", "audio"],
    [item("a.PDF", "application/pdf"), "pdf", "pdf"],
    [item("scan", "application/pdf"), "office", "pdf"], // no extension: the picker's kind is "document"
    [item("pdf", "application/octet-stream"), "none", "pdf"], // the picker's test needs the dot
    [item("Readme.MD", "application/octet-stream"), "text", "text"],
    [item("notes.ini", "text/plain"), "office", "none"],
    [item("Budget.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), "office", "office"],
    [item("old.doc", "application/msword"), "office", "none"], // results need a document MIME type too
    [item("a.zip", "application/zip"), "none", "none"],
  ])("%o: picker %s, results %s", (previewed, picker, results) => {
    expect(pickerPreviewContent(previewed)).toBe(picker);
    expect(resultsPreviewContent(previewed)).toBe(results);
  });

  it("keeps http(s) download addresses only", () => {
    expect(downloadAddress({ download_url: "http://127.0.0.1:53682/content/x" })).toBe("http://127.0.0.1:53682/content/x");
    expect(downloadAddress({ download_url: "data:text/html,<b>x</b>" })).toBeNull();
    expect(downloadAddress({ download_url: "not an address" })).toBeNull();
  });

  it("builds the document viewer's address", () => {
    expect(documentViewerAddress("https://d.test/a b?x=1&y='(*)'~!")).toBe(
      "https://docs.google.com/viewer?url=https%3A%2F%2Fd.test%2Fa%20b%3Fx%3D1%26y%3D'(*)'~!&embedded=true",
    );
  });
});

describe("fetchPreviewText", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["a success status gives the body", new Response("hello", { status: 200 }), "hello"],
    ["an empty body stays empty", new Response("", { status: 200 }), ""],
    ["any other status gives the fixed error", new Response("missing", { status: 404 }), "Error: Unable to load file content."],
  ])("%s", async (_case, response, text) => {
    const fetchMock = vi.fn(async () => response);
    vi.stubGlobal("fetch", fetchMock);
    await expect(fetchPreviewText(url)).resolves.toBe(text);
    expect(fetchMock).toHaveBeenCalledWith(url, { signal: undefined }); // no headers: the address grants access
  });

  it("turns a failed request into an error text and a console line", async () => {
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("Load failed");
    });
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    await expect(fetchPreviewText(url)).resolves.toBe("Error: Load failed");
    expect(console).toHaveBeenCalledWith("Fetch error:", expect.any(TypeError));
    console.mockRestore();
  });
});

describe("fetchPreviewText on a large file", () => {
  afterEach(() => vi.unstubAllGlobals());

  /**
   * A body of `size` bytes of "a" in 64 KiB pieces, with "é" (two bytes) over
   * the byte `splitAt`; it counts what was pulled. After `stallAfter` bytes the
   * next piece never comes, as on a slow network.
   */
  function largeBody(size: number, splitAt: number, stallAfter = size) {
    const bytes = new Uint8Array(size).fill(0x61);
    bytes.set([0xc3, 0xa9], splitAt - 1);
    const seen = { pulled: 0, cancelled: false };
    let source!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        source = controller;
      },
      pull(controller) {
        if (seen.pulled >= stallAfter) return new Promise<void>(() => {});
        const piece = bytes.subarray(seen.pulled, seen.pulled + 64 * 1024);
        seen.pulled += piece.length;
        if (piece.length) controller.enqueue(piece);
        else controller.close();
      },
      cancel() {
        seen.cancelled = true;
      },
    }, { highWaterMark: 0 });
    // What fetch does on an abort: the download ends and its body errors.
    const abortWith = (reason: unknown) => {
      seen.cancelled = true;
      source.error(reason);
    };
    return { body, seen, abortWith };
  }

  it("reads only the first MiB, cancels the rest and never splits a character", async () => {
    const { body, seen } = largeBody(6 * previewTextLimit, previewTextLimit);
    vi.stubGlobal("fetch", async () => new Response(body));
    const text = await fetchPreviewText(url);
    expect(text).toBe("a".repeat(previewTextLimit - 1)); // the cut "é" is left out, not mangled
    expect(seen.pulled).toBe(previewTextLimit);
    expect(seen.cancelled).toBe(true);
  });

  it("keeps a character that ends at the bound", async () => {
    const { body } = largeBody(2 * previewTextLimit, previewTextLimit - 1);
    vi.stubGlobal("fetch", async () => new Response(body));
    const text = await fetchPreviewText(url);
    expect(text.endsWith("aé")).toBe(true);
    expect(new TextEncoder().encode(text).length).toBe(previewTextLimit);
  });

  it("stops reading when aborted and reports nothing", async () => {
    const { body, seen, abortWith } = largeBody(6 * previewTextLimit, previewTextLimit, 64 * 1024);
    const reading = new AbortController();
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => {
      init.signal!.addEventListener("abort", () => abortWith(init.signal!.reason));
      return new Response(body);
    });
    vi.stubGlobal("fetch", fetchMock);
    const console = vi.spyOn(globalThis.console, "error");
    const fetched = fetchPreviewText(url, reading.signal);
    await vi.waitFor(() => expect(seen.pulled).toBeGreaterThan(0), patience);
    reading.abort();
    expect(await fetched).toBe("");
    expect(fetchMock).toHaveBeenCalledWith(url, { signal: reading.signal });
    expect(seen.cancelled).toBe(true);
    expect(seen.pulled).toBeLessThan(previewTextLimit);
    expect(console).not.toHaveBeenCalled();
    console.mockRestore();
  });
});

describe("fetchPreviewPdf", () => {
  afterEach(() => vi.unstubAllGlobals());

  const piece = 64 * 1024;

  /** A body of `size` bytes in 64 KiB pieces, made as they are pulled; it counts what was pulled. */
  function pdfBody(size: number) {
    const seen = { pulled: 0, cancelled: false };
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        const length = Math.min(piece, size - seen.pulled);
        seen.pulled += length;
        if (length) controller.enqueue(new Uint8Array(length).fill(0x25));
        else controller.close();
      },
      cancel() {
        seen.cancelled = true;
      },
    }, { highWaterMark: 0 });
    return { body, seen };
  }

  it("refuses a PDF listed larger than the limit before reading anything", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    await expect(fetchPreviewPdf(url, previewPdfLimit + 1)).resolves.toEqual({ failure: pdfTooLargeText });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("hands over a PDF of the limit's size whole, in a buffer of its own", async () => {
    const { body, seen } = pdfBody(previewPdfLimit);
    vi.stubGlobal("fetch", async () => new Response(body));
    const read = await fetchPreviewPdf(url, previewPdfLimit);
    expect("data" in read && read.data.byteLength).toBe(previewPdfLimit);
    expect(seen.pulled).toBe(previewPdfLimit);
  });

  it("stops a download that runs past the limit, whatever the listing said", async () => {
    const { body, seen } = pdfBody(4 * previewPdfLimit);
    const fetchMock = vi.fn(async () => new Response(body));
    vi.stubGlobal("fetch", fetchMock);
    await expect(fetchPreviewPdf(url, 1000)).resolves.toEqual({ failure: pdfTooLargeText });
    expect(fetchMock).toHaveBeenCalledWith(url, { signal: undefined }); // no headers: the address grants access
    expect(seen.pulled).toBeLessThanOrEqual(previewPdfLimit + piece);
    expect(seen.cancelled).toBe(true);
  });

  it.each([
    ["a failure status", async () => new Response("missing", { status: 404 }), false],
    ["a failed request", async () => Promise.reject(new TypeError("Load failed")), true],
  ])("turns %s into the fixed failure", async (_case, answer, logged) => {
    vi.stubGlobal("fetch", answer);
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    await expect(fetchPreviewPdf(url, 1000)).resolves.toEqual({ failure: "Unable to load file content." });
    expect(console.mock.calls.length > 0).toBe(logged);
    console.mockRestore();
  });
});
