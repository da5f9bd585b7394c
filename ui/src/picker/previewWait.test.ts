import { describe, expect, it } from "vitest";
import { previewWait } from "./previewWait";

describe("previewWait", () => {
  it.each<[string, unknown, number]>([
    ["GTK's default", 400, 500],
    ["a slower setting", 900, 1000],
    ["no double-clicks at all", 0, 100],
    ["the longest a timer waits", 2 ** 31 - 101, 2 ** 31 - 1],
    ["no value: GTK's default", undefined, 500],
    ["a negative value", -1, 500],
    ["a fraction", 450.5, 500],
    ["not a number", "900", 500],
    ["NaN", Number.NaN, 500],
    ["longer than a timer waits", 2 ** 31 - 100, 500],
  ])("%s", (_case, doubleClickTime, wait) => {
    expect(previewWait(doubleClickTime)).toBe(wait);
  });
});
