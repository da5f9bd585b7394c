import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ScanResult } from "../shared/records";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { fileItem, group, scanResult } from "../testing/records";
import { ResultsView, type ResultsViewProps } from "./ResultsView";

afterEach(() => {
  removeFakePageApi();
  vi.useRealTimers();
});

const image = (id: string) => fileItem(id, { name: `${id}.jpg`, mime_type: "image/jpeg", size: 1000 });
const video = (id: string) => fileItem(id, { name: `${id}.mp4`, mime_type: "video/mp4" });

function renderResults(scanResults: ScanResult | null, props: Partial<ResultsViewProps> = {}) {
  const all: ResultsViewProps = {
    navigate: vi.fn(),
    scanResults,
    isDeleting: false,
    deleteResult: null,
    setDeleteResult: vi.fn(),
    onDelete: vi.fn(),
    ...props,
  };
  const view = render(<ResultsView {...all} />);
  return { ...all, rerender: (more: Partial<ResultsViewProps>) => view.rerender(<ResultsView {...all} {...more} />) };
}

const checkbox = (id: string) => document.querySelector<HTMLInputElement>(`[data-file-id="${id}"] input`)!;
const groupCards = () => document.querySelectorAll("article").length;

describe("ResultsView", () => {
  it("shows the empty view and switches to arriving results with the pre-selection", () => {
    const view = renderResults(null);
    expect(screen.getByText("No Scan Results")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Go to Scan" }));
    expect(view.navigate).toHaveBeenCalledWith("scan");
    view.rerender({ scanResults: scanResult([group(1, [image("a"), image("b"), image("c")])], { scan_mode: "quick" }) });
    expect(screen.getByText("2 Selected")).toBeInTheDocument();
    expect(checkbox("a").checked).toBe(false);
    expect(checkbox("c").checked).toBe(true);
    expect(screen.getByText("Quick Scan Engine")).toBeInTheDocument();
    expect(screen.getByText("GROUP-1 — SHA-256 Match")).toBeInTheDocument();
    expect(screen.getByText("2 Found")).toBeInTheDocument();
    expect(screen.getByText("1.95 KB")).toBeInTheDocument();
  });

  it("removes only the selected files of visible groups, and drops them from the selection at once", () => {
    const results = scanResult([group(1, [image("i1"), image("i2")]), group(2, [image("m-i"), video("m-v")], "name_size")]);
    const view = renderResults(results);
    fireEvent.click(screen.getByRole("tab", { name: "image" }));
    expect(screen.getByText("1 Result Clusters")).toBeInTheDocument();
    expect(screen.getByText("2 Selected")).toBeInTheDocument(); // the hidden group's choice counts
    fireEvent.click(screen.getByRole("button", { name: "Move to Bin" }));
    expect(view.onDelete).toHaveBeenCalledWith(false, ["i2"], 0);
    expect(screen.getByText("1 Selected")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "all" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete Permanent" }));
    expect(view.onDelete).toHaveBeenLastCalledWith(true, ["m-v"], 0);
    expect(screen.getByRole("button", { name: "Move to Bin" })).toBeDisabled();
  });

  it("draws 20 groups at a time, more on the button or near the list's end, and sends all visible groups", () => {
    const results = scanResult(Array.from({ length: 45 }, (_, n) => group(n + 1, [fileItem(`a${n}`), fileItem(`b${n}`)])));
    const view = renderResults(results);
    expect(groupCards()).toBe(20);
    fireEvent.click(screen.getByRole("button", { name: "Load More Groups" }));
    expect(groupCards()).toBe(40);
    const list = screen.getByTestId("group-list");
    Object.defineProperties(list, { scrollHeight: { value: 1000 }, clientHeight: { value: 400 }, scrollTop: { value: 500, writable: true } });
    fireEvent.scroll(list);
    expect(groupCards()).toBe(45);
    expect(screen.queryByRole("button", { name: "Load More Groups" })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Move to Bin" }));
    expect(vi.mocked(view.onDelete).mock.calls[0][1]).toHaveLength(45);
  });

  it("applies the pre-selection again to locally updated results", () => {
    const results = scanResult([group(1, [image("a"), image("b")]), group(2, [image("c"), image("d"), image("e")])]);
    const view = renderResults(results);
    fireEvent.click(checkbox("b"));
    expect(checkbox("b").checked).toBe(false);
    fireEvent.click(screen.getByText("e.jpg"));
    expect(within(screen.getByRole("complementary")).getByText("SHA-256 Hash")).toBeInTheDocument();
    view.rerender({ scanResults: { ...results, duplicate_groups: [results.duplicate_groups[0], group(2, [image("c"), image("d")])] } });
    expect(checkbox("b").checked).toBe(true);
    expect(screen.queryByRole("complementary")).not.toBeInTheDocument(); // the previewed file went
  });

  it.each([
    ["Success: Selected duplicates removed.", "text-emerald-700"],
    ["Error: Unauthorized", "text-red-700"],
  ])("colours the message %s", (message, tone) => {
    const view = renderResults(scanResult([]), { deleteResult: message });
    expect(screen.getByRole("status")).toHaveClass(tone);
    fireEvent.click(screen.getByRole("button", { name: "✕" }));
    expect(view.setDeleteResult).toHaveBeenCalledWith(null);
  });

  it.each([
    ["saves the report and tells where", () => "/home/u/Desktop/Quenterby_Duplicate_Report_x.csv", "Report saved successfully to Desktop: /home/u/Desktop/Quenterby_Duplicate_Report_x.csv"],
    ["hides the command's own error", () => Promise.reject("disk full"), "Error: Export failed"],
  ])("export %s", async (_case, answer, message) => {
    vi.useFakeTimers();
    installFakePageApi({ save_csv_report: answer });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const view = renderResults(scanResult([group(1, [image("a"), image("b")])]));
    fireEvent.click(screen.getByRole("button", { name: "Export Report" }));
    await act(async () => vi.advanceTimersByTimeAsync(10));
    expect(screen.getByRole("button", { name: /Exporting 100%/ })).toBeDisabled();
    await act(async () => vi.advanceTimersByTimeAsync(400));
    expect(view.setDeleteResult).toHaveBeenCalledWith(message);
    expect(screen.getByRole("button", { name: "Export Report" })).toBeEnabled();
  });

  it("fails an export of results without groups", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const view = renderResults(scanResult([]));
    expect(screen.getByText("No duplicates found matching filter.")).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Export Report" })));
    expect(view.setDeleteResult).toHaveBeenCalledWith("Error: Export failed");
  });
});
