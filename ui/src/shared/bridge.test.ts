import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, type PageApi } from "./bridge";

function installApi(invokeImpl: PageApi["invoke"]) {
  const api: Pick<PageApi, "invoke" | "listen"> = { invoke: vi.fn(invokeImpl), listen: vi.fn(() => () => {}) };
  vi.stubGlobal("window", { __PAIRSWEEP__: api });
  return api;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  it("passes the command and its arguments through and resolves with the result", async () => {
    const api = installApi(async () => ({ version: "v1.0.0", engine: "Varlo", status: "OPTIMAL" }));

    await expect(invoke("get_app_info")).resolves.toEqual({ version: "v1.0.0", engine: "Varlo", status: "OPTIMAL" });
    await invoke("quick_scan", { token: "t", folderIds: ["a"] });

    expect(api.invoke).toHaveBeenNthCalledWith(1, "get_app_info", {});
    expect(api.invoke).toHaveBeenNthCalledWith(2, "quick_scan", { token: "t", folderIds: ["a"] });
  });

  it.each([
    ["a message string", "Unauthorized", "Unauthorized"],
    ["an Error", new Error("command nope not found"), "command nope not found"],
    ["any other value", 42, "42"],
  ])("rejects with the error text when the native side rejects with %s", async (_shape, rejection, text) => {
    installApi(() => Promise.reject(rejection));
    await expect(invoke("get_drive_info", { token: "t" })).rejects.toBe(text);
  });

  it("rejects with the error text when the page API throws instead of rejecting", async () => {
    installApi(() => {
      throw new TypeError("invalid args");
    });
    await expect(invoke("list_folders")).rejects.toBe("invalid args");
  });

  it("rejects, naming the command, when the page has no page API", async () => {
    vi.stubGlobal("window", {});
    await expect(invoke("get_app_info")).rejects.toBe("The page API is not available (command get_app_info)");
  });
});
