import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakePageApi, removeFakePageApi } from "../testing/fakePageApi";
import { patience } from "../testing/patience";
import { initialFooter, requestFooter, statusTone, type FooterRecord } from "./footer";

afterEach(() => {
  removeFakePageApi();
  vi.restoreAllMocks();
});

async function footerAfterRequests(): Promise<FooterRecord> {
  let footer = initialFooter;
  requestFooter((change) => (footer = { ...footer, ...change }));
  await vi.waitFor(() => expect(footer.region).not.toBe("Connecting..."), patience);
  return footer;
}

describe("footer requests", () => {
  it("take status, version and engine from the app info and the region text", async () => {
    installFakePageApi({
      get_app_info: () => ({ version: "v1.0.0", engine: "Tideline", status: "DEGRADED" }),
      get_region: () => "Norway",
    });
    expect(await footerAfterRequests()).toEqual({ status: "DEGRADED", region: "Norway", dbVersion: "v1.0.0", engine: "Tideline" });
  });

  it("keep the fixed values when both fail, with the region read as Global", async () => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    installFakePageApi({
      get_app_info: () => {
        throw "no info";
      },
      get_region: () => {
        throw "offline";
      },
    });
    expect(await footerAfterRequests()).toEqual({ ...initialFooter, region: "Global" });
    expect(console).toHaveBeenCalledWith("Failed to fetch app info:", "no info");
    expect(console).toHaveBeenCalledWith("Failed to fetch region:", "offline");
  });
});

describe("statusTone", () => {
  it.each([
    ["OPTIMAL", "good"],
    ["DEGRADED", "degraded"],
    ["DOWN", "bad"],
    ["optimal", "bad"],
  ])("%s is %s", (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });
});
