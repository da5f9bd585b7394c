import { Radar, ScanSearch, Zap, type LucideIcon } from "lucide-react";
import { DialogFrame } from "../dialogs/DialogFrame";
import type { ScanMode } from "../shared/records";

export interface ScanModeDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onStartScan: (mode: ScanMode) => void;
}

const modes: { mode: ScanMode; label: string; note: string; Icon: LucideIcon; tone: string }[] = [
  { mode: "quick", label: "Quick Scan", note: "Fastest", Icon: Zap, tone: "bg-amber-50 text-amber-600 dark:bg-amber-500/10 dark:text-amber-400" },
  { mode: "deep", label: "Deep Scan", note: "Thorough", Icon: Radar, tone: "bg-sky-50 text-brand-primary dark:bg-sky-500/10 dark:text-sky-300" },
];

/** Asks for the scan's mode; neither is pre-chosen, and a choice starts the scan at once. */
export function ScanModeDialog({ isOpen, onClose, onStartScan }: ScanModeDialogProps) {
  return (
    <DialogFrame isOpen={isOpen} onClose={onClose} title="Select Scan Mode" icon={<ScanSearch size={18} />}>
      <div className="grid grid-cols-2 gap-4">
        {modes.map(({ mode, label, note, Icon, tone }) => (
          <button
            key={mode}
            type="button"
            onClick={() => onStartScan(mode)}
            className="group flex flex-col items-center gap-3 rounded-2xl border-2 border-slate-100 bg-white px-4 py-6 transition hover:-translate-y-0.5 hover:border-brand-primary hover:shadow-lg focus-visible:border-brand-primary focus-visible:outline-none dark:border-slate-800 dark:bg-slate-900 dark:hover:border-sky-400 dark:focus-visible:border-sky-400"
          >
            <span className={`flex h-14 w-14 items-center justify-center rounded-2xl ${tone}`}>
              <Icon size={28} />
            </span>
            <span className="text-base font-bold text-slate-800 dark:text-slate-100">{label}</span>
            <span className="text-xs font-semibold tracking-wider text-slate-400 uppercase">{note}</span>
          </button>
        ))}
      </div>
      <p className="mt-5 rounded-xl bg-slate-50 px-4 py-3 text-xs leading-relaxed text-slate-500 dark:bg-slate-800/60 dark:text-slate-400">
        Deep Scan is highly accurate but may take significantly longer depending on your storage speed and capacity.
      </p>
    </DialogFrame>
  );
}
