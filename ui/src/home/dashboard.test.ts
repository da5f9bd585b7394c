import { describe, expect, it } from "vitest";
import sharedConstants from "@shared/shared_constants.json";
import { chartSlices, failureMessage, gbText, isPlaceholderUser, meansExpiredSession, percentUsed } from "./dashboard";

const gib = 1024 ** 3;

describe("storage figures", () => {
  it.each([
    [{ used: 0, total: 0 }, 0],
    [{ used: 5, total: 0 }, 0],
    [{ used: 1, total: 200 }, 1], // 0.5 % rounds up
    [{ used: 1, total: 201 }, 0],
    [{ used: 2 * gib, total: 5 * gib }, 40],
    [{ used: 6 * gib, total: 5 * gib }, 120],
  ])("%o is %d %% used", (drive, percent) => {
    expect(percentUsed(drive)).toBe(percent);
  });

  it("gives the donut used and available space in unrounded GB", () => {
    expect(chartSlices({ used: 1.5 * gib, remaining: 1 })).toEqual([
      { name: "Used Space", value: 1.5, colour: "#005a9e" },
      { name: "Available", value: 1 / gib, colour: "#00bcf2" },
    ]);
  });

  it.each([
    [0, "0.00 GB"],
    [1 / gib, "0.00 GB"],
    [1.005, "1.00 GB"],
    [4.999, "5.00 GB"],
    [1234.5, "1234.50 GB"],
  ])("tooltip figure %d reads %s", (gb, text) => {
    expect(gbText(gb)).toBe(text);
  });
});

describe("expired session", () => {
  it.each([
    [{ display_name: "Ada", email: "ada@example.com" }, false],
    [{ display_name: "Ada", email: sharedConstants.placeholderEmail }, true],
    [{ display_name: "Unknown", email: "ada@example.com" }, true],
    [{ display_name: "unknown", email: "ada@example.com" }, false],
  ])("user %o is a placeholder: %s", (user, expected) => {
    expect(isPlaceholderUser(user)).toBe(expected);
  });

  it.each([
    ["Unauthorized", true],
    ["Token EXPIRED", true],
    ["HTTP 401", true],
    ["Failed to parse drive info: Couldn't connect to server", false],
  ])("message %s means expired: %s", (message, expected) => {
    expect(meansExpiredSession(message)).toBe(expected);
  });

  it.each([
    ["Unauthorized", "Unauthorized"],
    [new Error("boom"), "boom"],
    [new Error(""), "Failed to fetch drive info"],
    [{ code: 1 }, "Failed to fetch drive info"],
  ])("failure %o reads %s", (failure, message) => {
    expect(failureMessage(failure)).toBe(message);
  });
});
