import { afterEach, describe, expect, it, vi } from "vitest";
import { formatLocalTimes, localTimeFormatter } from "./localTime";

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

describe("formatLocalTimes", () => {
  const times = ["2024-05-06T07:08:09Z", "", "2020-02-29T23:59:59Z", "not a date", "2001-01-01T00:00:00Z", "", "1999-12-31T12:00:00Z"];
  const here = times.map((time) => time && new Date(time).toLocaleString());

  // A stand-in for the browser's Worker: it answers with marked texts, `batch` at a time, and fails after
  // `failAfter` messages; no Worker at all when `batch` is 0.
  function installWorker(batch: number, failAfter = Infinity) {
    class FakeWorker {
      onmessage: ((event: MessageEvent<string[]>) => void) | null = null;
      onerror: ((event: { preventDefault(): void }) => void) | null = null;
      terminated = false;
      postMessage(asked: string[]) {
        let sent = 0;
        const next = () => {
          if (this.terminated) return;
          if (sent === failAfter) return this.onerror?.({ preventDefault() {} });
          const start = sent * batch;
          if (start >= asked.length) return;
          this.onmessage?.({ data: asked.slice(start, start + batch).map((time) => time && `worker ${time}`) } as MessageEvent<string[]>);
          sent++;
          setTimeout(next);
        };
        setTimeout(next);
      }
      terminate() {
        this.terminated = true;
      }
    }
    vi.stubGlobal("Worker", batch ? FakeWorker : undefined);
  }
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["without a worker", 0, Infinity, here],
    ["from a worker, across its messages", 3, Infinity, times.map((time) => time && `worker ${time}`)],
    ["from a worker that fails, the rest here", 2, 1, [...times.slice(0, 2).map((time) => time && `worker ${time}`), ...here.slice(2)]],
    ["here when the worker fails at once", 2, 0, here],
  ])("gives each time's text in order %s", async (_case, batch, failAfter, expected) => {
    installWorker(batch, failAfter);
    const localTimes = formatLocalTimes(times);
    expect([...(await localTimes.slice(0, 4)), ...(await localTimes.slice(4, 7))]).toEqual(expected);
    localTimes.stop();
  });
});
