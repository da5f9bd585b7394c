import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FolderItem, ScanProgress } from "../shared/records";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { folderItem, pickerFile } from "../testing/records";
import { FolderPicker, type FolderPickerProps } from "./FolderPicker";

afterEach(() => {
  removeFakePageApi();
  vi.useRealTimers();
});

const drive: Record<string, FolderItem[]> = {
  root: [folderItem("Photos", { child_count: 1 }), folderItem("Music"), pickerFile("a")],
  Photos: [pickerFile("p1", { download_url: null }), pickerFile("p2", { download_url: null }), folderItem("Empty", { child_count: 0 })],
  Empty: [],
};

function renderPicker(props: Partial<FolderPickerProps> = {}, doubleClickTime = 400) {
  const fake = installFakePageApi({ list_folders: ({ folderId }) => drive[(folderId as string | null) ?? "root"] }, { doubleClickTime });
  vi.stubGlobal("fetch", async () => new Response("text"));
  const onStartScan = vi.fn();
  const all: FolderPickerProps = {
    token: "t",
    isScanning: false,
    isCancelling: false,
    activeScanMode: "deep",
    scanProgress: null,
    onStartScan,
    onCancelScan: vi.fn(),
    ...props,
  };
  const view = render(<FolderPicker {...all} />);
  const listings = () => fake.calls.filter((call) => call.command === "list_folders").map((call) => call.args.folderId);
  return { fake, onStartScan, listings, rerender: (more: Partial<FolderPickerProps>) => view.rerender(<FolderPicker {...all} {...more} />) };
}

const item = (id: string) => document.querySelector(`[data-item-id="${id}"]`)!;
// What the web view sends for a double-click: two clicks, then the dblclick.
function doubleClick(element: Element) {
  fireEvent.click(element);
  fireEvent.click(element);
  fireEvent.doubleClick(element);
}
const preview = () => screen.queryByRole("complementary");
const startButton = () => screen.getByRole("button", { name: /Start Scan|Scanning/ });

