import { describe, expect, it } from "vitest";
import { firstScreen, sessionFromStore } from "./session";

describe("the stored session", () => {
  it.each([
    [{ accessToken: "a", refreshToken: "r", accountType: "business" }, { token: "a", refreshToken: "r", accountType: "business" }, "home"],
    [{ accessToken: "a", refreshToken: null, accountType: null }, { token: "a", refreshToken: null, accountType: "personal" }, "home"],
    [{ accessToken: null, refreshToken: "r", accountType: "odd" }, { token: null, refreshToken: "r", accountType: "personal" }, "auth"],
    [{ accessToken: "", refreshToken: "", accountType: "personal" }, { token: null, refreshToken: null, accountType: "personal" }, "auth"],
  ])("%o is read as %o and opens on %s", (stored, session, screen) => {
    expect(sessionFromStore(stored)).toEqual(session);
    expect(firstScreen(sessionFromStore(stored))).toBe(screen);
  });
});
