/**
 * Hands on only the latest value pushed within one animation frame, so a burst
 * of events costs one render rather than one each.
 */
export function latestPerFrame<T>(handler: (value: T) => void): { push: (value: T) => void; cancel: () => void } {
  let frame: number | null = null;
  let latest: T;
  return {
    push(value) {
      latest = value;
      frame ??= requestAnimationFrame(() => {
        frame = null;
        handler(latest);
      });
    },
    cancel() {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
    },
  };
}
