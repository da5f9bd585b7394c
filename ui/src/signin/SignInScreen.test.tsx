import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TokenResponse } from "../shared/records";
import { installFakePageApi, removeFakePageApi, type FakePageApi } from "../testing/fakePageApi";
import { SignInScreen } from "./SignInScreen";

const tokens: TokenResponse = { access_token: "access-1", refresh_token: "refresh-1", expires_in: 3600, token_type: "Bearer" };

afterEach(removeFakePageApi);

function setUp(exchange: (args: Record<string, unknown>) => unknown = () => tokens) {
  const api = installFakePageApi({
    get_auth_url: ({ accountType }) => `https://login.example/authorize?type=${String(accountType)}`,
    exchange_code: exchange,
  });
  const onLogin = vi.fn();
  const { unmount } = render(<SignInScreen onLogin={onLogin} />);
  return { api, onLogin, unmount };
}

const exchanges = (api: FakePageApi) => api.calls.filter((call) => call.command === "exchange_code");
const deliver = (api: FakePageApi, code: unknown) => act(async () => api.emit("auth-callback", code));

describe("SignInScreen", () => {
  it("opens the authorize address in the browser and exchanges the code for the chosen account type", async () => {
    const { api, onLogin } = setUp();
    await userEvent.click(screen.getByRole("button", { name: "Sign In Business" }));
    expect(screen.getByText("Authenticating with Microsoft")).toBeInTheDocument();
    expect(api.opened).toEqual(["https://login.example/authorize?type=business"]);
    await deliver(api, "code-1");
    expect(exchanges(api)).toEqual([{ command: "exchange_code", args: { code: "code-1", accountType: "business" } }]);
    expect(onLogin).toHaveBeenCalledWith("access-1", "business", "refresh-1");
  });

  it("ignores a code before any button, after Cancel, and an empty one", async () => {
    const { api, onLogin } = setUp();
    await deliver(api, "too-early");
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    await deliver(api, "");
    await deliver(api, 42);
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Sign In Personal" })).toBeInTheDocument();
    await deliver(api, "after-cancel");
    expect(exchanges(api)).toEqual([]);
    expect(onLogin).not.toHaveBeenCalled();
  });

  it("keeps waiting when the answer has no access token", async () => {
    const { api, onLogin } = setUp(() => ({ ...tokens, access_token: "" }));
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    await deliver(api, "code-1");
    expect(onLogin).not.toHaveBeenCalled();
    expect(screen.getByText("Authenticating with Microsoft")).toBeInTheDocument();
  });

  it("hands over no refresh token when the answer has none", async () => {
    const { api, onLogin } = setUp(() => ({ ...tokens, refresh_token: null }));
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    await deliver(api, "code-1");
    expect(onLogin).toHaveBeenCalledWith("access-1", "personal", null);
  });

  it("shows a failed exchange's text with the panes, and a new attempt clears it", async () => {
    const { api } = setUp(() => {
      throw "Token request failed: invalid_grant";
    });
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    await deliver(api, "code-1");
    expect(screen.getByRole("alert")).toHaveTextContent("Token request failed: invalid_grant");
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows why the sign-in could not start", async () => {
    const { api } = setUp();
    window.__PAIRSWEEP__!.openUrl = async () => {
      throw "no handler for https";
    };
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("no handler for https");
    expect(screen.getByRole("button", { name: "Sign In Business" })).toBeInTheDocument();
    await deliver(api, "code-1");
    expect(exchanges(api)).toEqual([]);
  });

  it("drops the answer of an exchange that the user cancelled meanwhile", async () => {
    let answer!: (value: TokenResponse) => void;
    const { api, onLogin } = setUp(() => new Promise((resolve) => (answer = resolve)));
    await userEvent.click(screen.getByRole("button", { name: "Sign In Personal" }));
    await deliver(api, "code-1");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => answer(tokens));
    expect(onLogin).not.toHaveBeenCalled();
  });

  it("stops listening when it is left", () => {
    const { api, unmount } = setUp();
    expect(api.listeners("auth-callback")).toBe(1);
    unmount();
    expect(api.listeners("auth-callback")).toBe(0);
  });
});
