import { describe, expect, it } from "vitest";
import { fileIcon } from "./fileIcon";
import { endsWithExtension, fileKind, formatSize, resultFileKind, textExtensions } from "./files";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1152, "1.13 KB"], // an exact half rounds up
    [1536, "1.5 KB"],
    [1048575, "1024 KB"], // the unit is chosen before rounding
    [5000000, "4.77 MB"],
    [1024 ** 3, "1 GB"],
    [1024 ** 4 * 3.5, "3.5 TB"],
    [1024 ** 5, "1024 TB"], // no unit beyond TB
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("file kinds", () => {
  it.each([
    ["image/png", "x.png", "image", "image"],
    ["video/mp4", "x.mp4", "video", "video"],
    ["audio/mpeg", "x.mp3", "audio", "audio"],
    ["application/pdf", "report", "document", "pdf"], // the picker knows no PDFs
    ["application/octet-stream", "REPORT.PDF", "other", "pdf"],
    ["application/octet-stream", "pdf", "other", "pdf"], // a name without a dot counts whole
    ["text/plain", "notes.ini", "document", "document"],
    ["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "a.xlsx", "document", "document"],
    ["application/x-pdf-like", "a.bin", "document", "other"], // "pdf" is a document word for the picker only
    ["Text/Plain", "a.txt", "other", "other"], // case matters in MIME types
    ["", "a", "other", "other"],
  ])("%s named %s: picker %s, results %s", (mimeType, name, kind, resultKind) => {
    expect(fileKind(mimeType)).toBe(kind);
    expect(resultFileKind(mimeType, name)).toBe(resultKind);
  });

  it("goes by the MIME type alone when the name is absent", () => {
    expect(resultFileKind("text/plain")).toBe("document");
    expect(resultFileKind("application/pdf")).toBe("pdf");
  });

  it.each([
    ["Readme.MD", true],
    ["a.md.bak", false],
    ["md", false], // the preview's tests need the dot
    [".env", true],
  ])("%s ends with a text extension: %s", (name, expected) => {
    expect(endsWithExtension(name, textExtensions)).toBe(expected);
  });
});

describe("fileIcon", () => {
  it.each([
    [true, "application/pdf", "a.pdf", "/folder.svg", "folder"],
    [false, "", "pdf", "/pdf.svg", "pdf"],
    [false, "text/csv", "Data.CSV", "/csv.svg", "csv"],
    [false, "text/plain", "a.txt", "/txt.svg", "txt"],
    [false, "text/html", "index.html", "/html.svg", "html"],
    [false, "application/octet-stream", "shot.webp", "/png.svg", "img"],
    [false, "image/heic", "photo.heic", "/png.svg", "img"],
    [false, "video/webm", "clip.webm", "/video.svg", "vid"],
    [false, "audio/ogg", "song.ogg", "/audio.svg", "aud"],
    [false, "text/markdown", "read.md", "/file.svg", "doc"],
    [false, "application/zip", "a.zip", "/file.svg", "file"],
  ])("folder %s, %s named %s: %s", (isFolder, mimeType, name, src, alt) => {
    expect(fileIcon(isFolder, mimeType, name).props).toMatchObject({ src, alt, width: 20, height: 20 });
  });

  it("draws the large size at 48 pixels and result rows at 14", () => {
    expect(fileIcon(false, "", "a.txt", "large").props).toMatchObject({ width: 48, height: 48 });
    expect(fileIcon(false, "", "a.txt", "row").props).toMatchObject({ width: 14, height: 14 });
  });
});
