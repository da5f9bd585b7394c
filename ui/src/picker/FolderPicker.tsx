import { AlertTriangle, Check, ChevronRight, FolderOpen, House, LayoutGrid, List, Loader2, Play, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { desktopDoubleClickTime, errorText, invoke } from "../shared/bridge";
import { fileIcon } from "../shared/fileIcon";
import { formatSize } from "../shared/files";
import { PreviewPanel } from "../shared/PreviewPanel";
import type { FolderItem, ScanMode, ScanProgress } from "../shared/records";
import { SearchField } from "../shared/SearchField";
import { ScanModeDialog } from "./ScanModeDialog";
import { previewWait } from "./previewWait";
import { ScanOverlay } from "./ScanOverlay";
import { afterSelectAll, isDeselectAll, scanScope, shownItems, toggledSelection } from "./selection";

export interface FolderPickerProps {
  token: string;
  isScanning: boolean;
  isCancelling: boolean;
  activeScanMode: ScanMode;
  scanProgress: ScanProgress | null;
  /** `folderIds`: every selected id, folders and files, from every folder visited, in the order of selection. */
  onStartScan: (mode: ScanMode, folderIds: string[]) => void;
  onCancelScan: () => void;
}

interface Crumb {
  id: string | null;
  name: string;
}

type ViewMode = "grid" | "list";

const rootCrumb: Crumb = { id: null, name: "Root" };

// Five tiles to a row (two in a window below 768 px), fewer where five would
// leave a tile narrower than 7rem, so that names stay readable beside the preview.
const tileGrid = "grid grid-cols-2 gap-3 md:grid-cols-[repeat(auto-fill,minmax(max(7rem,calc((100%_-_3rem)/5)),1fr))]";

/** The "scan" screen: browse the drive a folder at a time, pick folders and files, and start a scan. */
export function FolderPicker({ token, isScanning, isCancelling, activeScanMode, scanProgress, onStartScan, onCancelScan }: FolderPickerProps) {
  const [listing, setListing] = useState<FolderItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [selectedIds, setSelectedIds] = useState<string[]>([]);
  const [searchText, setSearchText] = useState("");
  const [viewMode, setViewMode] = useState<ViewMode>("grid");
  const [dialogOpen, setDialogOpen] = useState(false);
  const [breadcrumbs, setBreadcrumbs] = useState<Crumb[]>([rootCrumb]);
  const [previewId, setPreviewId] = useState<string | null>(null);
  const cache = useRef(new Map<string, FolderItem[]>());
  const pendingPreview = useRef<number | undefined>(undefined);
  const latestLoad = useRef(0);
  const currentFolder = breadcrumbs[breadcrumbs.length - 1].id;

  const load = useCallback(
    async (bypassCache: boolean) => {
      const key = currentFolder ?? "root";
      const load = ++latestLoad.current;
      const cached = cache.current.get(key);
      if (!bypassCache && cached) {
        setListing(cached);
        setLoadError(null);
        setLoading(false);
        return;
      }
      setLoading(true);
      setLoadError(null);
      try {
        const items = await invoke<FolderItem[]>("list_folders", { token, folderId: currentFolder });
        if (load !== latestLoad.current) return;
        cache.current.set(key, items);
        setListing(items);
      } catch (error) {
        if (load !== latestLoad.current) return;
        setLoadError(errorText(error) || "Failed to load folders");
      }
      setLoading(false);
    },
    [token, currentFolder],
  );

  useEffect(() => {
    void load(false);
  }, [load]);

  useEffect(() => () => window.clearTimeout(pendingPreview.current), []);

  if (loading) {
    return (
      <CenteredView>
        <Loader2 size={40} className="animate-spin text-brand-primary dark:text-sky-400" />
        <p className="mt-5 text-base font-semibold text-slate-700 dark:text-slate-200">Loading OneDrive Folders...</p>
        <p className="mt-1 text-sm text-slate-400">Fetching from Microsoft</p>
      </CenteredView>
    );
  }
  if (loadError !== null) {
    return (
      <CenteredView>
        <span className="flex h-14 w-14 items-center justify-center rounded-2xl bg-red-50 text-red-500 dark:bg-red-500/10 dark:text-red-400">
          <AlertTriangle size={28} />
        </span>
        <p className="mt-5 text-base font-semibold text-slate-800 dark:text-slate-100">Failed to load folders</p>
        <p className="mt-1 max-w-md text-center text-sm break-words text-slate-500 dark:text-slate-400">{loadError}</p>
      </CenteredView>
    );
  }

  const shown = shownItems(listing, searchText);
  const scope = scanScope(listing, selectedIds);
  const selected = new Set(selectedIds);
  const previewItem = listing.find((item) => item.id === previewId);

  const onItemClick = (item: FolderItem) => {
    setSelectedIds((held) => toggledSelection(held, item.id));
    window.clearTimeout(pendingPreview.current);
    // An open panel only changes its content. Opening it narrows the list and
    // moves the tiles, so it waits until the click can no longer be the first
    // of a double-click, whose second click must land on the same item.
    if (previewItem) setPreviewId(item.id);
    else pendingPreview.current = window.setTimeout(() => setPreviewId(item.id), previewWait(desktopDoubleClickTime()));
  };
  // A preview still waiting belongs to the folder left: it would open later over another listing.
  const changeFolder = (crumbs: (held: Crumb[]) => Crumb[]) => {
    window.clearTimeout(pendingPreview.current);
    setBreadcrumbs(crumbs);
  };
  const onItemOpen = (item: FolderItem) => {
    if (item.is_folder) changeFolder((held) => [...held, { id: item.id, name: item.name }]);
  };

  return (
    <div className="relative flex h-full flex-col gap-4">
      <Breadcrumbs crumbs={breadcrumbs} onOpen={(index) => changeFolder((held) => held.slice(0, index + 1))} />

      <div className="flex flex-wrap items-center gap-3">
        <button
          type="button"
          onClick={() => setSelectedIds((held) => afterSelectAll(held, shown))}
          className="h-10 rounded-xl border border-slate-200 bg-white px-4 text-sm font-semibold text-slate-700 shadow-sm transition-colors hover:bg-slate-50 focus-visible:outline-2 focus-visible:outline-brand-primary dark:border-slate-700 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800"
        >
          {isDeselectAll(selectedIds, shown) ? "Deselect All" : "Select All"}
        </button>
        <SearchField value={searchText} onChange={setSearchText} placeholder="Search folders..." className="min-w-48 flex-1" />
        <div className="flex h-10 items-center rounded-xl border border-slate-200 bg-white p-1 shadow-sm dark:border-slate-700 dark:bg-slate-900">
          {(["grid", "list"] as const).map((mode) => {
            const Icon = mode === "grid" ? LayoutGrid : List;
            return (
              <button
                key={mode}
                type="button"
                title={mode === "grid" ? "Grid view" : "List view"}
                aria-pressed={viewMode === mode}
                onClick={() => setViewMode(mode)}
                className={`rounded-lg p-1.5 transition-colors focus-visible:outline-2 focus-visible:outline-brand-primary ${
                  viewMode === mode ? "bg-brand-primary text-white dark:bg-sky-500" : "text-slate-400 hover:text-slate-700 dark:hover:text-slate-200"
                }`}
              >
                <Icon size={16} />
              </button>
            );
          })}
        </div>
        <button
          type="button"
          title="Refresh Folder"
          disabled={loading}
          onClick={() => void load(true)}
          className="flex h-10 w-10 items-center justify-center rounded-xl border border-slate-200 bg-white text-slate-500 shadow-sm transition-colors hover:bg-slate-50 hover:text-slate-800 focus-visible:outline-2 focus-visible:outline-brand-primary disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900 dark:hover:bg-slate-800 dark:hover:text-slate-100"
        >
          <RefreshCw size={16} />
        </button>
      </div>

      <div className="flex min-h-0 flex-1 gap-4">
        <section className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm dark:border-slate-800 dark:bg-slate-900">
          {/* One line, whatever the count reads: a taller header would move the tiles under the pointer. */}
          <header className="flex items-center justify-between gap-2 border-b border-slate-100 px-4 py-3 dark:border-slate-800">
            <h2 title="Select Target Directories" className="min-w-0 truncate text-sm font-bold text-slate-800 dark:text-slate-100">
              Select Target Directories
            </h2>
            <span className="shrink-0 rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-semibold whitespace-nowrap text-slate-500 dark:bg-slate-800 dark:text-slate-400">
              {selectedIds.length} of {shown.length} selected
            </span>
          </header>
          <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto p-4">
            {shown.length === 0 ? (
              <div className="flex h-full flex-col items-center justify-center gap-3 py-10 text-sm text-slate-400">
                <FolderOpen size={36} className="text-slate-300 dark:text-slate-600" />
                No items found in this directory.
              </div>
            ) : (
              <ul className={viewMode === "grid" ? tileGrid : "@container flex flex-col gap-1"}>
                {shown.map((item) => (
                  <ItemView
                    key={item.id}
                    item={item}
                    viewMode={viewMode}
                    isSelected={selected.has(item.id)}
                    isPreviewed={item.id === previewId}
                    onClick={() => onItemClick(item)}
                    onOpen={() => onItemOpen(item)}
                  />
                ))}
              </ul>
            )}
          </div>
        </section>
        {previewItem && <PreviewPanel key={previewItem.id} variant="picker" item={previewItem} onClose={() => setPreviewId(null)} />}
      </div>

      <footer className="flex items-center justify-between gap-4 rounded-2xl border border-slate-200 bg-white px-5 py-3 shadow-sm dark:border-slate-800 dark:bg-slate-900">
        <div className="min-w-0">
          <div className="text-[11px] font-bold tracking-widest text-slate-400 uppercase">Selected Scope</div>
          <div className={`truncate text-sm font-semibold ${scope.canStart ? "text-slate-800 dark:text-slate-100" : "text-slate-500 dark:text-slate-400"}`}>{scope.statusText}</div>
        </div>
        <button
          type="button"
          disabled={!scope.canStart || isScanning}
          onClick={() => {
            if (selectedIds.length > 0) setDialogOpen(true);
          }}
          className="inline-flex shrink-0 items-center gap-2 rounded-xl bg-brand-primary px-6 py-2.5 text-sm font-semibold text-white shadow-md transition hover:bg-brand-dark focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-primary disabled:cursor-not-allowed disabled:bg-slate-300 disabled:shadow-none dark:disabled:bg-slate-700 dark:disabled:text-slate-400"
        >
          {isScanning ? <Loader2 size={16} className="animate-spin" /> : <Play size={16} />}
          {isScanning ? "Scanning..." : "Start Scan"}
        </button>
      </footer>

      <ScanModeDialog
        isOpen={dialogOpen}
        onClose={() => setDialogOpen(false)}
        onStartScan={(mode) => {
          setDialogOpen(false);
          onStartScan(mode, selectedIds);
        }}
      />
      {isScanning && <ScanOverlay activeScanMode={activeScanMode} scanProgress={scanProgress} isCancelling={isCancelling} onCancelScan={onCancelScan} />}
    </div>
  );
}

const unbroken = (text: string) => text.replaceAll(" ", "\u00a0");

function CenteredView({ children }: { children: ReactNode }) {
  return <div className="flex h-full flex-col items-center justify-center">{children}</div>;
}

function Breadcrumbs({ crumbs, onOpen }: { crumbs: Crumb[]; onOpen: (index: number) => void }) {
  return (
    <nav aria-label="Breadcrumbs" className="flex min-h-9 flex-wrap items-center gap-1 text-sm">
      {crumbs.map((crumb, index) => {
        const last = index === crumbs.length - 1;
        return (
          <span key={`${index}-${crumb.id}`} className="flex items-center gap-1">
            {index > 0 && <ChevronRight size={14} className="text-slate-300 dark:text-slate-600" />}
            <button
              type="button"
              onClick={() => onOpen(index)}
              aria-current={last ? "location" : undefined}
              className={`flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 font-medium transition-colors focus-visible:outline-2 focus-visible:outline-brand-primary ${
                last
                  ? "bg-brand-primary/10 text-brand-primary dark:bg-sky-400/15 dark:text-sky-300"
                  : "text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
              }`}
            >
              {index === 0 && <House size={14} />}
              {crumb.name}
            </button>
          </span>
        );
      })}
    </nav>
  );
}

interface ItemViewProps {
  item: FolderItem;
  viewMode: ViewMode;
  isSelected: boolean;
  isPreviewed: boolean;
  onClick: () => void;
  onOpen: () => void;
}

function ItemView({ item, viewMode, isSelected, isPreviewed, onClick, onOpen }: ItemViewProps) {
  const tone = isSelected
    ? "border-brand-primary bg-sky-50 dark:border-sky-400 dark:bg-sky-400/10"
    : isPreviewed
      ? "border-slate-300 bg-slate-50 dark:border-slate-600 dark:bg-slate-800/60"
      : "border-slate-100 bg-white hover:border-slate-300 hover:bg-slate-50 dark:border-slate-800 dark:bg-slate-900 dark:hover:border-slate-600 dark:hover:bg-slate-800/60";
  const tick = (
    <span
      className={`flex h-4.5 w-4.5 shrink-0 items-center justify-center rounded border transition-colors ${
        isSelected ? "border-brand-primary bg-brand-primary text-white dark:border-sky-400 dark:bg-sky-400 dark:text-slate-900" : "border-slate-300 bg-white dark:border-slate-600 dark:bg-slate-900"
      }`}
    >
      {isSelected && <Check size={12} strokeWidth={3} />}
    </span>
  );
  const detail = item.is_folder ? `${item.child_count} items` : "File";
  return (
    <li>
      <div
        role="checkbox"
        aria-checked={isSelected}
        tabIndex={0}
        data-item-id={item.id}
        title={item.name}
        onClick={onClick}
        onDoubleClick={onOpen}
        onKeyDown={(event) => {
          if (event.key === " ") {
            event.preventDefault();
            onClick();
          } else if (event.key === "Enter") onOpen();
        }}
        className={`cursor-pointer rounded-xl border transition-colors select-none focus-visible:outline-2 focus-visible:outline-brand-primary ${tone} ${
          viewMode === "grid" ? "relative flex h-full flex-col items-center gap-2 px-3 pt-6 pb-3 text-center" : "flex items-center gap-3 px-3 py-2"
        }`}
      >
        {viewMode === "grid" ? (
          <>
            <span className="absolute top-2 left-2">{tick}</span>
            <span className="flex h-11 w-11 items-center justify-center rounded-xl bg-slate-50 dark:bg-slate-800">{fileIcon(item.is_folder, item.mime_type, item.name)}</span>
            <span className="line-clamp-2 w-full text-sm font-medium break-words text-slate-800 dark:text-slate-100">{item.name}</span>
            {/* Breaks, where it must, only between its two halves; the detail lines of a row align at the bottom. */}
            <span className="mt-auto text-[11px] text-slate-400">
              {unbroken(detail)} · {unbroken(formatSize(item.size))}
            </span>
          </>
        ) : (
          <>
            {tick}
            {fileIcon(item.is_folder, item.mime_type, item.name)}
            {/* A narrow list gives the name two lines and the room of the detail column. */}
            <span className="line-clamp-2 min-w-0 flex-1 text-sm font-medium break-words text-slate-800 dark:text-slate-100">{item.name}</span>
            <span className="hidden w-20 shrink-0 text-right text-xs text-slate-400 @md:block">{detail}</span>
            <span className="w-20 shrink-0 text-right text-xs font-medium text-slate-500 dark:text-slate-400">{formatSize(item.size)}</span>
          </>
        )}
      </div>
    </li>
  );
}
