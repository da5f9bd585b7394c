// Which presses on the title bar move or maximize the window.

/** Buttons, links and anything marked `titlebar-no-drag` keep their own clicks. */
export function startsWindowGesture(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest("button, a, .titlebar-no-drag") === null;
}

/**
 * A drag starts on a press of the primary button alone. The second press of a
 * double-click starts none, so the double-click reaches the page and maximizes.
 */
export function startsDrag(event: { buttons: number; detail: number; target: EventTarget | null }): boolean {
  return event.buttons === 1 && event.detail < 2 && startsWindowGesture(event.target);
}
