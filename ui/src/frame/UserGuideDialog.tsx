import { Briefcase, CircleHelp, Folder, FolderSearch, Info, ListFilter, MousePointer2, Shield, Trash2, User, Zap, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { DialogFrame } from "../dialogs/DialogFrame";
import { primaryButton } from "../shared/styles";

export interface UserGuideDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

type GuideTab = "getting-started" | "auth" | "scanning" | "results";

const tabs: { id: GuideTab; label: string; Icon: LucideIcon }[] = [
  { id: "getting-started", label: "Overview", Icon: Info },
  { id: "auth", label: "Sign In", Icon: Shield },
  { id: "scanning", label: "Scanning", Icon: FolderSearch },
  { id: "results", label: "Cleaning", Icon: Trash2 },
];

/** The in-app guide. The frame keeps it mounted, so the chosen tab outlives closing and logout. */
export function UserGuideDialog({ isOpen, onClose }: UserGuideDialogProps) {
  const [selected, select] = useState<GuideTab>("getting-started");
  return (
    <DialogFrame isOpen={isOpen} onClose={onClose} title="Software User Guide" icon={<CircleHelp size={20} />}>
      <div className="flex h-[480px] flex-col">
        <div role="tablist" className="flex gap-1 rounded-xl bg-slate-100 p-1 dark:bg-slate-800/70">
          {tabs.map(({ id, label, Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === selected}
              onClick={() => select(id)}
              className={`flex flex-1 items-center justify-center gap-1.5 whitespace-nowrap rounded-lg px-1.5 py-2 text-xs font-semibold transition-colors focus-visible:outline-2 focus-visible:outline-[#004a87] ${
                id === selected
                  ? "bg-white text-[#004a87] shadow-sm dark:bg-[#0f172a] dark:text-sky-300"
                  : "text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100"
              }`}
            >
              <Icon size={14} />
              {label}
            </button>
          ))}
        </div>
        <div role="tabpanel" className="custom-scrollbar mt-5 min-h-0 flex-1 overflow-y-auto pr-1 text-sm text-slate-600 dark:text-slate-300">
          {tabContent[selected]}
        </div>
        <button
          type="button"
          onClick={onClose}
          className={`${primaryButton} mt-4 w-full py-2.5`}
        >
          Got it
        </button>
      </div>
    </DialogFrame>
  );
}

function Step({ number, title, Icon, children }: { number: number; title: string; Icon: LucideIcon; children: ReactNode }) {
  return (
    <li className="flex gap-3">
      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-[#004a87] text-xs font-bold text-white dark:bg-sky-600">
        {number}
      </span>
      <div>
        <p className="flex items-center gap-1.5 font-semibold text-slate-800 dark:text-slate-100">
          <Icon size={14} className="text-[#004a87] dark:text-sky-400" />
          {title}
        </p>
        <p className="mt-0.5 text-slate-500 dark:text-slate-400">{children}</p>
      </div>
    </li>
  );
}

function Feature({ title, Icon, children }: { title: string; Icon: LucideIcon; children: ReactNode }) {
  return (
    <div className="flex gap-3">
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-sky-50 text-[#004a87] dark:bg-sky-500/10 dark:text-sky-300">
        <Icon size={18} />
      </span>
      <div>
        <p className="font-semibold text-slate-800 dark:text-slate-100">{title}</p>
        <p className="mt-0.5 text-slate-500 dark:text-slate-400">{children}</p>
      </div>
    </div>
  );
}

function AccountBox({ title, Icon, children }: { title: string; Icon: LucideIcon; children: ReactNode }) {
  return (
    <div className="rounded-xl border border-slate-200 p-4 dark:border-slate-700">
      <p className="flex items-center gap-2 font-semibold text-slate-800 dark:text-slate-100">
        <Icon size={16} className="text-[#004a87] dark:text-sky-400" />
        {title}
      </p>
      <p className="mt-1.5 text-xs text-slate-500 dark:text-slate-400">{children}</p>
    </div>
  );
}

function Bullet({ colour, children }: { colour: "blue" | "red"; children: ReactNode }) {
  return (
    <li className="flex gap-2.5">
      <span className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${colour === "blue" ? "bg-[#004a87] dark:bg-sky-400" : "bg-red-500"}`} />
      <span>{children}</span>
    </li>
  );
}

const tabContent: Record<GuideTab, ReactNode> = {
  "getting-started": (
    <div className="space-y-5">
      <div>
        <h3 className="flex items-center gap-2 text-base font-semibold text-slate-800 dark:text-slate-100">
          <Zap size={18} className="text-amber-500" />
          Welcome to Sweepwell
        </h3>
        <p className="mt-1.5 leading-relaxed">
          Efficiently find and remove duplicate files across your entire OneDrive ecosystem. Reclaim valuable storage
          space and keep your cloud organized.
        </p>
      </div>
      <ol className="space-y-4">
        <Step number={1} title="Authenticate" Icon={User}>
          Sign in with your Personal or Business Microsoft account.
        </Step>
        <Step number={2} title="Scan Folders" Icon={Folder}>
          Select specific directories or your entire drive to analyze.
        </Step>
        <Step number={3} title="Review & Clean" Icon={Trash2}>
          Preview duplicates and remove them with a single click.
        </Step>
      </ol>
    </div>
  ),
  auth: (
    <div className="space-y-4">
      <div className="grid grid-cols-2 gap-3">
        <AccountBox title="Personal" Icon={User}>
          For Outlook, Hotmail, or Live accounts.
        </AccountBox>
        <AccountBox title="Business" Icon={Briefcase}>
          For Office 365 and Enterprise workspaces.
        </AccountBox>
      </div>
      <p className="flex gap-2 rounded-xl bg-sky-50 p-3 text-xs leading-relaxed text-sky-900 dark:bg-sky-500/10 dark:text-sky-200">
        <Info size={16} className="shrink-0" />
        Authentication happens securely through Microsoft's official OAuth portal. We never see your password.
      </p>
    </div>
  ),
  scanning: (
    <div className="space-y-4">
      <Feature title="Selection Mode" Icon={MousePointer2}>
        Double-click folders to navigate. Click checkboxes to select targets for scanning.
      </Feature>
      <Feature title="Quick Scan" Icon={Zap}>
        Uses file metadata (Name &amp; Size) for lightning-fast analysis. Best for large drives with standard naming
        conventions.
      </Feature>
      <Feature title="Deep Scan" Icon={Shield}>
        Compares actual file content (SHA-256 Hash). 100% accurate, even if files have different names.
      </Feature>
      <img src="/bg.png" alt="" className="mx-auto w-80 opacity-40 grayscale" draggable={false} />
    </div>
  ),
  results: (
    <div className="space-y-6">
      <ul className="space-y-3">
        <Bullet colour="blue">Auto-Selection: We smartly pre-select duplicates while keeping originals safe.</Bullet>
        <Bullet colour="blue">File Preview: Click any result to see image, video, or document previews.</Bullet>
        <Bullet colour="red">Safe Deletion: Move to Recycle Bin or Permanent Delete according to your needs.</Bullet>
      </ul>
      <ListFilter aria-hidden size={96} className="mx-auto text-slate-200 dark:text-slate-800" />
    </div>
  ),
};
