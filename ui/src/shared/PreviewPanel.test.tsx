import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fileItem, folderItem, pickerFile } from "../testing/records";
import { previewPdfLimit } from "./preview";
import { PreviewPanel } from "./PreviewPanel";

afterEach(() => vi.unstubAllGlobals());

function serve(body: string, status = 200) {
  const fetchMock = vi.fn(async () => new Response(body, { status }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

describe("PreviewPanel", () => {
  it("shows a fetched text, and in the picker hides the area under a waiting sign until then", async () => {
    const fetchMock = serve("line one\nline two");
    render(<PreviewPanel variant="picker" item={pickerFile("notes", { name: "Readme.MD" })} onClose={() => {}} />);
    expect(screen.getByText("Loading Asset...")).toBeInTheDocument();
    expect(await screen.findByText(/line one/)).toBeInTheDocument();
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an empty file", "", 200, "Preview Failed"],
    ["a 404", "gone", 404, "Error: Unable to load file content."],
  ])("shows %s in the results as %s", async (_case, body, status, shown) => {
    serve(body, status);
    render(<PreviewPanel variant="results" item={fileItem("a")} matchType="hash" onClose={() => {}} />);
    expect(screen.getByText("Loading Content...")).toBeInTheDocument();
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });

  it("gives a folder its directory view and no Type row or raw link", () => {
    render(<PreviewPanel variant="picker" item={folderItem("Photos")} onClose={() => {}} />);
    expect(screen.getByText("Directory")).toBeInTheDocument();
    expect(screen.queryByText("Type")).not.toBeInTheDocument();
    expect(screen.queryByText("Open Raw File")).not.toBeInTheDocument();
  });

  it("shows a file without an address as such, with no waiting sign and no raw link", () => {
    render(<PreviewPanel variant="picker" item={pickerFile("a", { download_url: null })} onClose={() => {}} />);
    expect(screen.getByText("No URL Available")).toBeInTheDocument();
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
    expect(screen.queryByText("Open Raw File")).not.toBeInTheDocument();
  });

  it("ends the waiting sign when a picture fails and opens the raw file outside without an opener", () => {
    const item = pickerFile("p", { name: "p.png", mime_type: "image/png", last_modified: "" });
    render(<PreviewPanel variant="picker" item={item} onClose={() => {}} />);
    fireEvent.error(screen.getByAltText("p.png"));
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
    expect(screen.getByText("N/A")).toBeInTheDocument();
    const link = screen.getByText("Open Raw File").closest("a")!;
    expect(link).toHaveAttribute("href", "https://content.test/p");
    expect(link).toHaveAttribute("target", "_blank");
    expect(link).toHaveAttribute("rel", "noopener noreferrer");
  });

  it("tells the match type in the results and closes on its cross", () => {
    const onClose = vi.fn();
    render(<PreviewPanel variant="results" item={fileItem("z", { name: "z.zip", mime_type: "application/zip" })} matchType="name_size" onClose={onClose} />);
    expect(screen.getByText("No Preview")).toBeInTheDocument();
    expect(screen.getByText("Name + Size")).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("Close preview"));
    expect(onClose).toHaveBeenCalled();
  });

  it("aborts a text read when another item is chosen or the panel closes", () => {
    const signals: AbortSignal[] = [];
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      signals.push(init.signal!);
      return new Promise<Response>(() => {});
    });
    const { rerender, unmount } = render(<PreviewPanel variant="results" item={fileItem("a")} onClose={() => {}} />);
    rerender(<PreviewPanel variant="results" item={fileItem("b")} onClose={() => {}} />);
    expect(signals.map((signal) => signal.aborted)).toEqual([true, false]);
    unmount();
    expect(signals[1].aborted).toBe(true);
  });

  it.each([
    [6 * 1024 * 1024, true],
    [1024 * 1024, false],
  ])("says when a text of %d bytes is shown in part", async (size, cut) => {
    serve("first lines");
    render(<PreviewPanel variant="results" item={fileItem("log", { name: "sync.log", size })} onClose={() => {}} />);
    await screen.findByText(/first lines/);
    expect(screen.queryByText("Showing the first 1 MB of 6 MB.") !== null).toBe(cut);
  });
});

