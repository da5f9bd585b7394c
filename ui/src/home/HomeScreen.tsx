import { Activity, Clock, Database, Globe, LoaderCircle, Mail, ScanSearch, User, type LucideIcon } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Cell, Pie, PieChart, ResponsiveContainer, Tooltip } from "recharts";
import type { ScreenId } from "../app/session";
import { errorText, invoke } from "../shared/bridge";
import { formatSize } from "../shared/files";
import type { AccountType, DriveInfo } from "../shared/records";
import { primaryButton } from "../shared/styles";
import {
  availableColour,
  chartSlices,
  failureMessage,
  gbText,
  isPlaceholderUser,
  meansExpiredSession,
  percentUsed,
  syncTime,
  usedColour,
} from "./dashboard";
import { SessionExpiredDialog } from "./SessionExpiredDialog";

export interface HomeScreenProps {
  navigate: (screen: ScreenId) => void;
  token: string;
  /** Passed along; the home screen does not use it. */
  accountType: AccountType;
  onLogout: () => void;
}

export function HomeScreen({ navigate, token, onLogout }: HomeScreenProps) {
  const [drive, setDrive] = useState<DriveInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [region, setRegion] = useState("Local");
  // Set, never cleared: only logout ends an expired session.
  const [sessionExpired, setSessionExpired] = useState(false);

  // Again with each new token, as the refresh timer hands one over.
  useEffect(() => {
    let shown = true;
    setLoading(true);
    setError(null);
    invoke<DriveInfo>("get_drive_info", { token })
      .then(
        (info) => {
          if (!shown) return;
          setDrive(info);
          if (isPlaceholderUser(info.user)) setSessionExpired(true);
        },
        (failure: unknown) => {
          if (!shown) return;
          const message = failureMessage(failure);
          setError(message);
          if (meansExpiredSession(message)) setSessionExpired(true);
        },
      )
      .finally(() => {
        if (shown) setLoading(false);
      });
    invoke<string>("get_region").then(
      (text) => {
        if (shown) setRegion(text);
      },
      (failure: unknown) => console.error("Failed to fetch region:", errorText(failure)),
    );
    return () => {
      shown = false;
    };
  }, [token]);

  if (loading) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
        <LoaderCircle size={40} className="animate-spin text-[#004a87] dark:text-sky-400" />
        <p className="text-base font-semibold text-slate-700 dark:text-slate-200">Loading OneDrive Info...</p>
        <p className="text-[11px] font-semibold tracking-widest text-slate-400 uppercase">Connecting to Microsoft Graph API</p>
      </div>
    );
  }
  if (error !== null) {
    return (
      <div className="relative flex h-full items-center justify-center">
        <div
          role="alert"
          className="max-w-md rounded-xl border border-red-200 bg-red-50 px-6 py-5 text-center dark:border-red-500/30 dark:bg-red-500/10"
        >
          <p className="font-semibold text-red-700 dark:text-red-300">Failed to load</p>
          <p className="mt-1 text-sm break-words text-red-600 dark:text-red-400">{error}</p>
        </div>
        {sessionExpired && <SessionExpiredDialog onLogout={onLogout} />}
      </div>
    );
  }
  if (!drive) return null;
  return (
    <div className="relative h-full">
      <Dashboard drive={drive} region={region} time={syncTime(new Date())} onScan={() => navigate("scan")} />
      {sessionExpired && <SessionExpiredDialog onLogout={onLogout} />}
    </div>
  );
}

