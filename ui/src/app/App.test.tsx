import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "../frame/theme";
import type { StoredSession } from "../shared/records";
import { installFakePageApi, removeFakePageApi, type FakePageApi } from "../testing/fakePageApi";
import { patience } from "../testing/patience";
import { App } from "./App";
import { sessionFromStore } from "./session";

afterEach(() => {
  removeFakePageApi();
  vi.restoreAllMocks();
});

function installApi(exchange: Record<string, unknown> = { access_token: "access-1", refresh_token: "refresh-1" }): FakePageApi {
  return installFakePageApi({
    get_app_info: () => ({ version: "v1.0.0", engine: "Varlo", status: "OPTIMAL" }),
    get_region: () => "Norway",
    get_drive_info: () => ({
      user: { display_name: "Ada Lindqvist", email: "ada@example.com" },
      total: 100,
      used: 10,
      remaining: 90,
      drive_type: "personal",
    }),
    get_auth_url: () => "https://login.example/authorize",
    exchange_code: () => ({ expires_in: 3600, token_type: "Bearer", ...exchange }),
    save_session: () => true,
    clear_session: () => null,
  });
}

function renderApp(stored: StoredSession) {
  return render(
    <ThemeProvider>
      <App initialSession={sessionFromStore(stored)} />
    </ThemeProvider>,
  );
}

const sessionCommands = (api: FakePageApi) =>
  api.calls.filter((call) => call.command === "save_session" || call.command === "clear_session");
const nothingStored: StoredSession = { accessToken: null, refreshToken: null, accountType: null };

async function signIn(api: FakePageApi, button: string) {
  await userEvent.click(screen.getByRole("button", { name: button }));
  await act(async () => api.emit("auth-callback", "code-1"));
}

describe("App", () => {
  it("opens on home with a stored token, never showing the sign-in screen", () => {
    installApi();
    renderApp({ accessToken: "stored", refreshToken: null, accountType: "business" });
    expect(screen.getByText("Loading OneDrive Info...")).toBeInTheDocument();
    expect(screen.queryByText("Sign In Personal")).toBeNull();
  });

  it("opens on sign-in without one", () => {
    installApi();
    renderApp(nothingStored);
    expect(screen.getByRole("button", { name: "Sign In Personal" })).toBeInTheDocument();
  });

  it("stores the session at sign-in and shows home", async () => {
    const api = installApi();
    renderApp(nothingStored);
    await signIn(api, "Sign In Business");
    expect(sessionCommands(api)).toEqual([
      { command: "save_session", args: { accessToken: "access-1", accountType: "business", refreshToken: "refresh-1" } },
    ]);
    expect(await screen.findByText("Ada Lindqvist")).toBeInTheDocument();
    expect(api.calls).toContainEqual({ command: "get_drive_info", args: { token: "access-1" } });
  });

  it("keeps the stored refresh token when the sign-in brings none", async () => {
    const api = installApi({ access_token: "access-1", refresh_token: null });
    renderApp(nothingStored);
    await signIn(api, "Sign In Personal");
    expect(sessionCommands(api)).toEqual([
      { command: "save_session", args: { accessToken: "access-1", accountType: "personal" } },
    ]);
  });

  it("clears the session at logout and shows sign-in", async () => {
    const api = installApi();
    renderApp({ accessToken: "stored", refreshToken: "refresh", accountType: "business" });
    await screen.findByText("Ada Lindqvist");
    await userEvent.click(screen.getByRole("button", { name: "Logout" }));
    expect(sessionCommands(api)).toEqual([{ command: "clear_session", args: {} }]);
    expect(screen.getByRole("button", { name: "Sign In Personal" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Home" })).toBeNull();
    // The frame outlives the session: a new sign-in asks nothing of the footer again.
    await signIn(api, "Sign In Personal");
    await screen.findByText("Ada Lindqvist");
    expect(api.calls.filter((call) => call.command === "get_app_info")).toHaveLength(1);
  });

  it("leaves for sign-in when the session cannot be cleared, and logs why", async () => {
    const api = installApi();
    const failure = "Clear session failed: the keyring is locked";
    api.answer("clear_session", () => {
      throw failure;
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    renderApp({ accessToken: "stored", refreshToken: "refresh", accountType: "business" });
    await screen.findByText("Ada Lindqvist");
    await userEvent.click(screen.getByRole("button", { name: "Logout" }));
    expect(screen.getByRole("button", { name: "Sign In Personal" })).toBeInTheDocument();
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith("Failed to clear session:", failure), patience);
  });

  it("logs out from the expired-session dialog", async () => {
    const api = installApi();
    api.answer("get_drive_info", () => {
      throw "Unauthorized";
    });
    renderApp({ accessToken: "expired", refreshToken: null, accountType: null });
    await userEvent.click(await screen.findByRole("button", { name: "Logout & Re-authenticate" }));
    expect(sessionCommands(api)).toEqual([{ command: "clear_session", args: {} }]);
    expect(screen.getByRole("button", { name: "Sign In Personal" })).toBeInTheDocument();
  });
});
