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
  it.each<[string, string[], unknown, number, string[], string]>([
    ["every id removed", ["a", "b"], ["b", "a"], 0, ["b", "a"], "Success: Selected duplicates removed."],
    ["some refused", ["a", "b", "c"], ["b"], 0, ["b"], "Error: 2 of 3 files could not be removed"],
    ["the only one refused", ["a"], [], 0, [], "Error: 1 of 1 file could not be removed"],
    ["ids never sent are not taken", ["a"], ["a", "zzz"], 0, ["a"], "Success: Selected duplicates removed."],
    ["an answer that is no list removes nothing", ["a", "b"], null, 0, [], "Error: 2 of 2 files could not be removed"],
    ["every id removed, one ticked file kept", ["b", "c"], ["b", "c"], 1, ["b", "c"], "Success: Selected duplicates removed. 1 file was kept as the last copy of its group."],
    ["every id removed, two ticked files kept", ["b", "d"], ["b", "d"], 2, ["b", "d"], "Success: Selected duplicates removed. 2 files were kept as the last copies of their groups."],
    ["one refused, one ticked file kept", ["b", "c", "y"], ["b", "y"], 1, ["b", "y"], "Error: 1 of 3 files could not be removed. 1 file was kept as the last copy of its group."],
    ["all refused, two ticked files kept", ["b"], [], 2, [], "Error: 1 of 1 file could not be removed. 2 files were kept as the last copies of their groups."],
  ])("%s", (_case, sent, answer, keptLastCopies, removed, message) => {
    expect(removalOutcome(sent, answer, keptLastCopies)).toEqual({ removed: new Set(removed), message });
  });
});
