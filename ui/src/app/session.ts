// The signed-in session: read once before the first screen, stored through the
// native session commands (tokens protected by the desktop's secret store),
// and refreshed every 50 minutes.

import { errorText, invoke } from "../shared/bridge";
import type { AccountType, StoredSession, TokenResponse } from "../shared/records";

export type ScreenId = "auth" | "home" | "scan" | "results";

export interface Session {
  token: string | null;
  refreshToken: string | null;
  accountType: AccountType;
}

export const refreshPeriodMs = 3_000_000;

const nothingStored: StoredSession = { accessToken: null, refreshToken: null, accountType: null };

/** The stored session; nothing when the store cannot be read, so the user signs in again. */
export async function loadStoredSession(): Promise<StoredSession> {
  try {
    return await invoke<StoredSession>("load_session");
  } catch (error) {
    console.error("Failed to load the session:", error);
    return nothingStored;
  }
}

export function sessionFromStore(stored: StoredSession): Session {
  return {
    token: stored.accessToken || null,
    refreshToken: stored.refreshToken || null,
    accountType: stored.accountType === "business" ? "business" : "personal",
  };
}

export function firstScreen(session: Session): ScreenId {
  return session.token ? "home" : "auth";
}

// Session commands run as separate native tasks, which need not end in the
// order they began: a sign-in's save must never land after the logout's clear.
let storeQueue: Promise<unknown> = Promise.resolve();

function queued(command: string, args: Record<string, unknown> = {}): Promise<void> {
  const run = storeQueue.then(() => invoke(command, args));
  storeQueue = run.catch(() => {});
  return run.then(
    (kept) => {
      if (kept === false) console.error("The session could not be kept protected; it lasts until the program ends.");
    },
    (error: unknown) => console.error(`Failed to ${command.replace("_", " ")}:`, errorText(error)),
  );
}

/** Stores the given keys; absent ones keep their stored values. */
export function storeSession(values: { accessToken?: string; refreshToken?: string; accountType?: AccountType }): Promise<void> {
  return queued("save_session", values);
}

export function clearStoredSession(): Promise<void> {
  return queued("clear_session");
}

export interface RefreshedTokens {
  token: string;
  /** Null when the answer brought none: the old one stays. */
  refreshToken: string | null;
}

/**
 * One tick of the refresh timer. Uses the stored refresh token when the page
 * holds none. Stores and answers the new tokens only while `isCurrent()`
 * holds, so a refresh that ends after a logout changes nothing.
 */
export async function refreshSession(
  current: Pick<Session, "refreshToken" | "accountType">,
  isCurrent: () => boolean,
): Promise<RefreshedTokens | null> {
  const refreshToken = current.refreshToken ?? (await loadStoredSession()).refreshToken;
  if (!refreshToken) return null;
  console.log("Attempting to refresh access token...");
  let answer: TokenResponse;
  try {
    answer = await invoke<TokenResponse>("refresh_token", { refreshToken, accountType: current.accountType });
  } catch (error) {
    console.error("Token refresh failed:", error);
    return null;
  }
  if (!answer.access_token || !isCurrent()) return null;
  const refreshed: RefreshedTokens = { token: answer.access_token, refreshToken: answer.refresh_token || null };
  void storeSession({
    accessToken: refreshed.token,
    ...(refreshed.refreshToken ? { refreshToken: refreshed.refreshToken } : {}),
  });
  console.log("Token refreshed successfully.");
  return refreshed;
}
