// The footer's figures: fixed values until get_app_info and get_region answer.

import { errorText, invoke } from "../shared/bridge";
import type { AppInfo } from "../shared/records";

export interface FooterRecord {
  status: string;
  region: string;
  dbVersion: string;
  engine: string;
}

export const initialFooter: FooterRecord = {
  status: "OPTIMAL",
  region: "Connecting...",
  dbVersion: "v2.0.1",
  engine: "Varlo",
};

export type StatusTone = "good" | "degraded" | "bad";

export function statusTone(status: string): StatusTone {
  if (status === "OPTIMAL") return "good";
  if (status === "DEGRADED") return "degraded";
  return "bad";
}

/**
 * Starts both footer requests at once; each answer replaces only its own keys.
 * Failures go to the console; a failed region reads "Global".
 */
export function requestFooter(update: (change: Partial<FooterRecord>) => void): void {
  invoke<AppInfo>("get_app_info").then(
    (info) => update({ status: info.status, dbVersion: info.version, engine: info.engine }),
    (error: unknown) => console.error("Failed to fetch app info:", errorText(error)),
  );
  invoke<string>("get_region").then(
    (region) => update({ region }),
    (error: unknown) => {
      console.error("Failed to fetch region:", errorText(error));
      update({ region: "Global" });
    },
  );
}