describe("PreviewPanel with a PDF", () => {
  const pdf = pickerFile("r", { name: "Report.pdf", mime_type: "application/pdf" });
  const pdfBytes = "%PDF-1.7 a page";

  function frameMessage(frame: HTMLIFrameElement | Window | null, data: unknown) {
    const source = frame instanceof HTMLIFrameElement ? frame.contentWindow : frame;
    // The frame's origin is opaque.
    act(() => window.dispatchEvent(new MessageEvent("message", { data, origin: "null", source })));
  }

  /** The frame, once it has loaded, and what the panel posted to it. */
  function loadedFrame() {
    const frame = screen.getByTitle<HTMLIFrameElement>("PDF Preview");
    const posted = vi.spyOn(frame.contentWindow!, "postMessage");
    fireEvent.load(frame);
    return { frame, posted };
  }

  it("reads the PDF and hands its bytes to a frame of an opaque origin, whose first page ends the waiting sign", async () => {
    const fetchMock = serve(pdfBytes);
    render(<PreviewPanel variant="picker" item={pdf} onClose={() => {}} />);
    const { frame, posted } = loadedFrame();
    expect(frame.getAttribute("src")).toBe("/pdf-preview.html");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    await vi.waitFor(() => expect(posted).toHaveBeenCalledTimes(1));
    const [message, target, transfer] = posted.mock.calls[0] as unknown as [{ data: ArrayBuffer }, string, ArrayBuffer[]];
    expect(message).toMatchObject({ kind: "pdf-preview-bytes", variant: "picker" });
    expect(target).toBe("*");
    expect(transfer).toEqual([message.data]);
    expect(new TextDecoder().decode(message.data)).toBe(pdfBytes);
    expect(fetchMock).toHaveBeenCalledWith("https://content.test/r", expect.anything());
    expect(screen.getByText("Loading Asset...")).toBeInTheDocument();

    frameMessage(window, { kind: "pdf-preview", state: "shown" }); // not from the frame
    frameMessage(frame, { kind: "pdf-preview", state: "other" });
    expect(screen.getByText("Loading Asset...")).toBeInTheDocument();
    frameMessage(frame, { kind: "pdf-preview", state: "shown" });
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
    expect(frame).toBeVisible();
  });

  it("hands bytes read before the frame has loaded over once it has", async () => {
    let ended = false;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(new TextEncoder().encode(pdfBytes));
        controller.close();
        ended = true;
      },
    });
    vi.stubGlobal("fetch", async () => new Response(body));
    render(<PreviewPanel variant="results" item={fileItem("r", { name: "Report.pdf", mime_type: "application/pdf" })} onClose={() => {}} />);
    const frame = screen.getByTitle<HTMLIFrameElement>("PDF Preview");
    const posted = vi.spyOn(frame.contentWindow!, "postMessage");
    await vi.waitFor(() => expect(ended).toBe(true));
    // The rest of the read is promise callbacks, all run before the next task.
    await act(() => new Promise((next) => setTimeout(next, 0)));
    expect(posted).not.toHaveBeenCalled();
    fireEvent.load(frame);
    await vi.waitFor(() => expect(posted).toHaveBeenCalledTimes(1));
    expect(posted.mock.calls[0][0]).toMatchObject({ kind: "pdf-preview-bytes", variant: "results" });
  });

  it("refuses a PDF listed larger than the bound without reading it or loading the frame", () => {
    const fetchMock = serve(pdfBytes);
    render(<PreviewPanel variant="picker" item={{ ...pdf, size: previewPdfLimit + 1 }} onClose={() => {}} />);
    expect(screen.getByText("Preview Failed")).toBeInTheDocument();
    expect(screen.getByText("The PDF is too large to preview.")).toBeInTheDocument();
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
    expect(screen.queryByTitle("PDF Preview")).not.toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ["the download fails", 404, null, "Unable to load file content."],
    ["the frame cannot show it", 200, "The file is not a readable PDF.", "The file is not a readable PDF."],
  ])("replaces the frame with the failure when %s", async (_case, status, frameFailure, shown) => {
    serve(pdfBytes, status);
    render(<PreviewPanel variant="picker" item={pdf} onClose={() => {}} />);
    const { frame, posted } = loadedFrame();
    if (frameFailure) {
      await vi.waitFor(() => expect(posted).toHaveBeenCalled());
      frameMessage(frame, { kind: "pdf-preview", state: "failed", reason: frameFailure });
    }
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(screen.getByText("Preview Failed")).toBeInTheDocument();
    expect(screen.queryByTitle("PDF Preview")).not.toBeInTheDocument();
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
  });
});
