import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { fileItem, group, scanResult } from "../testing/records";
import { buildReport, exportReport, reportHeader } from "./report";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  removeFakePageApi();
});

async function settle<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

describe("buildReport", () => {
  it("quotes and doubles as each column needs, with N/A for no time and a final line feed", async () => {
    const modified = "2024-05-06T07:08:09Z";
    const results = scanResult([
      group(1, [
        fileItem("a", { name: 'say "hi".txt', path: '/drive/root:/"q"', size: 12, mime_type: "text/plain", last_modified: modified }),
        fileItem("b", { name: "b,c.txt", path: "/p", size: 0, mime_type: 'odd"type', last_modified: "" }),
      ], "name_size"),
    ]);
    const text = await settle(buildReport(results, () => {}));
    const local = new Date(modified).toLocaleString().replaceAll('"', '""');
    expect(text).toBe(
      `${reportHeader}\n` +
        `"group-1","name_size","say ""hi"".txt","/drive/root:/""q""",12,"text/plain","${local}"\n` +
        `"group-1","name_size","b,c.txt","/p",0,"odd"type","N/A"\n`,
    );
  });

  it("reports progress after each chunk of 500 rows", async () => {
    const files = Array.from({ length: 1001 }, (_, n) => fileItem(`f${n}`));
    const progress: number[] = [];
    const text = await settle(buildReport(scanResult([group(1, files)]), (percent) => progress.push(percent)));
    expect(progress).toEqual([50, 100, 100]);
    expect(text.split("\n")).toHaveLength(1003); // header, rows, and the empty tail after the last line feed
  });
});

describe("exportReport", () => {
  it("saves the built text and answers the path", async () => {
    const fake = installFakePageApi({ save_csv_report: () => "/home/u/Desktop/r.csv" });
    const results = scanResult([group(1, [fileItem("a"), fileItem("b")])]);
    await expect(settle(exportReport(results, () => {}))).resolves.toBe("/home/u/Desktop/r.csv");
    expect(fake.calls).toEqual([{ command: "save_csv_report", args: { content: expect.stringMatching(/^Group ID,.*\n"group-1".*\n"group-1".*\n$/) } }]);
  });

  it("refuses results without groups", async () => {
    const fake = installFakePageApi({ save_csv_report: () => "x" });
    await expect(exportReport(scanResult([]), () => {})).rejects.toThrow();
    expect(fake.calls).toEqual([]);
  });
});
