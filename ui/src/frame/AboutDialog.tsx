import { CloseCross } from "../dialogs/CloseCross";
import type { ReactNode } from "react";
import { pageSettings } from "../shared/settings";
import { primaryButton } from "../shared/styles";

export interface AboutDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

/** The maker and the product; fixed content, the version included. */
export function AboutDialog({ isOpen, onClose }: AboutDialogProps) {
  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="about-title"
        className="animate-enter flex max-h-[90vh] w-full max-w-2xl flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-2xl dark:border-slate-700 dark:bg-[#0f172a]"
      >
        <div className="titlebar-no-drag flex items-start justify-between border-b border-slate-100 px-6 py-4 dark:border-slate-800">
          <div>
            <h2 id="about-title" className="text-lg font-semibold text-slate-800 dark:text-slate-100">
              About {pageSettings.makerName}
            </h2>
            <p className="text-xs text-slate-500 dark:text-slate-400">Company &amp; product information</p>
          </div>
          <CloseCross onClose={onClose} />
        </div>
        <div className="custom-scrollbar flex-1 space-y-6 overflow-y-auto px-6 py-5 text-sm text-slate-600 dark:text-slate-300">
          <div className="flex items-center gap-4">
            <img src="/logo.png" alt={`${pageSettings.makerName} logo`} className="h-14 w-14 rounded-xl" />
            <div>
              <p className="text-xl font-bold text-slate-800 dark:text-slate-100">{pageSettings.makerName}®</p>
              <p className="text-slate-500 dark:text-slate-400">{pageSettings.makerTagline}</p>
            </div>
          </div>
          <div className="grid grid-cols-2 gap-4">
            <AboutSection heading="Product">
              <p className="font-medium text-slate-800 dark:text-slate-100">Quenterby Pairsweep</p>
              <p>Version 1.1.0</p>
            </AboutSection>
            <AboutSection heading="Support">
              <a href={`mailto:${pageSettings.supportEmail}`} className="text-[#004a87] hover:underline dark:text-sky-400">
                {pageSettings.supportEmail}
              </a>
            </AboutSection>
          </div>
          <div className="grid grid-cols-2 gap-4">
            <AboutSection heading="Blog">
              <ExternalLink href={pageSettings.blogUrl} />
            </AboutSection>
            <AboutSection heading="Website">
              <ExternalLink href={pageSettings.websiteUrl} />
            </AboutSection>
          </div>
          <div className="rounded-xl border border-amber-200 bg-amber-50 p-4 text-xs leading-relaxed text-amber-900 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200">
            <span className="font-bold">Warning:</span> This software is protected by copyright law and international
            treaties. Unauthorised reproduction, distribution or use of this program, or any part of it, may result in
            severe civil and criminal penalties and will be prosecuted to the maximum extent possible under the law.
          </div>
          <p className="text-center text-xs text-slate-400 dark:text-slate-500">{pageSettings.copyright}</p>
        </div>
        <div className="flex justify-end border-t border-slate-100 px-6 py-3 dark:border-slate-800">
          <button
            type="button"
            onClick={onClose}
            className={`${primaryButton} px-6 py-2`}
          >
            OK
          </button>
        </div>
      </div>
    </div>
  );
}

function AboutSection({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <div className="rounded-xl border border-slate-100 bg-slate-50 p-4 dark:border-slate-800 dark:bg-slate-900/60">
      <h3 className="mb-1.5 text-[11px] font-bold tracking-wider text-slate-400 uppercase">{heading}</h3>
      {children}
    </div>
  );
}

function ExternalLink({ href }: { href: string }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" className="break-all text-[#004a87] hover:underline dark:text-sky-400">
      {href}
    </a>
  );
}
