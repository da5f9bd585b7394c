import { describe, expect, it } from "vitest";
import type { ScanProgress } from "../shared/records";
import { folderItem, pickerFile } from "../testing/records";
import { afterSelectAll, isDeselectAll, progressView, scanScope, shownItems, toggledSelection } from "./selection";

const listing = [folderItem("Photos"), folderItem("Music"), pickerFile("a"), pickerFile("b")];

describe("picker selection", () => {
  it("filters by name without regard to case, in listing order", () => {
    expect(shownItems(listing, "").map((item) => item.id)).toEqual(["Photos", "Music", "a", "b"]);
    expect(shownItems(listing, "US").map((item) => item.id)).toEqual(["Music"]);
    expect(shownItems(listing, "zzz")).toEqual([]);
  });

  it("keeps the order of selection", () => {
    let ids: string[] = [];
    for (const id of ["b", "Photos", "a", "b", "Music"]) ids = toggledSelection(ids, id);
    expect(ids).toEqual(["Photos", "a", "Music"]);
  });

  it.each([
    ["nothing selected selects the shown items in shown order", [], listing, ["Photos", "Music", "a", "b"]],
    ["fewer selected selects exactly the shown ones, dropping others", ["x-elsewhere"], listing.slice(2), ["a", "b"]],
    ["as many selected elsewhere as items show clears them all", ["x", "y", "z"], listing.slice(0, 3), []],
    ["an empty folder with nothing selected changes nothing", [], [], []],
  ])("select-all: %s", (_case, selected, shown, expected) => {
    expect(afterSelectAll(selected, shown)).toEqual(expected);
  });

  it("labels select-all by the counts alone", () => {
    expect(isDeselectAll([], [])).toBe(true);
    expect(isDeselectAll(["x", "y", "z"], listing.slice(0, 3))).toBe(true);
    expect(isDeselectAll(["a"], listing)).toBe(false);
  });

  it.each([
    ["nothing", [], false, "Select items to scan (Folder or 2+ Files)"],
    ["one file", ["a"], false, "Select 1 more file to start"],
    ["two files", ["a", "b"], true, "2 Items ready for analysis"],
    ["one folder", ["Photos"], true, "1 Item ready for analysis"],
    ["a folder elsewhere only", ["other-folder"], false, "Select items to scan (Folder or 2+ Files)"],
    ["a folder here and ids elsewhere", ["other", "Music", "x"], true, "3 Items ready for analysis"],
    ["one file here and one elsewhere", ["x", "a"], false, "Select 1 more file to start"],
  ])("scan rule with %s", (_case, selected, canStart, statusText) => {
    expect(scanScope(listing, selected)).toEqual({ canStart, statusText });
  });
});

describe("progressView", () => {
  const payload = (current: number, total: number, phase: ScanProgress["phase"]): ScanProgress => ({ current, total, phase, message: "" });
  it.each([
    [payload(150, 0, "listing"), null, null],
    [payload(0, 400, "comparing"), 0, "0 / 400 — comparing"],
    [payload(400, 400, "complete"), 100, "400 / 400 — complete"],
    [payload(1, 3, "comparing"), (1 / 3) * 100, "1 / 3 — comparing"], // not rounded
    [payload(9, 8, "comparing"), 100, "9 / 8 — comparing"],
    [payload(0, 0, "cancelled"), null, null],
  ])("%o", (progress, percent, counter) => {
    expect(progressView(progress)).toEqual({ percent, counter });
  });
});
