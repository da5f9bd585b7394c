import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import sharedConstants from "../src/config/shared_constants.json" with { type: "json" };

// The PDF frame's files (its script, its style and pdf.js's data) share one
// folder, which the program serves readable from the frame's opaque origin.
const pdfFrameFiles = sharedConstants.pdfFrameFiles.slice(1);
const pdfjs = fileURLToPath(new URL("node_modules/pdfjs-dist/", import.meta.url));

/**
 * pdf.js's data files: predefined CMaps, the standard fonts' outlines and
 * OpenJPEG's script build (the content policy allows no WebAssembly), with
 * their licences.
 */
function pdfjsDataFiles(): Plugin {
  const files = [
    ...readdirSync(`${pdfjs}cmaps`).map((name) => `cmaps/${name}`),
    ...readdirSync(`${pdfjs}standard_fonts`).map((name) => `standard_fonts/${name}`),
    "wasm/openjpeg_nowasm_fallback.js",
    "wasm/LICENSE_OPENJPEG",
    "wasm/LICENSE_PDFJS_OPENJPEG",
  ];
  return {
    name: "pdfjs-data-files",
    apply: "build",
    generateBundle() {
      for (const file of files)
        this.emitFile({ type: "asset", fileName: `${pdfFrameFiles}${file}`, source: readFileSync(`${pdfjs}${file}`) });
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), pdfjsDataFiles()],
  resolve: {
    // Values the native side reads too (src/config/shared_constants.json).
    alias: { "@shared": fileURLToPath(new URL("../src/config", import.meta.url)) },
  },
  build: {
    // Images are served as files of their own, never inlined into the bundle.
    assetsInlineLimit: 0,
    // The program serves the bundle from memory, never over a network: one chunk
    // is fine, and the PDF frame's holds pdf.js and its worker.
    chunkSizeWarningLimit: 1536,
    // WebKit preloads modules itself; a polyfill shared by the pages would be a chunk of its own.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("index.html", import.meta.url)),
        splashscreen: fileURLToPath(new URL("splashscreen.html", import.meta.url)),
        // The PDF preview's frame: pdf.js loads only when a PDF is previewed.
        "pdf-preview": fileURLToPath(new URL(sharedConstants.pdfFramePage.slice(1), import.meta.url)),
      },
      output: {
        entryFileNames: (chunk) => `${chunk.name === "pdf-preview" ? pdfFrameFiles : "assets/"}[name]-[hash].js`,
        assetFileNames: (asset) =>
          `${asset.names.some((name) => name.startsWith("pdf-preview")) ? pdfFrameFiles : "assets/"}[name]-[hash][extname]`,
      },
    },
  },
  // Workers are module scripts.
  worker: { format: "es" },
  test: {
    // A time limit for a hung test only: a busy machine may take seconds over one render.
    testTimeout: 30_000,
    // Plain modules run in Node; components render into jsdom.
    projects: [
      { extends: true, test: { name: "logic", include: ["src/**/*.test.ts"], environment: "node" } },
      {
        extends: true,
        test: {
          name: "dom",
          include: ["src/**/*.test.tsx"],
          environment: "jsdom",
          setupFiles: ["src/testing/domSetup.ts"],
        },
      },
    ],
  },
});