describe("FolderPicker", () => {
  it("loads a folder once: back through a crumb comes from the cache, Refresh Folder reads again", async () => {
    const { listings } = renderPicker();
    expect(screen.getByText("Loading OneDrive Folders...")).toBeInTheDocument();
    await screen.findByText("Select Target Directories");
    doubleClick(item("Photos"));
    await screen.findByText("p1.txt");
    expect(screen.getByText("0 items · 4 KB")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Root" }));
    await screen.findByText("1 items · 4 KB");
    expect(listings()).toEqual([null, "Photos"]);
    fireEvent.click(screen.getByTitle("Refresh Folder"));
    await screen.findByText("Select Target Directories");
    expect(listings()).toEqual([null, "Photos", null]);
  });

  it("shows a failed listing's text alone, until a load answered from the cache", async () => {
    const { fake, rerender } = renderPicker();
    await screen.findByText("Select Target Directories");
    fake.answer("list_folders", () => Promise.reject("Unauthorized"));
    fireEvent.click(screen.getByTitle("Refresh Folder"));
    expect(await screen.findByText("Failed to load folders")).toBeInTheDocument();
    expect(screen.getByText("Unauthorized")).toBeInTheDocument();
    expect(screen.queryByText("Start Scan")).not.toBeInTheDocument();
    rerender({ token: "refreshed" }); // the App's refresh reloads the folder, from the cache
    expect(await screen.findByText("Select Target Directories")).toBeInTheDocument();
  });

  it("scans every selected id in the order of selection, once the current folder allows it", async () => {
    const { onStartScan } = renderPicker();
    await screen.findByText("Select Target Directories");
    fireEvent.click(item("a"));
    fireEvent.click(item("Music"));
    expect(screen.getByText("2 Items ready for analysis")).toBeInTheDocument();
    doubleClick(item("Photos")); // two clicks leave its selection as it was
    await screen.findByText("p1.txt");
    expect(screen.getByText("Select items to scan (Folder or 2+ Files)")).toBeInTheDocument();
    expect(screen.getByText("2 of 3 selected")).toBeInTheDocument();
    expect(startButton()).toBeDisabled();
    fireEvent.click(item("p2"));
    expect(screen.getByText("Select 1 more file to start")).toBeInTheDocument();
    fireEvent.click(item("p1"));
    expect(startButton()).toBeEnabled();
    fireEvent.click(startButton());
    fireEvent.click(screen.getByRole("button", { name: /Quick Scan/ }));
    expect(onStartScan).toHaveBeenCalledWith("quick", ["a", "Music", "p2", "p1"]);
    expect(screen.queryByText("Select Scan Mode")).not.toBeInTheDocument();
  });

  it("selects all shown items in shown order, dropping other folders' ids", async () => {
    const { onStartScan } = renderPicker();
    await screen.findByText("Select Target Directories");
    fireEvent.click(item("a"));
    doubleClick(item("Photos"));
    await screen.findByText("p1.txt");
    fireEvent.click(screen.getByRole("button", { name: "Select All" }));
    expect(screen.getByRole("button", { name: "Deselect All" })).toBeInTheDocument();
    fireEvent.click(startButton());
    fireEvent.click(screen.getByRole("button", { name: /Deep Scan/ }));
    expect(onStartScan).toHaveBeenCalledWith("deep", ["p1", "p2", "Empty"]);
  });

  it.each([
    ["GTK's default", 400, 500],
    ["a slower setting", 900, 1000],
  ])("opens a closed preview once the click can no longer start a double-click under %s, and changes an open one at once", async (_case, doubleClickTime, wait) => {
    renderPicker({}, doubleClickTime);
    await screen.findByText("Select Target Directories");
    vi.useFakeTimers();
    fireEvent.click(item("Music"));
    act(() => vi.advanceTimersByTime(wait - 1));
    expect(preview()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(within(preview()!).getByText("Music")).toBeInTheDocument();
    fireEvent.click(item("a"));
    expect(within(preview()!).getByText("a.txt")).toBeInTheDocument();
  });

  it("drops a preview still waiting when the folder changes", async () => {
    renderPicker();
    await screen.findByText("Select Target Directories");
    vi.useFakeTimers();
    doubleClick(item("Photos"));
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Root" }));
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByText("Music")).toBeInTheDocument();
    expect(preview()).toBeNull();
  });

  it("keeps the preview across folders, hiding it while its item is not on screen", async () => {
    renderPicker();
    await screen.findByText("Select Target Directories");
    fireEvent.click(item("Music"));
    expect(await screen.findByText("Directory")).toBeInTheDocument();
    doubleClick(item("Photos"));
    await screen.findByText("p1.txt");
    expect(screen.queryByText("Directory")).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Root" }));
    expect(await screen.findByText("Directory")).toBeInTheDocument();
  });

  it("covers the picker with the scan's progress", async () => {
    const progress = (current: number, total: number, phase: ScanProgress["phase"], message: string): ScanProgress => ({ current, total, phase, message });
    const { rerender } = renderPicker({ isScanning: true, activeScanMode: "quick" });
    await screen.findByText("Quick Scan in Progress");
    expect(screen.getByTestId("scan-sweep")).toBeInTheDocument();
    rerender({ isScanning: true, activeScanMode: "quick", scanProgress: progress(50, 0, "listing", "Found 50 files...") });
    expect(screen.getByText("Found 50 files...")).toBeInTheDocument();
    expect(screen.queryByTestId("scan-sweep")).not.toBeInTheDocument();
    expect(screen.queryByTestId("scan-bar")).not.toBeInTheDocument();
    rerender({ isScanning: true, activeScanMode: "quick", scanProgress: progress(30, 120, "comparing", "Comparing...") });
    expect(screen.getByTestId("scan-bar")).toHaveStyle({ width: "25%" });
    expect(screen.getByText("30 / 120 — comparing")).toBeInTheDocument();
    expect(startButton()).toBeDisabled();
    rerender({ isScanning: true, isCancelling: true, activeScanMode: "quick", scanProgress: progress(30, 120, "comparing", "Comparing...") });
    expect(screen.getByRole("button", { name: "Cancelling..." })).toBeDisabled();
    await act(async () => {});
  });
});
