import { Cpu, Download, FileSearch, Layers, Loader2, RotateCcw, Trash2, X, type LucideIcon } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useState, type UIEvent } from "react";
import type { ScreenId } from "../app/session";
import { fileIcon } from "../shared/fileIcon";
import { formatSize } from "../shared/files";
import { PreviewPanel } from "../shared/PreviewPanel";
import type { ScanResult } from "../shared/records";
import { SearchField } from "../shared/SearchField";
import { findResultFile, prepareFilter, preSelection, removalOf, resultTabs, visibleGroups, type ResultTab, type VisibleGroup } from "./groups";
import { exportReport } from "./report";

export interface ResultsViewProps {
  navigate: (screen: ScreenId) => void;
  scanResults: ScanResult | null;
  isDeleting: boolean;
  deleteResult: string | null;
  setDeleteResult: (message: string | null) => void;
  /**
   * Not awaited by the view: ids of the visible groups' selected files, in order, and how many more selected
   * files stay as the last copy of their group.
   */
  onDelete: (permanent: boolean, fileIds: string[], keptLastCopies: number) => void;
}

const groupsPerPage = 20;

/** The "results" screen: the duplicate groups of the last scan, their removal and the CSV report. */
export function ResultsView({ navigate, scanResults, isDeleting, deleteResult, setDeleteResult, onDelete }: ResultsViewProps) {
  const [tab, setTab] = useState<ResultTab>("all");
  const [searchText, setSearchText] = useState("");
  const [shownCount, setShownCount] = useState(groupsPerPage);
  const [previewId, setPreviewId] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [exportProgress, setExportProgress] = useState(0);
  // New results, from a scan or after a removal, replace the user's choices with the pre-selection.
  const [selection, setSelection] = useState(() => preSelection(scanResults));
  const [selectionFor, setSelectionFor] = useState(scanResults);
  if (selectionFor !== scanResults) {
    setSelectionFor(scanResults);
    setSelection(preSelection(scanResults));
  }

  const visible = useMemo(() => visibleGroups(scanResults, tab, searchText), [scanResults, tab, searchText]);
  const previewed = useMemo(() => findResultFile(scanResults, previewId), [scanResults, previewId]);

  // Once the results are on screen, so that neither they nor the first letter typed or tab chosen waits for it.
  useEffect(() => {
    if (!scanResults) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => prepareFilter(scanResults))));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [scanResults]);

  // Stable, so that the shown groups are not drawn again for what does not concern them (the export's progress).
  const toggle = useCallback(
    (id: string) =>
      setSelection((held) => {
        const next = new Set(held);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );

  if (!scanResults) {
    return (
      <div className="flex h-full flex-col items-center justify-center text-center">
        <span className="flex h-16 w-16 items-center justify-center rounded-2xl bg-slate-100 text-slate-400 dark:bg-slate-800 dark:text-slate-500">
          <FileSearch size={32} />
        </span>
        <h2 className="mt-5 text-lg font-bold text-slate-800 dark:text-slate-100">No Scan Results</h2>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">Run a scan first to see duplicate files.</p>
        <button type="button" onClick={() => navigate("scan")} className={`mt-6 ${primaryButton}`}>
          Go to Scan
        </button>
      </div>
    );
  }

  const remove = (permanent: boolean) => {
    const { ids, keptLastCopies } = removalOf(scanResults, visible, selection);
    if (ids.length === 0) return;
    onDelete(permanent, ids, keptLastCopies);
    setSelection((held) => {
      const next = new Set(held);
      for (const id of ids) next.delete(id);
      return next;
    });
  };

  const onExport = async () => {
    setExporting(true);
    setExportProgress(0);
    try {
      const path = await exportReport(scanResults, setExportProgress);
      setDeleteResult(`Report saved successfully to Desktop: ${path}`);
    } catch (error) {
      console.error("Export failed:", error);
      setDeleteResult("Error: Export failed");
    } finally {
      setExporting(false);
      setTimeout(() => setExportProgress(0), 500);
    }
  };

  const onListScroll = (event: UIEvent<HTMLDivElement>) => {
    const list = event.currentTarget;
    if (visible.length > shownCount && list.scrollHeight - list.scrollTop <= list.clientHeight + 100) setShownCount((count) => count + groupsPerPage);
  };

  const removalDisabled = selection.size === 0 || isDeleting || exporting;

  return (
    <div className="flex h-full flex-col gap-3">
      <header className="flex flex-col gap-3 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm dark:border-slate-800 dark:bg-slate-900">
        <div className="flex items-center gap-3">
          <button type="button" title="Start New Scan" onClick={() => navigate("scan")} className={iconButton}>
            <RotateCcw size={16} />
          </button>
          <SearchField value={searchText} onChange={setSearchText} placeholder="Search duplicate files by name..." className="flex-1" />
          <div role="tablist" className="flex rounded-xl bg-slate-100 p-1 dark:bg-slate-800">
            {resultTabs.map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={tab === name}
                onClick={() => setTab(name)}
                className={`rounded-lg px-3 py-1.5 text-[11px] font-bold tracking-wider uppercase transition-colors focus-visible:outline-2 focus-visible:outline-brand-primary ${
                  tab === name ? "bg-white text-brand-primary shadow-sm dark:bg-slate-950 dark:text-sky-300" : "text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100"
                }`}
              >
                {name}
              </button>
            ))}
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-3">
          <span className="inline-flex items-center gap-1.5 rounded-full bg-sky-50 px-3 py-1 text-xs font-bold text-brand-primary dark:bg-sky-400/10 dark:text-sky-300">
            <Cpu size={13} />
            {scanResults.scan_mode === "deep" ? "Deep Scan Engine" : "Quick Scan Engine"}
          </span>
          <Figure label="Analyzed" value={`${scanResults.total_files_scanned} Files`} />
          <Figure label="Duplicates" value={`${scanResults.total_duplicates} Found`} />
          <Figure label="Waste" value={formatSize(scanResults.wasted_space)} />
          <span className="ml-auto inline-flex items-center gap-1.5 text-xs font-semibold text-slate-500 dark:text-slate-400">
            <Layers size={13} />
            {visible.length} Result Clusters
          </span>
        </div>
      </header>

      {deleteResult !== null && (
        <div
          role="status"
          className={`flex items-center gap-3 rounded-xl border px-4 py-2.5 text-sm font-medium ${
            deleteResult.startsWith("Error")
              ? "border-red-200 bg-red-50 text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
              : "border-emerald-200 bg-emerald-50 text-emerald-700 dark:border-emerald-500/30 dark:bg-emerald-500/10 dark:text-emerald-300"
          }`}
        >
          <span className="min-w-0 flex-1 break-words select-text">{deleteResult}</span>
          <button type="button" title="Dismiss" onClick={() => setDeleteResult(null)} className="rounded-md px-1.5 font-bold opacity-70 transition-opacity hover:opacity-100">
            ✕
          </button>
        </div>
      )}

      <div className="flex min-h-0 flex-1 gap-3">
        <section className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm dark:border-slate-800 dark:bg-slate-900">
          <div className="flex items-center justify-between border-b border-slate-100 px-5 py-3 dark:border-slate-800">
            <h2 className="text-sm font-bold text-slate-800 dark:text-slate-100">Duplicate Clusters ({visible.length} groups)</h2>
            <span className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-semibold text-slate-500 dark:bg-slate-800 dark:text-slate-400">{selection.size} Selected</span>
          </div>
          <div data-testid="group-list" onScroll={onListScroll} className="custom-scrollbar min-h-0 flex-1 overflow-y-auto p-3">
            {visible.length === 0 ? (
              <p className="py-12 text-center text-sm text-slate-400">No duplicates found matching filter.</p>
            ) : (
              <div className="flex flex-col gap-3">
                {visible.slice(0, shownCount).map((shown) => (
                  <GroupCard key={shown.group.group_id} shown={shown} selection={selection} previewId={previewId} onToggle={toggle} onPreview={setPreviewId} />
                ))}
                {visible.length > shownCount && (
                  <button
                    type="button"
                    onClick={() => setShownCount((count) => count + groupsPerPage)}
                    className="mx-auto rounded-xl px-4 py-2 text-sm font-semibold text-brand-primary transition-colors hover:bg-sky-50 dark:text-sky-300 dark:hover:bg-sky-400/10"
                  >
                    Load More Groups
                  </button>
                )}
              </div>
            )}
          </div>
        </section>
        {previewed && <PreviewPanel key={previewed.file.id} variant="results" item={previewed.file} matchType={previewed.matchType} onClose={() => setPreviewId(null)} />}
      </div>

      <footer className="flex items-center justify-end gap-3">
        <button
          type="button"
          disabled={exporting}
          onClick={() => void onExport()}
          className="relative inline-flex items-center gap-2 overflow-hidden rounded-xl border border-slate-200 bg-white px-5 py-2.5 text-sm font-semibold text-slate-700 shadow-sm transition-colors hover:bg-slate-50 focus-visible:outline-2 focus-visible:outline-brand-primary disabled:cursor-wait dark:border-slate-700 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800"
        >
          <span aria-hidden className="absolute inset-y-0 left-0 bg-sky-100 transition-[width] duration-200 dark:bg-sky-400/20" style={{ width: `${exportProgress}%` }} />
          <span className="relative inline-flex items-center gap-2">
            {exporting ? <Loader2 size={16} className="animate-spin" /> : <Download size={16} />}
            {exporting ? `Exporting ${exportProgress}%` : "Export Report"}
          </span>
        </button>
        <RemovalButton label="Move to Bin" Icon={Trash2} busy={isDeleting} disabled={removalDisabled} onClick={() => remove(false)} tone="bg-amber-500 hover:bg-amber-600" />
        <RemovalButton label="Delete Permanent" Icon={X} busy={isDeleting} disabled={removalDisabled} onClick={() => remove(true)} tone="bg-red-600 hover:bg-red-700" />
      </footer>
    </div>
  );
}