function Dashboard({ drive, region, time, onScan }: { drive: DriveInfo; region: string; time: string; onScan: () => void }) {
  const [isChartDrawn, setChartDrawn] = useState(false);
  const percent = percentUsed(drive);
  return (
    <div className="animate-enter flex h-full flex-col gap-4 overflow-hidden">
      <div className="flex items-center gap-3">
        <img src="/onedrive.svg" alt="OneDrive" className="h-7" draggable={false} />
        <span className="rounded-full bg-sky-100 px-3 py-1 text-xs font-semibold text-[#004a87] dark:bg-sky-500/15 dark:text-sky-300">
          {drive.drive_type === "business" ? "Business Account" : "Personal Account"}
        </span>
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-[1.2fr_1fr] gap-5">
        <section className="flex min-h-0 flex-col rounded-2xl border border-slate-200 bg-white p-5 shadow-sm dark:border-slate-800 dark:bg-[#0f172a]">
          <div className="flex items-center gap-5 text-xs font-medium text-slate-600 dark:text-slate-300">
            <LegendEntry colour={usedColour}>Used Space</LegendEntry>
            <LegendEntry colour={availableColour}>Remaining Size</LegendEntry>
          </div>
          <div className="relative min-h-[260px] flex-1" data-chart-drawn={isChartDrawn}>
            <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center">
              <span className="text-4xl font-bold text-slate-800 dark:text-slate-100">{percent}%</span>
              <span className="text-xs font-semibold tracking-wider text-slate-400 uppercase">Used</span>
              <span className="text-xs font-semibold tracking-wider text-slate-400 uppercase">Space</span>
            </div>
            <ResponsiveContainer width="100%" height="100%">
              <PieChart>
                <Pie
                  data={chartSlices(drive)}
                  dataKey="value"
                  nameKey="name"
                  cx="50%"
                  cy="50%"
                  innerRadius={90}
                  outerRadius={130}
                  paddingAngle={2}
                  cornerRadius={10}
                  stroke="none"
                  animationDuration={800}
                  onAnimationEnd={() => setChartDrawn(true)}
                >
                  {chartSlices(drive).map((slice) => (
                    <Cell key={slice.name} fill={slice.colour} className="outline-none transition-opacity hover:opacity-85" />
                  ))}
                </Pie>
                <Tooltip content={<SliceTooltip />} />
              </PieChart>
            </ResponsiveContainer>
          </div>
          <p className="text-center text-xs text-slate-500 dark:text-slate-400">Last Sync: Today, {time}</p>
          <button
            type="button"
            onClick={onScan}
            className={`${primaryButton} mt-3 flex items-center justify-center gap-2 px-5 py-3`}
          >
            <ScanSearch size={18} />
            Scan Folders
          </button>
        </section>
        <section className="relative flex min-h-0 flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white p-5 shadow-sm dark:border-slate-800 dark:bg-[#0f172a]">
          <DetailsSection heading="Account Details">
            <DetailRow Icon={User} label="UserID" value={drive.user.display_name} />
            <DetailRow Icon={Mail} label="Email" value={drive.user.email} />
          </DetailsSection>
          <DetailsSection heading="Storage Overview">
            <DetailRow Icon={Database} label="Used Space" value={formatSize(drive.used)} />
            <DetailRow Icon={Globe} label="Available" value={formatSize(drive.remaining)} />
            <DetailRow Icon={Activity} label="Total Size" value={formatSize(drive.total)} />
          </DetailsSection>
          <DetailsSection heading="Timestamp">
            <DetailRow Icon={Clock} label="Last Sync" value={`${region} ${time}`} />
          </DetailsSection>
          <img
            src="/bg.png"
            alt="Background decoration"
            className="mt-auto min-h-0 w-full object-contain object-bottom opacity-25"
            draggable={false}
          />
        </section>
      </div>
    </div>
  );
}

function LegendEntry({ colour, children }: { colour: string; children: ReactNode }) {
  return (
    <span className="flex items-center gap-2">
      <span className="h-3 w-3 rounded-sm" style={{ backgroundColor: colour }} />
      {children}
    </span>
  );
}

function DetailsSection({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <div className="mb-3">
      <h3 className="mb-1.5 text-[11px] font-bold tracking-wider text-slate-400 uppercase">{heading}</h3>
      <div className="divide-y divide-slate-100 dark:divide-slate-800">{children}</div>
    </div>
  );
}

function DetailRow({ Icon, label, value }: { Icon: LucideIcon; label: string; value: string }) {
  return (
    <div className="flex items-center gap-3 py-2 text-sm">
      <Icon size={16} className="shrink-0 text-[#004a87] dark:text-sky-400" />
      <span className="text-slate-500 dark:text-slate-400">{label}</span>
      <span className="ml-auto truncate pl-3 font-medium text-slate-800 dark:text-slate-100" title={value}>
        {value}
      </span>
    </div>
  );
}

interface SliceTooltipProps {
  active?: boolean;
  payload?: { name?: string; value?: number }[];
}

function SliceTooltip({ active, payload }: SliceTooltipProps) {
  const slice = payload?.[0];
  if (!active || !slice) return null;
  return (
    <div className="rounded-lg border border-slate-200 bg-white px-3 py-2 text-xs shadow-lg dark:border-slate-700 dark:bg-slate-900">
      <p className="font-semibold text-slate-700 dark:text-slate-200">{slice.name}</p>
      <p className="text-slate-500 dark:text-slate-400">{gbText(Number(slice.value ?? 0))}</p>
    </div>
  );
}
