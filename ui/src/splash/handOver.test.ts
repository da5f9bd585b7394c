import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scheduleHandOver } from "./handOver";

// Records calls by hand: a vi.fn would attach its own handlers to the promise
// it returns and so hide a rejection that the page leaves unhandled.
function loadSplash(answer: () => Promise<unknown>) {
  const calls: unknown[][] = [];
  const invoke = (...args: unknown[]) => {
    calls.push(args);
    return answer();
  };
  scheduleHandOver({ invoke });
  return calls;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout"] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("splash page", () => {
  it("invokes complete_splash once, with no arguments, 3000 ms after loading", () => {
    const calls = loadSplash(async () => null);

    vi.advanceTimersByTime(2999);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual([["complete_splash"]]);

    vi.advanceTimersByTime(60_000);
    expect(calls).toHaveLength(1);
  });

  it("leaves a failed call unreported", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      loadSplash(() => Promise.reject("command complete_splash not found"));
      await vi.advanceTimersByTimeAsync(3000);
      await new Promise((resolve) => setImmediate(resolve));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
