import { useId, type ReactNode } from "react";
import { CloseCross } from "./CloseCross";

export interface DialogFrameProps {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  icon?: ReactNode;
  children: ReactNode;
}

/**
 * The page's one dialog frame: a light backdrop and a centred box with a header
 * and a body. Only the header's cross closes it; the backdrop ignores clicks.
 */
export function DialogFrame({ isOpen, onClose, title, icon, children }: DialogFrameProps) {
  const titleId = useId();
  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-[#0f172a]/10 p-4 backdrop-blur-[1px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="animate-enter w-full max-w-md overflow-hidden rounded-xl border border-slate-200 bg-white shadow-2xl dark:border-slate-700 dark:bg-[#0f172a]"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="titlebar-no-drag flex h-14 items-center justify-between border-b border-slate-100 px-5 dark:border-slate-800">
          <div className="flex items-center gap-2.5 text-[#004a87] dark:text-sky-300">
            {icon}
            <h2 id={titleId} className="text-base font-semibold text-slate-800 dark:text-slate-100">
              {title}
            </h2>
          </div>
          <CloseCross onClose={onClose} />
        </div>
        <div className="p-6">{children}</div>
      </div>
    </div>
  );
}
