import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakePageApi, removeFakePageApi, type FakePageApi } from "../testing/fakePageApi";
import { refreshPeriodMs, type RefreshedTokens, type Session } from "./session";
import { useRefreshTimer } from "./useRefreshTimer";

let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakePageApi();
});

const signedIn: Session = { token: "access-1", refreshToken: "refresh-1", accountType: "business" };

function renderTimer(session: Session) {
  const onRefreshed = vi.fn<(tokens: RefreshedTokens) => void>();
  const hook = renderHook(({ held }: { held: Session }) => useRefreshTimer(held, onRefreshed), {
    initialProps: { held: session },
  });
  return { ...hook, onRefreshed };
}

const refreshCalls = (api: FakePageApi) => api.calls.filter((call) => call.command === "refresh_token");
const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("the refresh timer", () => {
  it("first refreshes one full period after it starts, with the held refresh token and account type", async () => {
    const api = installFakePageApi({
      refresh_token: () => ({ access_token: "access-2", refresh_token: "refresh-2", expires_in: 3600, token_type: "Bearer" }),
      save_session: () => true,
    });
    const { onRefreshed } = renderTimer(signedIn);
    await elapse(refreshPeriodMs - 1);
    expect(refreshCalls(api)).toEqual([]);
    await elapse(1);
    expect(refreshCalls(api)).toEqual([{ command: "refresh_token", args: { refreshToken: "refresh-1", accountType: "business" } }]);
    expect(onRefreshed).toHaveBeenCalledWith({ token: "access-2", refreshToken: "refresh-2" });
    expect(api.calls).toContainEqual({ command: "save_session", args: { accessToken: "access-2", refreshToken: "refresh-2" } });
    expect(log.mock.calls).toEqual([["Attempting to refresh access token..."], ["Token refreshed successfully."]]);
  });

  it("keeps the old refresh token when the answer brings none", async () => {
    const api = installFakePageApi({
      refresh_token: () => ({ access_token: "access-2", refresh_token: null, expires_in: null, token_type: null }),
      save_session: () => true,
    });
    const { onRefreshed } = renderTimer(signedIn);
    await elapse(refreshPeriodMs);
    expect(onRefreshed).toHaveBeenCalledWith({ token: "access-2", refreshToken: null });
    expect(api.calls).toContainEqual({ command: "save_session", args: { accessToken: "access-2" } });
  });

  it("starts a fresh full period whenever the session changes, and stops at logout", async () => {
    const api = installFakePageApi({
      refresh_token: () => ({ access_token: "access-2", refresh_token: "refresh-2", expires_in: null, token_type: null }),
      save_session: () => true,
    });
    const { rerender } = renderTimer(signedIn);
    await elapse(refreshPeriodMs / 2);
    rerender({ held: { ...signedIn, token: "access-2", refreshToken: "refresh-2" } });
    await elapse(refreshPeriodMs / 2);
    expect(refreshCalls(api)).toEqual([]);
    await elapse(refreshPeriodMs / 2);
    expect(refreshCalls(api).map((call) => call.args.refreshToken)).toEqual(["refresh-2"]);
    rerender({ held: { token: null, refreshToken: null, accountType: "personal" } });
    await elapse(refreshPeriodMs * 3);
    expect(refreshCalls(api)).toHaveLength(1);
  });

  it("does nothing, and says nothing, without a refresh token anywhere", async () => {
    const api = installFakePageApi({
      load_session: () => ({ accessToken: "access-1", refreshToken: null, accountType: null }),
    });
    const { onRefreshed } = renderTimer({ ...signedIn, refreshToken: null });
    await elapse(refreshPeriodMs * 2);
    expect(api.calls.map((call) => call.command)).toEqual(["load_session", "load_session"]);
    expect(onRefreshed).not.toHaveBeenCalled();
    expect(log).not.toHaveBeenCalled();
  });

  it("uses the stored refresh token when the page holds none", async () => {
    const api = installFakePageApi({
      load_session: () => ({ accessToken: "access-1", refreshToken: "stored-refresh", accountType: "business" }),
      refresh_token: () => ({ access_token: "", refresh_token: null, expires_in: null, token_type: null }),
    });
    const { onRefreshed } = renderTimer({ ...signedIn, refreshToken: null });
    await elapse(refreshPeriodMs);
    expect(refreshCalls(api).map((call) => call.args.refreshToken)).toEqual(["stored-refresh"]);
    // An empty access token changes nothing and says nothing more.
    expect(onRefreshed).not.toHaveBeenCalled();
    expect(log.mock.calls).toEqual([["Attempting to refresh access token..."]]);
  });

  it("only logs a failed refresh, and tries again at the next tick", async () => {
    const api = installFakePageApi({
      refresh_token: () => {
        throw "Token request failed: invalid_grant";
      },
    });
    const { onRefreshed } = renderTimer(signedIn);
    await elapse(refreshPeriodMs);
    expect(errors).toHaveBeenCalledWith("Token refresh failed:", "Token request failed: invalid_grant");
    expect(onRefreshed).not.toHaveBeenCalled();
    expect(api.calls.map((call) => call.command)).toEqual(["refresh_token"]);
    await elapse(refreshPeriodMs);
    expect(refreshCalls(api)).toHaveLength(2);
  });
});
