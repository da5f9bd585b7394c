import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { loadStoredSession, sessionFromStore } from "./app/session";
import { ThemeProvider } from "./frame/theme";
import "./index.css";

// The first screen follows the stored session, so nothing is drawn before it is read.
void loadStoredSession().then((stored) => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <ThemeProvider>
        <App initialSession={sessionFromStore(stored)} />
      </ThemeProvider>
    </StrictMode>,
  );
});