const primaryButton =
  "inline-flex items-center gap-2 rounded-xl bg-brand-primary px-6 py-2.5 text-sm font-semibold text-white shadow-md transition hover:bg-brand-dark focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-primary";
const iconButton =
  "flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-slate-200 bg-white text-slate-500 shadow-sm transition-colors hover:bg-slate-50 hover:text-slate-800 focus-visible:outline-2 focus-visible:outline-brand-primary dark:border-slate-700 dark:bg-slate-900 dark:hover:bg-slate-800 dark:hover:text-slate-100";

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <span className="inline-flex items-baseline gap-1.5 rounded-lg bg-slate-50 px-3 py-1 dark:bg-slate-800/70">
      <span className="text-[10px] font-bold tracking-wider text-slate-400 uppercase">{label}</span>
      <span className="text-sm font-bold text-slate-800 dark:text-slate-100">{value}</span>
    </span>
  );
}

interface RemovalButtonProps {
  label: string;
  Icon: LucideIcon;
  busy: boolean;
  disabled: boolean;
  onClick: () => void;
  tone: string;
}

function RemovalButton({ label, Icon, busy, disabled, onClick, tone }: RemovalButtonProps) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={`inline-flex items-center gap-2 rounded-xl px-5 py-2.5 text-sm font-semibold text-white shadow-md transition focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-slate-400 disabled:cursor-not-allowed disabled:bg-slate-300 disabled:shadow-none dark:disabled:bg-slate-700 dark:disabled:text-slate-400 ${tone}`}
    >
      {busy ? <Loader2 size={16} className="animate-spin" /> : <Icon size={16} />}
      {label}
    </button>
  );
}

