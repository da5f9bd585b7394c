// The report's "Modified At" texts: the local date and time as toLocaleString writes them.

/** A date-time text as `new Date(text).toLocaleString(locale)` writes it. */
export type LocalTimeText = (time: string) => string;

/**
 * JavaScriptCore builds a new formatter on every `toLocaleString` call, which
 * made the report of 100,000 rows take half a minute. One formatter with the
 * options `toLocaleString` implies writes the same text. Made per report, so it
 * follows the time zone and locale of the moment, as `toLocaleString` does.
 */
export function localTimeFormatter(locale?: string): LocalTimeText {
  const format = new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    second: "numeric",
  });
  return (time) => {
    const date = new Date(time);
    // `format` throws where `toLocaleString` answers with this text.
    return Number.isNaN(date.getTime()) ? "Invalid Date" : format.format(date);
  };
}

/** The texts of a list of times, in order; an empty time stays empty. */
export const localTimesOf = (times: readonly string[], localTime: LocalTimeText) => times.map((time) => time && localTime(time));

/** The texts of `times`, as they become ready. */
export interface LocalTimes {
  /** Those of times[from, to), once all are there. */
  slice(from: number, to: number): Promise<string[]>;
  /** Ends the work; texts not yet asked for are never needed. */
  stop(): void;
}

/**
 * Even with one formatter, a text takes JavaScriptCore some microseconds: a
 * second or two for a large report. A worker writes them beside the page's
 * thread while the report is built chunk by chunk and pauses, so each chunk
 * finds its texts ready. Without a worker, or when it fails, the page writes
 * the rest itself.
 */
export function formatLocalTimes(times: readonly string[]): LocalTimes {
  const texts: string[] = [];
  let wake = () => {};
  let worker: Worker | null = null;
  const giveUp = () => {
    worker?.terminate();
    worker = null;
    wake();
  };
  try {
    worker = new Worker(new URL("./localTimes.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }: MessageEvent<string[]>) => {
      texts.push(...data);
      wake();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      giveUp();
    };
    worker.postMessage(times);
  } catch {
    giveUp();
  }
  let localTime: LocalTimeText | null = null;
  return {
    async slice(from, to) {
      while (worker && texts.length < to) await new Promise<void>((resolve) => (wake = resolve));
      if (texts.length < to) texts.push(...localTimesOf(times.slice(texts.length, to), (localTime ??= localTimeFormatter())));
      return texts.slice(from, to);
    },
    stop: giveUp,
  };
}
