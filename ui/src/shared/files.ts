// Size text, file kinds and file icons, shared by the home, picker and results screens.

const sizeUnits = ["B", "KB", "MB", "GB", "TB"] as const;

/** A byte count as people read it: the largest unit of 1024 that fits, two decimals at most. */
export function formatSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  // Counted, not taken from a logarithm, so exact powers of 1024 never fall a unit short.
  let unit = 0;
  while (unit < sizeUnits.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const rounded = Math.round((bytes / 1024 ** unit) * 100) / 100;
  return `${rounded} ${sizeUnits[unit]}`;
}

export type FileKind = "image" | "video" | "audio" | "document" | "other";
export type ResultFileKind = FileKind | "pdf";

/** The part of the lower-cased name after its last "."; a name without one counts whole. */
export function extensionOf(name: string): string {
  const lower = name.toLowerCase();
  return lower.slice(lower.lastIndexOf(".") + 1);
}

/** Whether the name ends with "." and one of the extensions, whatever the case. */
export function endsWithExtension(name: string, extensions: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return extensions.some((extension) => lower.endsWith(`.${extension}`));
}

export const textExtensions = [
  "md", "mdx", "txt", "json", "csv", "js", "ts", "html", "css", "xml", "log", "yaml", "yml", "config",
  "env", "sh", "py", "rb", "go", "rs", "c", "cpp", "h", "java", "kt", "swift", "sql", "php",
] as const;

export const officeExtensions = ["doc", "docx", "xls", "xlsx", "ppt", "pptx"] as const;

function mediaKind(mimeType: string): FileKind | null {
  if (mimeType.startsWith("image/")) return "image";
  if (mimeType.startsWith("video/")) return "video";
  if (mimeType.startsWith("audio/")) return "audio";
  return null;
}

const documentWords = ["document", "text", "spreadsheet", "presentation"];

/** The kind of a MIME type, as the folder picker sees it. */
export function fileKind(mimeType: string): FileKind {
  const media = mediaKind(mimeType);
  if (media) return media;
  return [...documentWords, "pdf"].some((word) => mimeType.includes(word)) ? "document" : "other";
}

/** The kind of a file in the results: PDFs apart, by name or MIME type. */
export function resultFileKind(mimeType: string, name?: string): ResultFileKind {
  if ((name !== undefined && extensionOf(name) === "pdf") || mimeType === "application/pdf") return "pdf";
  const media = mediaKind(mimeType);
  if (media) return media;
  return documentWords.some((word) => mimeType.includes(word)) ? "document" : "other";
}

export interface FileIcon {
  src: string;
  alt: string;
}

const iconsByExtension: Record<string, FileIcon> = {
  pdf: { src: "/pdf.svg", alt: "pdf" },
  csv: { src: "/csv.svg", alt: "csv" },
  txt: { src: "/txt.svg", alt: "txt" },
  html: { src: "/html.svg", alt: "html" },
};
const pictureExtensions = ["png", "jpg", "jpeg", "gif", "webp", "svg"];
const pictureIcon: FileIcon = { src: "/png.svg", alt: "img" };
const iconsByKind: Record<FileKind, FileIcon> = {
  image: pictureIcon,
  video: { src: "/video.svg", alt: "vid" },
  audio: { src: "/audio.svg", alt: "aud" },
  document: { src: "/file.svg", alt: "doc" },
  other: { src: "/file.svg", alt: "file" },
};

/** The image of the icon set that stands for an item: by folder, then extension, then MIME kind. */
export function fileIconImage(isFolder: boolean, mimeType: string, name: string): FileIcon {
  if (isFolder) return { src: "/folder.svg", alt: "folder" };
  const extension = extensionOf(name);
  const byExtension = iconsByExtension[extension];
  if (byExtension) return byExtension;
  if (pictureExtensions.includes(extension)) return pictureIcon;
  return iconsByKind[fileKind(mimeType)];
}
