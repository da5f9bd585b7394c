import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import sharedConstants from "@shared/shared_constants.json";
import type { DriveInfo } from "../shared/records";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { HomeScreen } from "./HomeScreen";

const gib = 1024 ** 3;
const drive: DriveInfo = {
  user: { display_name: "Ada Lindqvist", email: "ada@example.com" },
  total: 5 * gib,
  used: 2 * gib,
  remaining: 3 * gib,
  drive_type: "business",
};

afterEach(() => {
  removeFakePageApi();
  vi.restoreAllMocks();
});

function renderHome(token = "token-1") {
  const props = { navigate: vi.fn(), onLogout: vi.fn(), accountType: "personal" as const };
  const view = render(<HomeScreen token={token} {...props} />);
  return { ...view, ...props };
}

describe("HomeScreen", () => {
  it("loads the drive and region, then shows the account and its figures", async () => {
    const api = installFakePageApi({ get_drive_info: () => drive, get_region: () => "Norway" });
    const { navigate } = renderHome();
    expect(screen.getByText("Loading OneDrive Info...")).toBeInTheDocument();
    expect(await screen.findByText("Ada Lindqvist")).toBeInTheDocument();
    expect(api.calls).toContainEqual({ command: "get_drive_info", args: { token: "token-1" } });
    expect(screen.getByText("Business Account")).toBeInTheDocument();
    expect(screen.getByText("40%")).toBeInTheDocument();
    expect(screen.getByText("5 GB")).toBeInTheDocument();
    expect(await screen.findByText(/^Norway \d\d:\d\d:\d\d/)).toBeInTheDocument();
    expect(screen.queryByText("Session Expired")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Scan Folders" }));
    expect(navigate).toHaveBeenCalledWith("scan");
  });

  it("keeps Local when the region fails, and says so on the console only", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakePageApi({
      get_drive_info: () => drive,
      get_region: () => {
        throw "offline";
      },
    });
    renderHome();
    expect(await screen.findByText(/^Local \d\d:\d\d:\d\d/)).toBeInTheDocument();
    expect(errors).toHaveBeenCalledWith("Failed to fetch region:", "offline");
  });

  it("opens the expired-session dialog over the error view for Unauthorized", async () => {
    installFakePageApi({
      get_drive_info: () => {
        throw "Unauthorized";
      },
      get_region: () => "Norway",
    });
    const { onLogout } = renderHome();
    expect(await screen.findByText("Failed to load")).toBeInTheDocument();
    expect(screen.getByText("Unauthorized")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Logout & Re-authenticate" }));
    expect(onLogout).toHaveBeenCalledOnce();
  });

  it("shows only the error for a failure that does not mean an expired session", async () => {
    installFakePageApi({
      get_drive_info: () => {
        throw "Failed to fetch user info: Couldn't connect to server";
      },
      get_region: () => "Norway",
    });
    renderHome();
    expect(await screen.findByText("Failed to load")).toBeInTheDocument();
    expect(screen.queryByText("Session Expired")).toBeNull();
  });

  it("opens the dialog over a full dashboard for a user without an address", async () => {
    installFakePageApi({
      get_drive_info: () => ({ ...drive, user: { display_name: "Ada", email: sharedConstants.placeholderEmail } }),
      get_region: () => "Norway",
    });
    renderHome();
    expect(await screen.findByText("Session Expired")).toBeInTheDocument();
    expect(screen.getByText("Storage Overview")).toBeInTheDocument();
  });

  it("loads again with a new token", async () => {
    const api = installFakePageApi({ get_drive_info: () => drive, get_region: () => "Norway" });
    const { rerender, navigate, onLogout } = renderHome();
    await screen.findByText("Ada Lindqvist");
    rerender(<HomeScreen token="token-2" navigate={navigate} onLogout={onLogout} accountType="personal" />);
    await screen.findByText("Ada Lindqvist");
    expect(api.calls.filter((call) => call.command === "get_drive_info").map((call) => call.args.token)).toEqual([
      "token-1",
      "token-2",
    ]);
  });
});
