import { AlertCircle, ExternalLink, Loader2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { fileIcon } from "./fileIcon";
import { formatSize } from "./files";
import {
  documentViewerAddress,
  downloadAddress,
  fetchPreviewPdf,
  fetchPreviewText,
  isPdfPreviewMessage,
  loadsAsset,
  modifiedDateText,
  pdfPreviewAddress,
  pickerPreviewContent,
  previewPdfLimit,
  previewTextLimit,
  resultsPreviewContent,
  pdfTooLargeText,
  type PreviewItem,
} from "./preview";

interface PreviewPanelProps {
  variant: "picker" | "results";
  item: PreviewItem;
  /** Results only: the match type of the file's group. */
  matchType?: "hash" | "name_size";
  onClose: () => void;
}

/**
 * The panel beside the picker's and the results' lists. Give it the item's id as
 * its key: each choice starts with fresh state and fetches its text once.
 */
export function PreviewPanel({ variant, item, matchType, onClose }: PreviewPanelProps) {
  const content = variant === "picker" ? pickerPreviewContent(item) : resultsPreviewContent(item);
  const url = downloadAddress(item);
  const [text, setText] = useState<string | null>(null);
  const [textLoading, setTextLoading] = useState(content === "text");
  // The picker hides what loads under a waiting sign until it is ready.
  const [assetLoading, setAssetLoading] = useState(variant === "picker" && loadsAsset(content));
  const assetReady = useCallback(() => setAssetLoading(false), []);

  useEffect(() => {
    if (content !== "text" || !url) return;
    // A read that the panel no longer needs (another item, or the panel closed) stops at once.
    const reading = new AbortController();
    setText(null);
    setTextLoading(true);
    void fetchPreviewText(url, reading.signal).then((fetched) => {
      if (reading.signal.aborted) return;
      setText(fetched);
      setTextLoading(false);
      setAssetLoading(false);
    });
    return () => reading.abort();
  }, [content, url]);

  const hidden = assetLoading ? "invisible" : "";

  function area(): ReactNode {
    switch (content) {
      case "directory":
        return <Placeholder icon={fileIcon(true, "", item.name, "large")} label="Directory" />;
      case "no-url":
        return <Placeholder icon={fileIcon(false, item.mime_type, variant === "picker" ? item.name : "", "large")} label="No URL Available" />;
      case "image":
        return <img src={url!} alt={item.name} onLoad={assetReady} onError={assetReady} className={`max-h-full max-w-full rounded-lg object-contain ${hidden}`} />;
      case "video":
        return <video src={url!} controls preload="metadata" onLoadedMetadata={assetReady} onError={assetReady} className={`max-h-full max-w-full rounded-lg bg-black ${hidden}`} />;
      case "audio":
        return (
          <div className={`flex w-full flex-col items-center gap-4 px-4 ${hidden}`}>
            {variant === "picker" ? fileIcon(false, item.mime_type, item.name, "large") : <img src="/file.svg" alt="" width={48} height={48} className="opacity-50" />}
            <audio src={url!} controls preload="metadata" onLoadedMetadata={assetReady} onError={assetReady} className="w-full" />
          </div>
        );
      case "pdf":
        return <PdfFrame url={url!} size={item.size} variant={variant} onSettled={assetReady} className={hidden} />;
      case "office":
        return <iframe src={documentViewerAddress(url!)} title="Office Preview" onLoad={assetReady} className={`h-full w-full rounded-lg border-0 bg-white ${hidden}`} />;
      case "text":
        return <TextBox text={text} loading={textLoading} variant={variant} size={item.size} />;
      case "none":
        return <Placeholder icon={fileIcon(false, item.mime_type, item.name, "large")} label="No Preview" />;
    }
  }

  return (
    <aside aria-label="Preview" className="flex w-72 shrink-0 flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm min-[900px]:w-80 dark:border-slate-800 dark:bg-slate-900">
      <header className="flex h-12 shrink-0 items-center justify-between border-b border-slate-100 px-4 dark:border-slate-800">
        <span className="text-xs font-bold tracking-widest text-slate-500 uppercase dark:text-slate-400">Preview</span>
        <button
          type="button"
          title="Close preview"
          onClick={onClose}
          className="rounded-lg p-1.5 text-slate-400 transition-colors hover:bg-slate-100 hover:text-slate-700 focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:outline-none dark:hover:bg-slate-800 dark:hover:text-slate-200"
        >
          <X size={16} />
        </button>
      </header>
      <div className="relative flex h-48 shrink-0 items-center justify-center overflow-hidden bg-slate-50 p-3 dark:bg-slate-950/60">
        {area()}
        {assetLoading && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-sm text-slate-500 dark:text-slate-400">
            <Loader2 className="animate-spin text-blue-500" size={28} />
            Loading Asset...
          </div>
        )}
      </div>
      <Details variant={variant} item={item} url={url} matchType={matchType} />
    </aside>
  );
}

function Placeholder({ icon, label }: { icon: ReactNode; label: string }) {
  return (
    <div className="flex flex-col items-center gap-3 text-sm font-medium text-slate-500 dark:text-slate-400">
      {icon}
      {label}
    </div>
  );
}

/**
 * The PDF, drawn by the program's own PDF page in a frame sandboxed to an
 * opaque origin: pdf.js and the file's content cannot reach the page or its
 * API. The panel reads the file (at most `previewPdfLimit` bytes; a larger one
 * is refused before it is read) and hands the bytes to the frame once it has
 * loaded; the frame reports once its first page is shown or the PDF could not
 * be shown. A failure replaces it.
 */
