import { X } from "lucide-react";

/** The cross in a dialog's header. */
export function CloseCross({ onClose }: { onClose: () => void }) {
  return (
    <button
      type="button"
      aria-label="Close"
      title="Close"
      onClick={onClose}
      className="rounded-md p-1.5 text-slate-400 transition-colors hover:bg-slate-100 hover:text-slate-700 focus-visible:outline-2 focus-visible:outline-[#004a87] dark:hover:bg-slate-800 dark:hover:text-slate-200"
    >
      <X size={18} />
    </button>
  );
}
