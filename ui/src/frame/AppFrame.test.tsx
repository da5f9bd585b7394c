import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { pageSettings } from "../shared/settings";
import { installFakePageApi, removeFakePageApi, type FakePageApi } from "../testing/fakePageApi";
import { patience } from "../testing/patience";
import type { ScreenId } from "../app/session";
import { AppFrame } from "./AppFrame";
import { ThemeProvider } from "./theme";

afterEach(() => {
  removeFakePageApi();
  document.documentElement.classList.remove("dark");
});

function installApi(): FakePageApi {
  return installFakePageApi({
    get_app_info: () => ({ version: "v1.0.0", engine: "Tideline", status: "OPTIMAL" }),
    get_region: () => "Norway",
    exit_app: () => null,
  });
}

function renderFrame(currentScreen: ScreenId, overrides: { isProcessing?: boolean; navigate?: (s: ScreenId) => void } = {}) {
  const onLogout = vi.fn();
  const navigate = overrides.navigate ?? vi.fn();
  const view = render(
    <ThemeProvider>
      <AppFrame currentScreen={currentScreen} navigate={navigate} onLogout={onLogout} isProcessing={overrides.isProcessing ?? false}>
        <p>screen</p>
      </AppFrame>
    </ThemeProvider>,
  );
  return { ...view, onLogout, navigate };
}

describe("AppFrame", () => {
  it("shows the footer's fixed values until the app info and region arrive", async () => {
    installApi();
    renderFrame("home");
    const footer = screen.getByTestId("footer");
    expect(footer).toHaveTextContent("SYSTEM STATUS: OPTIMAL");
    expect(footer).toHaveTextContent("REGION: Connecting...");
    expect(footer).toHaveTextContent("DB VERSION: v2.0.1");
    expect(footer).toHaveTextContent("Engine: Varlo");
    expect(await within(footer).findByText(/DB VERSION: v1\.0\.0/)).toBeInTheDocument();
    expect(footer).toHaveTextContent("REGION: Norway");
    expect(footer).toHaveTextContent("Engine: Tideline");
  });

  it("has no side bar or watermark on the sign-in screen", () => {
    installApi();
    renderFrame("auth");
    expect(screen.queryByRole("button", { name: "Home" })).toBeNull();
    expect(screen.queryByText("OneDrive Ecosystem")).toBeNull();
  });

  it("highlights the current screen and navigates from the side bar", async () => {
    installApi();
    const { navigate } = renderFrame("scan");
    expect(screen.getByRole("button", { name: "Folders" })).toHaveAttribute("aria-current", "page");
    await userEvent.click(screen.getByRole("button", { name: "Results" }));
    expect(navigate).toHaveBeenCalledWith("results");
  });

  it("disables only Logout while a process runs", async () => {
    installApi();
    const { onLogout, navigate } = renderFrame("scan", { isProcessing: true });
    const logout = screen.getByRole("button", { name: "Logout" });
    expect(logout).toBeDisabled();
    expect(logout).toHaveAttribute("title", "Process in progress...");
    await userEvent.click(logout);
    expect(onLogout).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Home" }));
    expect(navigate).toHaveBeenCalledWith("home");
  });

  it("toggles dark mode on the root element", async () => {
    installApi();
    renderFrame("home");
    await userEvent.click(screen.getByRole("button", { name: "Dark Mode" }));
    expect(document.documentElement).toHaveClass("dark");
    await userEvent.click(screen.getByRole("button", { name: "Light Mode" }));
    expect(document.documentElement).not.toHaveClass("dark");
  });

  it("moves and maximizes the window only from the bar itself", async () => {
    const api = installApi();
    renderFrame("home");
    const bar = screen.getByTestId("title-bar");
    const heading = screen.getByText("Quenterby Pairsweep Tool");
    const guide = screen.getByRole("button", { name: "Software Guide" });

    await userEvent.pointer({ keys: "[MouseLeft>]", target: heading });
    await userEvent.pointer({ keys: "[/MouseLeft]", target: heading });
    expect(api.windowOperations).toEqual(["startDragging"]);

    await userEvent.dblClick(bar);
    expect(api.windowOperations).toContain("toggleMaximize");

    api.windowOperations.length = 0;
    fireEvent.mouseDown(heading, { buttons: 2, detail: 1 });
    fireEvent.mouseDown(heading, { buttons: 3, detail: 1 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Minimize" }), { buttons: 1, detail: 1 });
    await userEvent.dblClick(guide);
    await userEvent.dblClick(guide.parentElement!);
    await userEvent.dblClick(screen.getByRole("button", { name: "Info" }));
    expect(api.windowOperations).toEqual([]);
  });

  it("exits only after the product page was opened", async () => {
    const api = installApi();
    let finishOpening!: () => void;
    window.__PAIRSWEEP__!.openUrl = (url) => {
      api.opened.push(url);
      return new Promise<void>((resolve) => (finishOpening = resolve));
    };
    renderFrame("home");
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByText("Are you sure you want to exit Quenterby Pairsweep?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Yes, Exit" }));
    expect(api.opened).toEqual([pageSettings.productPageUrl]);
    expect(api.calls.map((call) => call.command)).not.toContain("exit_app");
    await act(async () => finishOpening());
    expect(api.calls.map((call) => call.command)).toContain("exit_app");
  });

  it("still exits when the product page cannot be opened", async () => {
    const api = installApi();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    window.__PAIRSWEEP__!.openUrl = async () => {
      throw "no browser";
    };
    renderFrame("home");
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await userEvent.click(screen.getByRole("button", { name: "Yes, Exit" }));
    await vi.waitFor(() => expect(api.calls.map((call) => call.command)).toContain("exit_app"), patience);
    errors.mockRestore();
  });

  it("closes the close dialog with No, Stay and never with the backdrop", async () => {
    installApi();
    renderFrame("home");
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    const dialog = screen.getByRole("alertdialog");
    await userEvent.click(dialog.parentElement!);
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "No, Stay" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("keeps the guide's tab after closing and screen changes", async () => {
    installApi();
    const { rerender } = renderFrame("home");
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    await userEvent.click(screen.getByRole("tab", { name: "Cleaning" }));
    await userEvent.click(screen.getByRole("button", { name: "Got it" }));
    rerender(
      <ThemeProvider>
        <AppFrame currentScreen="auth" navigate={vi.fn()} onLogout={vi.fn()} isProcessing={false}>
          <p>signed out</p>
        </AppFrame>
      </ThemeProvider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(screen.getByRole("tab", { name: "Cleaning" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText(/Safe Deletion/)).toBeInTheDocument();
  });

  it("shows the About dialog's fixed version, whatever the app info says", async () => {
    installApi();
    renderFrame("home");
    await screen.findByText(/DB VERSION: v1\.0\.0/);
    await userEvent.click(screen.getByRole("button", { name: "Info" }));
    const about = screen.getByRole("dialog", { name: `About ${pageSettings.makerName}` });
    expect(within(about).getByText("Version 1.1.0")).toBeInTheDocument();
    await userEvent.click(within(about).getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
