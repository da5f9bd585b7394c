import {
  Activity,
  BookOpen,
  Cpu,
  Database,
  FolderSearch,
  Globe,
  House,
  Info,
  CircleHelp,
  ListFilter,
  LogOut,
  Minus,
  Moon,
  Square,
  Sun,
  X,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import type { ScreenId } from "../app/session";
import { errorText, openInBrowser, runWindowOperation } from "../shared/bridge";
import { pageSettings } from "../shared/settings";
import { AboutDialog } from "./AboutDialog";
import { CloseDialog } from "./CloseDialog";
import { exitApplication } from "./exit";
import { initialFooter, requestFooter, statusTone, type FooterRecord, type StatusTone } from "./footer";
import { useTheme } from "./theme";
import { startsDrag, startsWindowGesture } from "./titleBar";
import { UserGuideDialog } from "./UserGuideDialog";

export interface AppFrameProps {
  currentScreen: ScreenId;
  navigate: (screen: ScreenId) => void;
  onLogout: () => void;
  isProcessing: boolean;
  children: ReactNode;
}

const sideBarScreens: { screen: ScreenId; label: string; Icon: LucideIcon }[] = [
  { screen: "home", label: "Home", Icon: House },
  { screen: "scan", label: "Folders", Icon: FolderSearch },
  { screen: "results", label: "Results", Icon: ListFilter },
];

/** The window's whole outline: title bar, side bar, the screen, the footer and the frame's dialogs. */
export function AppFrame({ currentScreen, navigate, onLogout, isProcessing, children }: AppFrameProps) {
  const [footer, setFooter] = useState<FooterRecord>(initialFooter);
  const [isCloseOpen, setCloseOpen] = useState(false);
  const [isAboutOpen, setAboutOpen] = useState(false);
  const [isGuideOpen, setGuideOpen] = useState(false);
  const signedIn = currentScreen !== "auth";

  // Once per page load: the frame outlives every screen and logout.
  useEffect(() => requestFooter((change) => setFooter((held) => ({ ...held, ...change }))), []);

  return (
    <>
      <div className="animate-enter flex h-screen w-screen flex-col overflow-hidden rounded-lg bg-white dark:bg-[#0f172a]">
        <TitleBar onInfo={() => setAboutOpen(true)} onHelp={() => setGuideOpen(true)} onClose={() => setCloseOpen(true)} />
        <div className="flex min-h-0 flex-1">
          {signedIn && (
            <SideBar currentScreen={currentScreen} navigate={navigate} onLogout={onLogout} isProcessing={isProcessing} />
          )}
          <div className="flex min-w-0 flex-1 flex-col">
            <main className="relative min-h-0 flex-1 overflow-hidden bg-slate-50/60 p-6 dark:bg-[#0b1222]">
              {signedIn && <Watermark />}
              <div className="relative z-10 h-full">{children}</div>
            </main>
            <Footer footer={footer} />
          </div>
        </div>
      </div>
      <CloseDialog isOpen={isCloseOpen} onStay={() => setCloseOpen(false)} onExit={() => void exitApplication()} />
      <AboutDialog isOpen={isAboutOpen} onClose={() => setAboutOpen(false)} />
      <UserGuideDialog isOpen={isGuideOpen} onClose={() => setGuideOpen(false)} />
    </>
  );
}

function TitleBar({ onInfo, onHelp, onClose }: { onInfo: () => void; onHelp: () => void; onClose: () => void }) {
  const { isDarkMode, toggleDarkMode } = useTheme();

  function onMouseDown(event: MouseEvent) {
    if (startsDrag(event)) runWindowOperation("startDragging");
  }
  function onDoubleClick(event: MouseEvent) {
    if (startsWindowGesture(event.target)) runWindowOperation("toggleMaximize");
  }
  function openGuidePage() {
    openInBrowser(pageSettings.guidePageUrl).catch((error: unknown) =>
      console.error("Failed to open the guide page:", errorText(error)),
    );
  }

  return (
    <header
      data-testid="title-bar"
      onMouseDown={onMouseDown}
      onDoubleClick={onDoubleClick}
      className="flex h-16 shrink-0 items-center justify-between bg-[#004a87] pl-4 text-white select-none dark:bg-[#002d52]"
    >
      <div className="flex items-center gap-3">
        <img src="/logo.png" alt="" width={40} height={40} className="h-10 w-10 rounded-lg" draggable={false} />
        <div className="leading-tight">
          <h1 className="text-[15px] font-semibold tracking-wide">Quenterby Pairsweep Tool</h1>
          <p className="text-[10px] font-medium tracking-[0.14em] text-white/70 uppercase">
            Smart, Fast &amp; Secure Duplicate File Finder
          </p>
        </div>
      </div>
      <div className="flex h-full flex-col items-end">
        <div className="flex h-8 items-stretch">
          <TitleTextButton label="Info" Icon={Info} onClick={onInfo} />
          <TitleTextButton label="Help" Icon={CircleHelp} onClick={onHelp} />
          <span aria-hidden className="mx-1.5 my-2 w-px bg-white/25" />
          <TitleIconButton label={isDarkMode ? "Light Mode" : "Dark Mode"} Icon={isDarkMode ? Sun : Moon} onClick={toggleDarkMode} />
          <TitleIconButton label="Minimize" Icon={Minus} onClick={() => runWindowOperation("minimize")} />
          <TitleIconButton label="Maximize" Icon={Square} iconSize={13} onClick={() => runWindowOperation("toggleMaximize")} />
          <TitleIconButton label="Close" Icon={X} onClick={onClose} danger />
        </div>
        <div className="titlebar-no-drag flex flex-1 items-center pr-3">
          <button
            type="button"
            onClick={openGuidePage}
            className="flex items-center gap-1.5 rounded-md px-2 py-1 text-[11px] font-semibold tracking-wide text-white/85 transition-colors hover:bg-white/10 hover:text-white focus-visible:outline-2 focus-visible:outline-white/60"
          >
            <BookOpen size={13} />
            Software Guide
          </button>
        </div>
      </div>
    </header>
  );
}

function TitleTextButton({ label, Icon, onClick }: { label: string; Icon: LucideIcon; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex items-center gap-1.5 px-2.5 text-xs font-medium text-white/85 transition-colors hover:bg-white/10 hover:text-white focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-white/60"
    >
      <Icon size={14} />
      {label}
    </button>
  );
}

function TitleIconButton({
  label,
  Icon,
  onClick,
  iconSize = 15,
  danger = false,
}: {
  label: string;
  Icon: LucideIcon;
  onClick: () => void;
  iconSize?: number;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={`flex w-11 items-center justify-center text-white/85 transition-colors hover:text-white focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-white/60 ${
        danger ? "hover:bg-[#E81123]" : "hover:bg-white/10"
      }`}
    >
      <Icon size={iconSize} />
    </button>
  );
}

function SideBar({ currentScreen, navigate, onLogout, isProcessing }: Omit<AppFrameProps, "children">) {
  return (
    <nav className="flex w-20 shrink-0 flex-col items-center justify-between border-r border-slate-200 bg-white py-5 dark:border-slate-800 dark:bg-[#0f172a]">
      <div className="flex flex-col items-center gap-3">
        {sideBarScreens.map(({ screen, label, Icon }) => {
          const active = screen === currentScreen;
          return (
            <button
              key={screen}
              type="button"
              title={label}
              aria-label={label}
              aria-current={active ? "page" : undefined}
              onClick={() => navigate(screen)}
              className={`flex h-12 w-12 items-center justify-center rounded-xl transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-[#004a87] ${
                active
                  ? "bg-[#004a87] text-white shadow-md shadow-[#004a87]/25 dark:bg-[#002d52]"
                  : "text-slate-500 hover:bg-slate-100 hover:text-[#004a87] dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-sky-300"
              }`}
            >
              <Icon size={22} />
            </button>
          );
        })}
      </div>
      <button
        type="button"
        title={isProcessing ? "Process in progress..." : "Logout"}
        aria-label="Logout"
        disabled={isProcessing}
        onClick={onLogout}
        className="flex h-12 w-12 items-center justify-center rounded-xl text-slate-500 transition-colors hover:bg-red-50 hover:text-red-600 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-red-400 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent disabled:hover:text-slate-500 dark:text-slate-400 dark:hover:bg-red-500/10 dark:hover:text-red-400"
      >
        <LogOut size={22} />
      </button>
    </nav>
  );
}

function Watermark() {
  return (
    <div
      aria-hidden
      className="pointer-events-none absolute right-6 bottom-4 z-0 flex items-center gap-2 opacity-20 dark:opacity-25"
    >
      <img src="/onedrive.svg" alt="" className="h-6" draggable={false} />
      <span className="text-sm font-semibold tracking-wide text-slate-600 dark:text-slate-300">OneDrive Ecosystem</span>
    </div>
  );
}

const toneColours: Record<StatusTone, string> = {
  good: "text-emerald-600 dark:text-emerald-400",
  degraded: "text-yellow-500 dark:text-yellow-400",
  bad: "text-red-600 dark:text-red-400",
};

const narrowHidden = "hidden shrink-0 min-[900px]:block";

function Footer({ footer }: { footer: FooterRecord }) {
  const tone = toneColours[statusTone(footer.status)];
  return (
    <footer
      data-testid="footer"
      className="flex h-6 shrink-0 items-center justify-between gap-3 border-t border-slate-200 bg-white px-4 text-[10px] font-bold whitespace-nowrap text-slate-500 min-[900px]:tracking-wide dark:border-slate-800 dark:bg-[#0f172a] dark:text-slate-400"
    >
      {/* One line at every window size: a narrow window drops the entries' icons and spacing, and a long region name gives way. */}
      <div className="flex min-w-0 items-center divide-x divide-slate-200 dark:divide-slate-700">
        <span className="flex items-center gap-1.5 pr-2 min-[900px]:pr-3">
          <Activity size={11} className={`animate-pulse ${tone}`} />
          SYSTEM STATUS: <span className={tone}>{footer.status}</span>
        </span>
        <span className="flex min-w-0 items-center gap-1.5 px-2 min-[900px]:px-3">
          <Globe size={11} className={narrowHidden} />
          <span className="truncate">REGION: {footer.region}</span>
        </span>
        <span className="flex items-center gap-1.5 pl-2 min-[900px]:pl-3">
          <Database size={11} className={narrowHidden} />
          DB VERSION: {footer.dbVersion}
        </span>
      </div>
      <div className="flex shrink-0 items-center divide-x divide-slate-200 dark:divide-slate-700">
        <span className="flex items-center gap-1.5 pr-2 text-[#004a87] uppercase min-[900px]:pr-3 dark:text-sky-400">
          <Cpu size={11} className={narrowHidden} />
          Engine: {footer.engine}
        </span>
        <span className="pl-2 min-[900px]:pl-3">{pageSettings.companyName}</span>
      </div>
    </footer>
  );
}
