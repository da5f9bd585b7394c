import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "../frame/theme";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { patience } from "../testing/patience";
import { fileItem, folderItem, group, scanResult } from "../testing/records";
import { App } from "./App";

afterEach(removeFakePageApi);

const results = scanResult([group(1, [fileItem("a"), fileItem("b"), fileItem("c")])], { scan_mode: "quick" });

function startApp(answers: Parameters<typeof installFakePageApi>[0]) {
  const fake = installFakePageApi({ list_folders: () => [folderItem("Photos")], get_app_info: () => ({ version: "v", engine: "e", status: "s" }), ...answers });
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(
    <ThemeProvider>
      <App initialSession={{ token: "tok", refreshToken: null, accountType: "personal" }} />
    </ThemeProvider>,
  );
  return fake;
}

async function scanPhotos() {
  fireEvent.click(screen.getByRole("button", { name: "Folders" }));
  fireEvent.click(await screen.findByText("Photos"));
  fireEvent.click(screen.getByRole("button", { name: "Start Scan" }));
  fireEvent.click(screen.getByRole("button", { name: /Quick Scan/ }));
}

describe("App scan and removal", () => {
  it("runs a scan, opens its results, and updates them locally after a removal", async () => {
    let finishScan!: (value: unknown) => void;
    const fake = startApp({ quick_scan: () => new Promise((resolve) => (finishScan = resolve)), move_to_trash: ({ fileIds }) => fileIds });
    await scanPhotos();
    expect(await screen.findByText("Quick Scan in Progress")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Logout" })).toBeDisabled();
    await act(async () => finishScan(results));
    expect(await screen.findByText("Quick Scan Engine")).toBeInTheDocument();
    expect(fake.calls.find((call) => call.command === "quick_scan")?.args).toEqual({ token: "tok", folderIds: ["Photos"] });

    fireEvent.click(screen.getByRole("button", { name: "Move to Bin" }));
    expect(await screen.findByText("Success: Selected duplicates removed.")).toBeInTheDocument();
    expect(fake.calls.at(-1)).toEqual({ command: "move_to_trash", args: { token: "tok", fileIds: ["b", "c"] } });
    expect(screen.getByText("0 Found")).toBeInTheDocument();
    expect(screen.getByText("No duplicates found matching filter.")).toBeInTheDocument();
  });

  it("says how many ticked files a removal kept as the last copy of their group", async () => {
    const fake = startApp({ quick_scan: () => results, move_to_trash: ({ fileIds }) => fileIds });
    await scanPhotos();
    fireEvent.click(await screen.findByRole("checkbox", { name: "Select a.txt" })); // every copy ticked now
    fireEvent.click(screen.getByRole("button", { name: "Move to Bin" }));
    expect(await screen.findByText("Success: Selected duplicates removed. 1 file was kept as the last copy of its group.")).toBeInTheDocument();
    expect(fake.calls.at(-1)).toEqual({ command: "move_to_trash", args: { token: "tok", fileIds: ["b", "c"] } });
  });

  it("alerts a failed scan and keeps the picker as it was", async () => {
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    startApp({ quick_scan: () => Promise.reject("Unauthorized") });
    await scanPhotos();
    await vi.waitFor(() => expect(alert).toHaveBeenCalledWith("Scan failed: Unauthorized"), patience);
    expect(screen.getByText("1 Item ready for analysis")).toBeInTheDocument();
    expect(screen.queryByText("Quick Scan in Progress")).not.toBeInTheDocument();
  });

  it("shows Cancelling... until the scan call returns what it found", async () => {
    let finishScan!: (value: unknown) => void;
    const fake = startApp({ quick_scan: () => new Promise((resolve) => (finishScan = resolve)), cancel_scan: () => null });
    await scanPhotos();
    fireEvent.click(await screen.findByRole("button", { name: "Cancel Scan" }));
    expect(await screen.findByRole("button", { name: "Cancelling..." })).toBeDisabled();
    expect(fake.calls.at(-1)?.command).toBe("cancel_scan");
    await act(async () => finishScan(results));
    expect(await screen.findByText("Quick Scan Engine")).toBeInTheDocument();
  });

  it.each([
    ["ends", (finish: (value: unknown) => void) => finish(results)],
    ["fails", (_finish: (value: unknown) => void, fail: (error: unknown) => void) => fail("Unauthorized")],
  ])("leaves the sign-in screen alone when a scan %s after a logout", async (_case, end) => {
    let finishScan!: (value: unknown) => void;
    let failScan!: (error: unknown) => void;
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    startApp({
      quick_scan: () => new Promise((resolve, reject) => ((finishScan = resolve), (failScan = reject))),
      get_drive_info: () => Promise.reject("Unauthorized"),
    });
    await scanPhotos();
    expect(await screen.findByText("Quick Scan in Progress")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Home" }));
    fireEvent.click(await screen.findByRole("button", { name: "Logout & Re-authenticate" }));
    await act(async () => end(finishScan, failScan));
    expect(screen.getByRole("button", { name: "Sign In Personal" })).toBeInTheDocument();
    expect(screen.queryByText("Quick Scan Engine")).not.toBeInTheDocument();
    expect(alert).not.toHaveBeenCalled();
  });

  it("keeps the files that the service refused to remove, and says how many", async () => {
    const two = scanResult([group(1, [fileItem("a"), fileItem("b"), fileItem("c")]), group(2, [fileItem("x"), fileItem("y")])]);
    startApp({ quick_scan: () => two, move_to_trash: () => ["b"] });
    await scanPhotos();
    fireEvent.click(await screen.findByRole("button", { name: "Move to Bin" }));
    expect(await screen.findByText("Error: 2 of 3 files could not be removed")).toBeInTheDocument();
    expect(screen.getByText("2 Found")).toBeInTheDocument();
    expect(screen.queryByText("b.txt")).not.toBeInTheDocument();
    // The refused files stay, ticked again by the pre-selection.
    expect(screen.getByRole("checkbox", { name: "Select c.txt" })).toBeChecked();
    expect(screen.getByRole("checkbox", { name: "Select y.txt" })).toBeChecked();
    expect(screen.getByText("2 Selected")).toBeInTheDocument();
  });

  it("shows a failed removal as an error and keeps the results", async () => {
    startApp({ quick_scan: () => results, delete_files: () => Promise.reject("Network down") });
    await scanPhotos();
    fireEvent.click(await screen.findByRole("button", { name: "Delete Permanent" }));
    expect(await screen.findByText("Error: Network down")).toBeInTheDocument();
    expect(screen.getByText("2 Found")).toBeInTheDocument();
  });
});
