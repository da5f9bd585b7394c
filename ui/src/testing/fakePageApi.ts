// A stand-in for the native page API in page tests: commands answered by the
// test's handlers, events raised by the test, every call recorded.

import { vi } from "vitest";
import type { NativeEvent, PageApi } from "../shared/bridge";

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakePageApi {
  /** Every command call, in order. */
  calls: { command: string; args: Record<string, unknown> }[];
  /** Addresses opened in the "system browser". */
  opened: string[];
  windowOperations: string[];
  /** Sets how a command answers: a value, or a throw/rejection for a failure. */
  answer(command: string, handler: Handler): void;
  /** Delivers a native event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
}

/**
 * Installs the fake as `window.__PAIRSWEEP__`; commands without a handler reject like the native side.
 * `doubleClickTime` is the desktop's, GTK's default unless given.
 */
export function installFakePageApi(handlers: Record<string, Handler> = {}, { doubleClickTime = 400 } = {}): FakePageApi {
  const answers = new Map(Object.entries(handlers));
  const listeners = new Map<string, Set<(message: NativeEvent) => void>>();
  const fake: FakePageApi = {
    calls: [],
    opened: [],
    windowOperations: [],
    answer: (command, handler) => answers.set(command, handler),
    emit: (event, payload) => listeners.get(event)?.forEach((listener) => listener({ event, payload })),
    listeners: (event) => listeners.get(event)?.size ?? 0,
  };
  const windowOperation = (name: string) => async () => {
    fake.windowOperations.push(name);
  };
  const api: PageApi = {
    invoke: async (command, args = {}) => {
      fake.calls.push({ command, args });
      const handler = answers.get(command);
      if (!handler) throw `command ${command} not found`;
      return handler(args);
    },
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    emit: async () => {},
    doubleClickTime,
    openUrl: async (url) => {
      fake.opened.push(url);
    },
    window: {
      minimize: windowOperation("minimize"),
      toggleMaximize: windowOperation("toggleMaximize"),
      startDragging: windowOperation("startDragging"),
    },
  };
  if (typeof window === "undefined") vi.stubGlobal("window", { __PAIRSWEEP__: api });
  else window.__PAIRSWEEP__ = api;
  return fake;
}

export function removeFakePageApi(): void {
  if (typeof window !== "undefined") delete window.__PAIRSWEEP__;
  vi.unstubAllGlobals();
}
