import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Figures, not pass or fail: `npm run bench` prints how long the results view takes to re-render.
export default defineConfig({
  plugins: [react()],
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    environment: "jsdom",
    benchmark: { include: ["bench/**/*.bench.tsx"] },
  },
});
