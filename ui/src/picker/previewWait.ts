// How long a click in the picker holds back the preview that opens beside the
// items: opening it moves them, so a second click would land elsewhere.

/** GTK's default, for a page that is given no usable double-click time. */
const defaultDoubleClickTime = 400;
/** The second click reaches the page a little after the desktop saw it. */
const margin = 100;
/** The longest delay a timer keeps; a longer one fires at once. */
const longestTimerDelay = 2 ** 31 - 1;

/**
 * The wait after a click before its preview opens: the desktop's double-click
 * time in ms, or GTK's default where that is no whole number of ms a timer
 * can wait, plus a margin.
 */
export function previewWait(doubleClickTime: unknown): number {
  const usable =
    typeof doubleClickTime === "number" && Number.isInteger(doubleClickTime) && doubleClickTime >= 0 && doubleClickTime <= longestTimerDelay - margin;
  return (usable ? doubleClickTime : defaultDoubleClickTime) + margin;
}
