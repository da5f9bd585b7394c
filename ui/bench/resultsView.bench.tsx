// The results view with 50,000 duplicate groups (100,000 files): typing in the
// search field and switching tabs, each a full filter over every group and a
// re-render of the shown page.

import { fireEvent, render, screen } from "@testing-library/react";
import { bench, describe } from "vitest";
import { ResultsView } from "../src/results/ResultsView";
import { fileItem, group, scanResult } from "../src/testing/records";

const kinds = [
  { extension: "jpg", mime_type: "image/jpeg" },
  { extension: "mp4", mime_type: "video/mp4" },
  { extension: "docx", mime_type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
  { extension: "pdf", mime_type: "application/pdf" },
  { extension: "mp3", mime_type: "audio/mpeg" },
];

const groups = Array.from({ length: 50_000 }, (_, n) => {
  const { extension, mime_type } = kinds[n % kinds.length];
  const name = `holiday ${n} copy.${extension}`;
  return group(n + 1, [fileItem(`a${n}`, { name, mime_type, path: "/drive/root:/Photos" }), fileItem(`b${n}`, { name, mime_type, path: "/drive/root:/Backup" })]);
});

render(<ResultsView navigate={() => {}} scanResults={scanResult(groups)} isDeleting={false} deleteResult={null} setDeleteResult={() => {}} onDelete={() => {}} />);
const search = screen.getByPlaceholderText("Search duplicate files by name...");
const tabs = ["document", "image", "video", "all"].map((name) => screen.getByRole("tab", { name }));
console.log(`groups drawn: ${document.querySelectorAll("article").length} of ${groups.length}`);

const typed = ["h", "ho", "hol", "holi", "holid", ""];
let keystroke = 0;
let tab = 0;

describe("results view, 50,000 groups", () => {
  bench("type a letter in the search field", () => {
    fireEvent.change(search, { target: { value: typed[keystroke++ % typed.length] } });
  });
  bench("switch tabs", () => {
    fireEvent.click(tabs[tab++ % tabs.length]);
  });
});
