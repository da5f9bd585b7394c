// Size text, file kinds and file icons, shared by the home, picker and results screens.

const sizeUnits = ["B", "KB", "MB", "GB", "TB"] as const;

/** A byte count as people read it: the largest unit of 1024 that fits, two decimals at most. */
export function formatSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  // Counted, not taken from a logarithm, so exact powers of 1024 never fall a unit short.
  let unit = 0;
  while (unit < sizeUnits.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const rounded = Math.round((bytes / 1024 ** unit) * 100) / 100;
  return `${rounded} ${sizeUnits[unit]}`;
}
