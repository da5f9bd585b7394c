import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: {
    // Values the native side reads too (src/config/shared_constants.json).
    alias: { "@shared": fileURLToPath(new URL("../src/config", import.meta.url)) },
  },
  build: {
    // Images are served as files of their own, never inlined into the bundle.
    assetsInlineLimit: 0,
    // The program serves the bundle from memory, never over a network: one chunk is fine.
    chunkSizeWarningLimit: 1024,
    // WebKit preloads modules itself; a polyfill shared by the pages would be a chunk of its own.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("index.html", import.meta.url)),
        splashscreen: fileURLToPath(new URL("splashscreen.html", import.meta.url)),
        // The PDF preview's frame: pdf.js loads only when a PDF is previewed.
        "pdf-preview": fileURLToPath(new URL("pdf-preview.html", import.meta.url)),
      },
    },
  },
  // pdf.js's worker, a module script of its own.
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
