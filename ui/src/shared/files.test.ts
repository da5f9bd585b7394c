import { describe, expect, it } from "vitest";
import { formatSize } from "./files";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1152, "1.13 KB"], // an exact half rounds up
    [1536, "1.5 KB"],
    [1048575, "1024 KB"], // the unit is chosen before rounding
    [5000000, "4.77 MB"],
    [1024 ** 3, "1 GB"],
    [1024 ** 4 * 3.5, "3.5 TB"],
    [1024 ** 5, "1024 TB"], // no unit beyond TB
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