function PdfFrame({ url, size, variant, onSettled, className }: { url: string; size: number; variant: "picker" | "results"; onSettled: () => void; className: string }) {
  const tooLarge = size > previewPdfLimit;
  const frame = useRef<HTMLIFrameElement>(null);
  const [failure, setFailure] = useState<string | null>(tooLarge ? pdfTooLargeText : null);
  // The bytes wait for the frame, or the frame for the bytes; handed over once.
  const pending = useRef<{ data: ArrayBuffer | null; frameLoaded: boolean }>({ data: null, frameLoaded: false });
  const handOver = useCallback(() => {
    const { data, frameLoaded } = pending.current;
    const target = frame.current?.contentWindow;
    if (!data || !frameLoaded || !target) return;
    pending.current.data = null;
    // An opaque origin can be addressed only as "*": the message holds the PDF alone.
    target.postMessage({ kind: "pdf-preview-bytes", variant, data }, "*", [data]);
  }, [variant]);

  useEffect(() => {
    if (tooLarge) {
      onSettled();
      return;
    }
    // A read that the panel no longer needs (another item, or the panel closed) stops at once.
    const reading = new AbortController();
    void fetchPreviewPdf(url, size, reading.signal).then((read) => {
      if (reading.signal.aborted) return;
      if ("failure" in read) {
        setFailure(read.failure);
        onSettled();
        return;
      }
      pending.current.data = read.data;
      handOver();
    });
    return () => reading.abort();
  }, [url, size, tooLarge, onSettled, handOver]);

  useEffect(() => {
    function onMessage(event: MessageEvent) {
      // The frame's origin is opaque ("null"): its window tells it.
      if (!frame.current || event.source !== frame.current.contentWindow) return;
      if (!isPdfPreviewMessage(event.data)) return;
      if (event.data.state === "failed") setFailure(event.data.reason);
      onSettled();
    }
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [onSettled]);

  if (failure !== null) return <FailureNote detail={failure} />;
  return (
    <iframe
      ref={frame}
      src={pdfPreviewAddress}
      title="PDF Preview"
      sandbox="allow-scripts"
      onLoad={() => {
        pending.current.frameLoaded = true;
        handOver();
      }}
      className={`h-full w-full rounded-lg border-0 ${className}`}
    />
  );
}

function FailureNote({ detail }: { detail?: string }) {
  return (
    <div className="flex flex-col items-center gap-2 px-4 text-center text-sm font-medium text-slate-500 dark:text-slate-400">
      <AlertCircle size={28} className="text-amber-500" />
      Preview Failed
      {detail && <span className="text-xs font-normal">{detail}</span>}
    </div>
  );
}

function TextBox({ text, loading, variant, size }: { text: string | null; loading: boolean; variant: "picker" | "results"; size: number }) {
  if (loading) {
    // The picker's waiting sign covers the area; the results view shows its own.
    if (variant === "picker") return null;
    return (
      <div className="flex flex-col items-center gap-2 text-sm text-slate-500 dark:text-slate-400">
        <Loader2 className="animate-spin text-blue-500" size={24} />
        Loading Content...
      </div>
    );
  }
  if (!text) return <FailureNote />;
  return (
    <pre className="custom-scrollbar h-full w-full overflow-auto rounded-lg border border-slate-200 bg-white p-3 font-mono text-[11px] leading-relaxed break-all whitespace-pre-wrap text-slate-700 select-text dark:border-slate-800 dark:bg-slate-900 dark:text-slate-300">
      {text}
      {size > previewTextLimit && (
        <span className="mt-2 block border-t border-slate-200 pt-2 font-sans text-slate-400 italic select-none dark:border-slate-800 dark:text-slate-500">
          Showing the first {formatSize(previewTextLimit)} of {formatSize(size)}.
        </span>
      )}
    </pre>
  );
}

function Details({ variant, item, url, matchType }: { variant: "picker" | "results"; item: PreviewItem; url: string | null; matchType?: string }) {
  const rows: [string, ReactNode][] = [
    ["Size", formatSize(item.size)],
    ["Modified", modifiedDateText(item.last_modified)],
  ];
  if (variant === "picker" && !item.is_folder) rows.push(["Type", item.mime_type]);
  if (variant === "results") rows.push(["Match", matchType === "hash" ? "SHA-256 Hash" : "Name + Size"]);
  return (
    <div className="custom-scrollbar flex min-h-0 flex-1 flex-col gap-2.5 overflow-y-auto p-4 text-sm [&>*]:shrink-0">
      <h3 title={item.name} className={`font-semibold break-words text-slate-800 dark:text-slate-100 ${variant === "picker" ? "line-clamp-2" : "truncate"}`}>
        {item.name}
      </h3>
      <div>
        <div className="mb-1 text-[11px] font-bold tracking-wider text-slate-400 uppercase">Path</div>
        <div className="custom-scrollbar max-h-14 overflow-y-auto rounded-lg bg-slate-50 px-2 py-1.5 font-mono text-[11px] break-all text-slate-600 select-text dark:bg-slate-800/60 dark:text-slate-300">
          {item.path}
        </div>
      </div>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1.5">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-[11px] font-bold tracking-wider text-slate-400 uppercase">{label}</dt>
            <dd className="truncate text-right text-slate-700 dark:text-slate-200" title={typeof value === "string" ? value : undefined}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
      {url && !item.is_folder && (
        <a
          href={url}
          target="_blank"
          rel="noopener noreferrer"
          className="mt-auto inline-flex items-center justify-center gap-2 rounded-xl bg-brand-primary px-4 py-2 text-sm font-semibold text-white shadow-sm transition-colors hover:bg-brand-dark focus-visible:ring-2 focus-visible:ring-blue-400 focus-visible:outline-none"
        >
          <ExternalLink size={14} />
          Open Raw File
        </a>
      )}
    </div>
  );
}
