import type { PageApi } from "../shared/bridge";

/**
 * Asks for the hand-over to "main" 3000 ms after the splash page has loaded.
 * The native side then closes the splash window; when the call fails nothing
 * reports it and the splash stays.
 */
export function scheduleHandOver(api: Pick<PageApi, "invoke">): void {
  const invoke = api.invoke;
  setTimeout(() => {
    invoke("complete_splash").catch(() => {});
  }, 3000);
}
