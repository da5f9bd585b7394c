import { fileIconImage } from "./files";

/** "small" for tiles and rows, "large" for previews, "row" for the dense results rows. */
export type IconSize = "small" | "large" | "row";

const pixels: Record<IconSize, number> = { small: 20, large: 48, row: 14 };

/** The icon-set image of an item, drawn as a square of the given size. */
export function fileIcon(isFolder: boolean, mimeType: string, name: string, size: IconSize = "small", className = "") {
  const { src, alt } = fileIconImage(isFolder, mimeType, name);
  const side = pixels[size];
  return <img src={src} alt={alt} width={side} height={side} draggable={false} className={`shrink-0 select-none ${className}`} />;
}
