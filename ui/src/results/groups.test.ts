import { describe, expect, it } from "vitest";
import { fileItem, group, scanResult } from "../testing/records";
import { findResultFile, idsToRemove, preSelection, visibleGroups, type ResultTab } from "./groups";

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
    expect(idsToRemove(visibleGroups(results, "image", ""), selection)).toEqual(["i1"]);
    expect(idsToRemove(visibleGroups(results, "all", ""), selection)).toEqual(["i1", "v1", "mixed-v", "x"]);
  });

  it("sends groups beyond the shown page too", () => {
    const many = scanResult(Array.from({ length: 30 }, (_, n) => group(n + 1, [fileItem(`a${n}`), fileItem(`b${n}`)])));
    const sent = idsToRemove(visibleGroups(many, "all", ""), preSelection(many));
    expect(sent).toHaveLength(30);
    expect(sent[29]).toBe("b29");
  });

  it("finds a file anywhere with its group's match type", () => {
    expect(findResultFile(results, "s2")).toEqual({ file: song("s2"), matchType: "hash" });
    expect(findResultFile(results, "gone")).toBeNull();
  });
});
