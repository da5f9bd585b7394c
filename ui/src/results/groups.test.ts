import { describe, expect, it } from "vitest";
import type { DuplicateGroup } from "../shared/records";
import { fileItem, group, scanResult } from "../testing/records";
import { findResultFile, preSelection, removalOf, visibleGroups, type ResultTab } from "./groups";

const image = (id: string) => fileItem(id, { name: `${id}.jpg`, mime_type: "image/jpeg" });
const video = (id: string) => fileItem(id, { name: `${id}.mp4`, mime_type: "video/mp4" });
const pdf = (id: string) => fileItem(id, { name: `${id}`, mime_type: "application/pdf" });
const song = (id: string) => fileItem(id, { name: `${id}.mp3`, mime_type: "audio/mpeg" });

const results = scanResult([
  group(1, [image("i1"), image("i2"), video("v1")]),
  group(2, [image("mixed-i"), video("mixed-v")]),
  group(3, [pdf("p1"), fileItem("Report-t")]),
  group(4, [song("s1"), song("s2")]),
  group(5, [fileItem("Report-a"), fileItem("x"), fileItem("report-b")]),
]);

describe("visibleGroups", () => {
  it.each<[ResultTab, string, string[]]>([
    ["all", "", ["group-1", "group-2", "group-3", "group-4", "group-5"]],
    ["image", "", ["group-1"]], // one image beside a video is no group
    ["video", "", []],
    ["document", "", ["group-3", "group-5"]], // PDFs count as documents
    ["all", "REPORT", ["group-5"]],
  ])("tab %s, search %j", (tab, search, ids) => {
    expect(visibleGroups(results, tab, search).map(({ group }) => group.group_id)).toEqual(ids);
  });

  it("keeps the passing files of a group in order", () => {
    expect(visibleGroups(results, "image", "")[0].files.map((file) => file.id)).toEqual(["i1", "i2"]);
    expect(visibleGroups(null, "all", "")).toEqual([]);
  });
});

describe("selection", () => {
  it("pre-selects all but each group's first file", () => {
    expect([...preSelection(results)]).toEqual(["i2", "v1", "mixed-v", "Report-t", "s2", "x", "report-b"]);
  });

  it("sends the selected visible files of every visible group, never hidden ones", () => {
    const selection = new Set(["i1", "v1", "mixed-v", "x"]);
    expect(removalOf(results, visibleGroups(results, "image", ""), selection).ids).toEqual(["i1"]);
    expect(removalOf(results, visibleGroups(results, "all", ""), selection).ids).toEqual(["i1", "v1", "mixed-v", "x"]);
  });

  it("counts a selected file that its group keeps only where it is visible", () => {
    // Group 1 ticked whole keeps i1; v1 and the songs are hidden, so neither sent nor counted.
    const selection = new Set(["i1", "i2", "v1", "s1", "s2"]);
    expect(removalOf(results, visibleGroups(results, "image", ""), selection)).toEqual({ ids: ["i2"], keptLastCopies: 1 });
  });

  it("sends groups beyond the shown page too", () => {
    const many = scanResult(Array.from({ length: 30 }, (_, n) => group(n + 1, [fileItem(`a${n}`), fileItem(`b${n}`)])));
    const { ids: sent } = removalOf(many, visibleGroups(many, "all", ""), preSelection(many));
    expect(sent).toHaveLength(30);
    expect(sent[29]).toBe("b29");
  });

  // A file that a scan lists twice has one id twice; removing that id would take
  // the group's only copy.
  const a = fileItem("a");
  const b = fileItem("b");
  const c = fileItem("c");
  const d = fileItem("d");
  it.each<[string, DuplicateGroup[], string[] | "pre-selection", string[], string[], number]>([
    ["one file listed twice is no group", [group(1, [a, a])], "pre-selection", [], [], 0],
    ["one file listed twice is no group, even when ticked", [group(1, [a, a])], ["a"], [], [], 0],
    ["a copy beside a file listed twice", [group(1, [a, b, a])], "pre-selection", ["group-1"], ["b"], 0],
    ["every file ticked: the first stays", [group(1, [a, b, c])], ["a", "b", "c"], ["group-1"], ["b", "c"], 1],
    ["every file of two groups ticked: each keeps its first", [group(1, [a, b]), group(2, [c, d])], ["a", "b", "c", "d"], ["group-1", "group-2"], ["b", "d"], 2],
    ["the first ticked and another left: the one left stays", [group(1, [a, b, c])], ["a", "c"], ["group-1"], ["a", "c"], 0],
    ["an id that one group keeps is never sent for another", [group(1, [a, b]), group(2, [c, a])], ["a", "b"], ["group-1", "group-2"], ["b"], 1],
  ])("%s", (_case, groups, ticked, visibleIds, sent, keptLastCopies) => {
    const listed = scanResult(groups);
    const selection = ticked === "pre-selection" ? preSelection(listed) : new Set(ticked);
    const visible = visibleGroups(listed, "all", "");
    expect(visible.map(({ group }) => group.group_id)).toEqual(visibleIds);
    expect(removalOf(listed, visible, selection)).toEqual({ ids: sent, keptLastCopies });
  });

  it("shows a file listed twice once", () => {
    const listed = scanResult([group(1, [a, b, a])]);
    expect(visibleGroups(listed, "all", "")[0].files).toEqual([a, b]);
    expect(visibleGroups(listed, "document", ".TXT")[0].files).toEqual([a, b]); // filtered, too
    expect([...preSelection(listed)]).toEqual(["b"]);
    const many = Array.from({ length: 20 }, (_, n) => fileItem(`m${n}`));
    expect(visibleGroups(scanResult([group(2, [...many, many[3]])]), "all", "")[0].files).toEqual(many);
  });

  it("finds a file anywhere with its group's match type", () => {
    expect(findResultFile(results, "s2")).toEqual({ file: song("s2"), matchType: "hash" });
    expect(findResultFile(results, "gone")).toBeNull();
  });
});
