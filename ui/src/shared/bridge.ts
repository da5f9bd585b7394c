// The page side of the native bridge. The native side installs
// `window.__PAIRSWEEP__` in every page of the application's origin before the
// page's own scripts run; pages reach commands and events only through it.

/** The global page API. Its functions do not use `this`, so they may be taken off the object. */
export interface PageApi {
  /**
   * Runs the named command with JSON arguments (`{}` when omitted). Resolves with
   * the command's JSON result; rejects with its error message, a string or an
   * Error whose message is that text.
   */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls `handler` with each native event of that name until the returned function is called. */
  listen(event: string, handler: (message: NativeEvent) => void): () => void;
  /** Sends an event to every page. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Opens an http(s), mailto or tel address in the system's handler. */
  openUrl(url: string): Promise<void>;
  /** The desktop's double-click time in ms: two clicks at most this far apart make a double-click. */
  readonly doubleClickTime: number;
  /** Operations on the calling window. */
  window: { minimize(): Promise<void>; toggleMaximize(): Promise<void>; startDragging(): Promise<void> };
}

/** A native event as listeners receive it. */
export interface NativeEvent {
  event: string;
  payload: unknown;
}

declare global {
  interface Window {
    __PAIRSWEEP__?: PageApi;
  }
}

/** The text that a failed command shows the user, whatever shape the rejection took. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Invokes a command through the page API. Rejects with the error text alone, so
 * screens can show it as it is.
 */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  // Read at call time: tests and previews install the API after this module loads.
  const api = globalThis.window?.__PAIRSWEEP__;
  if (!api) throw `The page API is not available (command ${command})`;
  try {
    return (await api.invoke(command, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

/**
 * Calls `handler` with the payload of each native event of that name. Returns
 * the function that stops listening; without a page API nothing is heard.
 */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  const api = globalThis.window?.__PAIRSWEEP__;
  if (!api) return () => {};
  return api.listen(event, (message) => handler(message.payload as T));
}

/** The desktop's double-click time in ms, as the page API gives it; undefined without a page API. */
export function desktopDoubleClickTime(): unknown {
  return globalThis.window?.__PAIRSWEEP__?.doubleClickTime;
}

/** Opens an address in the system browser; rejects with the error text alone. */
export async function openInBrowser(url: string): Promise<void> {
  const api = globalThis.window?.__PAIRSWEEP__;
  if (!api) throw "The page API is not available (openUrl)";
  try {
    await api.openUrl(url);
  } catch (error) {
    throw errorText(error);
  }
}

/** The operations the page may run on its own window. */
export type WindowOperation = keyof PageApi["window"];

/** Runs an operation on the page's own window; a failure goes to the console only. */
export function runWindowOperation(operation: WindowOperation): void {
  const api = globalThis.window?.__PAIRSWEEP__;
  api?.window[operation]().catch((error: unknown) => console.error(`Window operation ${operation} failed:`, errorText(error)));
}
