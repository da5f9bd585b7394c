import { afterEach, expect, it, vi } from "vitest";
import { latestPerFrame } from "./latestPerFrame";

afterEach(() => vi.useRealTimers());

it("hands on the last value of each frame once, and nothing after cancel", () => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  const seen: number[] = [];
  const latest = latestPerFrame((value: number) => seen.push(value));
  for (const value of [1, 2, 3]) latest.push(value);
  vi.advanceTimersToNextFrame();
  latest.push(4);
  vi.advanceTimersToNextFrame();
  latest.push(5);
  latest.cancel();
  vi.advanceTimersToNextFrame();
  expect(seen).toEqual([3, 4]);
});