interface GroupCardProps {
  shown: VisibleGroup;
  selection: ReadonlySet<string>;
  previewId: string | null;
  onToggle: (id: string) => void;
  onPreview: (id: string) => void;
}

const GroupCard = memo(function GroupCard({ shown: { group, files }, selection, previewId, onToggle, onPreview }: GroupCardProps) {
  return (
    <article className="overflow-hidden rounded-xl border border-slate-100 dark:border-slate-800">
      <header className="flex items-center justify-between bg-slate-50 px-4 py-2 dark:bg-slate-800/60">
        <span className="text-[11px] font-bold tracking-wider text-slate-500 dark:text-slate-400">
          {group.group_id.toUpperCase()} — {group.match_type === "hash" ? "SHA-256 Match" : "Name+Size Match"}
        </span>
        <span className="text-[11px] font-semibold text-slate-400">{files.length} files</span>
      </header>
      <ul>
        {files.map((file) => {
          const selected = selection.has(file.id);
          return (
            <li
              key={file.id}
              data-file-id={file.id}
              onClick={() => onPreview(file.id)}
              className={`flex cursor-pointer items-center gap-3 border-t border-slate-100 px-4 py-2 transition-colors first:border-t-0 dark:border-slate-800 ${
                file.id === previewId ? "bg-sky-50/70 dark:bg-sky-400/10" : "hover:bg-slate-50 dark:hover:bg-slate-800/40"
              }`}
            >
              <input
                type="checkbox"
                aria-label={`Select ${file.name}`}
                checked={selected}
                onChange={() => onToggle(file.id)}
                onClick={(event) => event.stopPropagation()}
                className="h-4 w-4 shrink-0 cursor-pointer accent-brand-primary"
              />
              {fileIcon(false, file.mime_type, file.name, "row")}
              <div className="min-w-0 flex-1">
                <div className={`truncate text-sm font-medium ${selected ? "text-slate-400 line-through dark:text-slate-500" : "text-slate-800 dark:text-slate-100"}`}>{file.name}</div>
                <div className="truncate text-[11px] text-slate-400 italic">{file.path}</div>
              </div>
              <span className="shrink-0 text-xs font-semibold text-slate-500 dark:text-slate-400">{formatSize(file.size)}</span>
            </li>
          );
        })}
      </ul>
    </article>
  );
});
