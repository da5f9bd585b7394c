// What the home screen derives from the drive info, and how it reads a failure.

import sharedConstants from "@shared/shared_constants.json";
import type { DriveInfo, UserInfo } from "../shared/records";

const bytesPerGb = 1024 ** 3;

export interface ChartSlice {
  name: "Used Space" | "Available";
  value: number;
  colour: string;
}

export const usedColour = "#005a9e";
export const availableColour = "#00bcf2";

/** Used and remaining space in GB, unrounded, in the donut's order. */
export function chartSlices(drive: Pick<DriveInfo, "used" | "remaining">): ChartSlice[] {
  return [
    { name: "Used Space", value: drive.used / bytesPerGb, colour: usedColour },
    { name: "Available", value: drive.remaining / bytesPerGb, colour: availableColour },
  ];
}

/** Whole percent of the quota in use, halves up; 0 without a quota. It may pass 100. */
export function percentUsed(drive: Pick<DriveInfo, "used" | "total">): number {
  return drive.total > 0 ? Math.round((drive.used / drive.total) * 100) : 0;
}

/** A tooltip's figure: always two decimals and " GB". */
export function gbText(gb: number): string {
  return `${gb.toFixed(2)} GB`;
}

/** The time of the last drawing, as the user's locale writes it. */
export function syncTime(now: Date): string {
  return now.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

/** The account answered without a name or an address: the sign-in no longer reaches the user. */
export function isPlaceholderUser(user: UserInfo): boolean {
  return user.email === sharedConstants.placeholderEmail || user.display_name === "Unknown";
}

export function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error && failure.message) return failure.message;
  return "Failed to fetch drive info";
}

export function meansExpiredSession(message: string): boolean {
  const lower = message.toLowerCase();
  return ["unauthorized", "expired", "401"].some((word) => lower.includes(word));
}
