import { Loader2, XCircle } from "lucide-react";
import type { ScanMode, ScanProgress } from "../shared/records";
import { progressView } from "./selection";

interface ScanOverlayProps {
  activeScanMode: ScanMode;
  scanProgress: ScanProgress | null;
  isCancelling: boolean;
  onCancelScan: () => void;
}

/** Covers the picker while a scan runs: its mode, the latest payload, and the cancel button. */
export function ScanOverlay({ activeScanMode, scanProgress, isCancelling, onCancelScan }: ScanOverlayProps) {
  const view = scanProgress && progressView(scanProgress);
  return (
    <div className="absolute inset-0 z-30 flex items-center justify-center rounded-2xl bg-white/70 backdrop-blur-sm dark:bg-[#0b1222]/75">
      <div role="status" className="animate-enter flex w-full max-w-md flex-col items-center rounded-2xl border border-slate-200 bg-white px-8 py-8 text-center shadow-2xl dark:border-slate-700 dark:bg-[#0f172a]">
        <Loader2 size={44} className="animate-spin text-brand-primary dark:text-sky-400" />
        <h2 className="mt-5 text-lg font-bold text-slate-800 dark:text-slate-100">
          {activeScanMode === "deep" ? "Deep Scan in Progress" : "Quick Scan in Progress"}
        </h2>
        {scanProgress ? (
          <>
            <p className="mt-2 min-h-5 text-sm break-words text-slate-500 dark:text-slate-400">{scanProgress.message}</p>
            {view?.percent != null && (
              <div className="mt-5 h-2 w-full overflow-hidden rounded-full bg-slate-100 dark:bg-slate-800">
                <div data-testid="scan-bar" className="h-full rounded-full bg-brand-primary transition-[width] duration-300 ease-out dark:bg-sky-400" style={{ width: `${view.percent}%` }} />
              </div>
            )}
            {view?.counter && <p className="mt-2 font-mono text-xs font-semibold tracking-wider text-slate-500 uppercase dark:text-slate-400">{view.counter}</p>}
          </>
        ) : (
          <div data-testid="scan-sweep" className="relative mt-6 h-2 w-full overflow-hidden rounded-full bg-slate-100 dark:bg-slate-800">
            <div className="animate-sweep absolute inset-y-0 rounded-full bg-brand-primary dark:bg-sky-400" />
          </div>
        )}
        <button
          type="button"
          onClick={onCancelScan}
          disabled={isCancelling}
          className="mt-7 inline-flex items-center gap-2 rounded-xl border border-red-200 bg-red-50 px-5 py-2.5 text-sm font-semibold text-red-600 transition-colors hover:bg-red-100 focus-visible:outline-2 focus-visible:outline-red-400 disabled:cursor-not-allowed disabled:opacity-60 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-400 dark:hover:bg-red-500/20"
        >
          <XCircle size={16} />
          {isCancelling ? "Cancelling..." : "Cancel Scan"}
        </button>
      </div>
    </div>
  );
}
