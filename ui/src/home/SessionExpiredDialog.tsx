import { LogOut, TriangleAlert } from "lucide-react";
import { primaryButton } from "../shared/styles";

/** Covers the home screen until the user logs out; nothing else closes it. */
export function SessionExpiredDialog({ onLogout }: { onLogout: () => void }) {
  return (
    // Reaches over the content area's margin, so the whole screen area is covered and the frame stays usable.
    <div className="absolute -inset-6 z-40 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="session-expired-title"
        className="animate-enter w-[400px] rounded-2xl border border-slate-200 bg-white p-7 text-center shadow-2xl dark:border-slate-700 dark:bg-[#0f172a]"
      >
        <div className="mx-auto mb-4 flex h-14 w-14 items-center justify-center rounded-full bg-amber-50 text-amber-500 dark:bg-amber-500/10 dark:text-amber-400">
          <TriangleAlert size={28} />
        </div>
        <h2 id="session-expired-title" className="text-lg font-semibold text-slate-800 dark:text-slate-100">
          Session Expired
        </h2>
        <p className="mt-2 text-sm leading-relaxed text-slate-500 dark:text-slate-400">
          Your Microsoft account session has expired. Please re-authenticate to continue.
        </p>
        <button
          type="button"
          onClick={onLogout}
          className={`${primaryButton} mt-6 flex w-full items-center justify-center gap-2 px-5 py-3`}
        >
          <LogOut size={16} />
          Logout &amp; Re-authenticate
        </button>
      </div>
    </div>
  );
}
