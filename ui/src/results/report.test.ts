import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { fileItem, group, scanResult } from "../testing/records";
import { buildReport, exportReport, localTimeFormatter, reportHeader } from "./report";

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

describe("localTimeFormatter", () => {
  // Languages with their own scripts, digits, calendars, orders and day periods, and explicit calendar,
  // numbering and hour-cycle choices: whatever this engine supports of them.
  const languages = ["en", "en-US", "en-GB", "en-IN", "de", "de-CH", "fr", "fr-CA", "es", "es-MX", "it", "pt-BR", "nl", "sv", "nb",
    "da", "fi", "pl", "cs", "hu", "ro", "ru", "uk", "el", "tr", "he", "ar", "ar-EG", "fa", "ur", "hi", "bn", "ta", "mr", "th",
    "zh", "zh-Hant-TW", "zh-HK", "ja", "ko", "vi", "id", "ms", "sw", "am", "my", "km", "ne", "si", "ka", "hy", "kk", "mn"];
  const extensions = ["-u-hc-h23", "-u-hc-h12", "-u-hc-h11", "-u-hc-h24", "-u-nu-arab", "-u-nu-deva", "-u-ca-buddhist",
    "-u-ca-japanese", "-u-ca-islamic", "-u-ca-hebrew", "-u-ca-chinese", "-u-ca-persian", "-u-ca-ethiopic"];
  const locales = Intl.DateTimeFormat.supportedLocalesOf([
    ...languages,
    ...["en", "ar", "fa", "th", "ja"].flatMap((language) => extensions.map((extension) => language + extension)),
  ]);

  // Graph's forms (whole seconds, fractions, offsets), days around DST changes and leap days, far years, and a text
  // that is no date; then a spread of times from 1970 to 2100.
  const fixed = ["2024-05-06T07:08:09Z", "2024-05-06T07:08:09.999Z", "2024-05-06T07:08:09+05:45", "2024-05-06T07:08:09",
    "2024-03-10T07:30:00Z", "2024-11-03T05:59:59Z", "2024-03-31T01:00:00Z", "2024-10-27T00:59:59Z", "2024-02-29T23:59:59Z",
    "2000-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1899-12-31T12:00:00Z", "not a date"];
  let seed = 12345;
  const spread = Array.from({ length: 150 }, () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return new Date(Date.UTC(1970, 0, 1) + (seed / 2 ** 31) * 130 * 365.25 * 86_400_000).toISOString();
  });
  const times = [...fixed, ...spread];

  const zones = ["UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe", "Pacific/Chatham"];
  const heldZone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = heldZone;
  });

  // Many thousand texts each: a generous ceiling for a busy machine.
  it.each(zones)("writes what toLocaleString writes, in every supported locale, in %s", { timeout: 120_000 }, (zone) => {
    process.env.TZ = zone;
    expect(locales.length).toBeGreaterThan(languages.length);
    for (const locale of [undefined, ...locales]) {
      const localTime = localTimeFormatter(locale);
      const written = times.map((time) => `${time} ${localTime(time)}`);
      expect(written, locale).toEqual(times.map((time) => `${time} ${new Date(time).toLocaleString(locale)}`));
    }
  });
});
