import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fileItem, folderItem, pickerFile } from "../testing/records";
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

  function frameMessage(frame: HTMLIFrameElement | Window | null, data: unknown) {
    const source = frame instanceof HTMLIFrameElement ? frame.contentWindow : frame;
    act(() => window.dispatchEvent(new MessageEvent("message", { data, origin: window.location.origin, source })));
  }

  it("shows the program's PDF page in a frame that may not navigate the window, until its first page is shown", () => {
    render(<PreviewPanel variant="picker" item={pdf} onClose={() => {}} />);
    const frame = screen.getByTitle<HTMLIFrameElement>("PDF Preview");
    expect(frame.getAttribute("src")).toBe("/pdf-preview.html?url=https%3A%2F%2Fcontent.test%2Fr&variant=picker");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin");
    expect(screen.getByText("Loading Asset...")).toBeInTheDocument();

    frameMessage(window, { kind: "pdf-preview", state: "shown" }); // not from the frame
    frameMessage(frame, { kind: "pdf-preview", state: "other" });
    expect(screen.getByText("Loading Asset...")).toBeInTheDocument();
    frameMessage(frame, { kind: "pdf-preview", state: "shown" });
    expect(screen.queryByText("Loading Asset...")).not.toBeInTheDocument();
    expect(frame).toBeVisible();
  });

  it("replaces the frame with the failure when the PDF cannot be shown", () => {
    render(<PreviewPanel variant="results" item={fileItem("r", { name: "Report.pdf", mime_type: "application/pdf" })} onClose={() => {}} />);
    const frame = screen.getByTitle<HTMLIFrameElement>("PDF Preview");
    expect(frame.getAttribute("src")).toContain("&variant=results");
    frameMessage(frame, { kind: "pdf-preview", state: "failed", reason: "The file is not a readable PDF." });
    expect(screen.queryByTitle("PDF Preview")).not.toBeInTheDocument();
    expect(screen.getByText("Preview Failed")).toBeInTheDocument();
    expect(screen.getByText("The file is not a readable PDF.")).toBeInTheDocument();
  });
});
