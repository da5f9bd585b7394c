// Class lists that several screens share, so one look stays one look.

/** The brand's filled button; callers add size and spacing. */
export const primaryButton =
  "rounded-lg bg-[#004a87] text-sm font-semibold text-white shadow-sm transition-colors hover:bg-[#003a6b] " +
  "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-[#004a87] " +
  "dark:bg-sky-700 dark:hover:bg-sky-600 disabled:cursor-not-allowed disabled:opacity-50";
