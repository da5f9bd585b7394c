import { LogOut } from "lucide-react";

export interface CloseDialogProps {
  isOpen: boolean;
  onStay: () => void;
  onExit: () => void;
}

/** Asks before the application ends; the backdrop ignores clicks. */
export function CloseDialog({ isOpen, onStay, onExit }: CloseDialogProps) {
  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="close-dialog-title"
        aria-describedby="close-dialog-text"
        className="animate-enter w-[340px] rounded-2xl border border-slate-200 bg-white p-6 text-center shadow-2xl dark:border-slate-700 dark:bg-[#0f172a]"
      >
        <div className="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-red-50 text-red-600 dark:bg-red-500/10 dark:text-red-400">
          <LogOut size={22} />
        </div>
        <h2 id="close-dialog-title" className="text-lg font-semibold text-slate-800 dark:text-slate-100">
          Close Application?
        </h2>
        <p id="close-dialog-text" className="mt-2 text-sm text-slate-500 dark:text-slate-400">
          Are you sure you want to exit Quenterby Pairsweep?
        </p>
        <div className="mt-6 flex gap-3">
          <button
            type="button"
            onClick={onStay}
            className="flex-1 rounded-lg bg-slate-100 px-4 py-2.5 text-sm font-semibold text-slate-700 transition-colors hover:bg-slate-200 focus-visible:outline-2 focus-visible:outline-slate-400 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700"
          >
            No, Stay
          </button>
          <button
            type="button"
            onClick={onExit}
            className="flex-1 rounded-lg bg-red-600 px-4 py-2.5 text-sm font-semibold text-white shadow-sm transition-colors hover:bg-red-700 focus-visible:outline-2 focus-visible:outline-red-400"
          >
            Yes, Exit
          </button>
        </div>
      </div>
    </div>
  );
}
