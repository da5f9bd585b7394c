import { describe, expect, it } from "vitest";
import type { DuplicateGroup, ScanResult } from "../shared/records";
import { fileItem, scanResult } from "../testing/records";
import { removalOutcome, withFilesRemoved } from "./removal";

const file = (id: string, size = 100) => fileItem(id, { size });

function results(groups: DuplicateGroup[], duplicates: number, waste: number): ScanResult {
  return scanResult(groups, { total_files_scanned: 10, total_duplicates: duplicates, wasted_space: waste });
}

const three: DuplicateGroup = { group_id: "group-1", match_type: "hash", files: [file("a"), file("b"), file("c")] };
const pair: DuplicateGroup = { group_id: "group-2", match_type: "hash", files: [file("x", 7), file("y", 7)] };

describe("withFilesRemoved", () => {
  it.each([
    ["two copies of a group of three: the group goes", ["b", "c"], [pair], 1, 7],
    ["one copy of three: the group stays with two", ["c"], [{ ...three, files: [file("a"), file("b")] }, pair], 2, 107],
    ["the first file and a copy: waste falls by the first file's size twice", ["a", "b"], [pair], 1, 7],
    ["ids of no group change nothing", ["zzz"], [three, pair], 3, 207],
  ])("%s", (_case, sent, groups, duplicates, waste) => {
    const updated = withFilesRemoved(results([three, pair], 3, 207), new Set(sent));
    expect(updated).toEqual(results(groups, duplicates, waste));
  });

  it("never lets the totals go below 0 and keeps the other fields", () => {
    const updated = withFilesRemoved({ ...results([three], 1, 50), scan_mode: "quick" }, new Set(["a", "b", "c"]));
    expect(updated).toEqual({ ...results([], 0, 0), scan_mode: "quick" });
  });
});

describe("removalOutcome", () => {
  it.each<[string, string[], unknown, string[], string]>([
    ["every id removed", ["a", "b"], ["b", "a"], ["b", "a"], "Success: Selected duplicates removed."],
    ["some refused", ["a", "b", "c"], ["b"], ["b"], "Error: 2 of 3 files could not be removed"],
    ["the only one refused", ["a"], [], [], "Error: 1 of 1 file could not be removed"],
    ["ids never sent are not taken", ["a"], ["a", "zzz"], ["a"], "Success: Selected duplicates removed."],
    ["an answer that is no list removes nothing", ["a", "b"], null, [], "Error: 2 of 2 files could not be removed"],
  ])("%s", (_case, sent, answer, removed, message) => {
    expect(removalOutcome(sent, answer)).toEqual({ removed: new Set(removed), message });
  });
});
