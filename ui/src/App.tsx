import { Activity, Moon, Sun } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "./bridge";

interface AppInfo {
  version: string;
  engine: string;
  status: string;
}

type Answer = { state: "waiting" } | { state: "ok"; info: AppInfo } | { state: "failed"; error: string };

export default function App() {
  const [answer, setAnswer] = useState<Answer>({ state: "waiting" });
  const [isDarkMode, setDarkMode] = useState(false);

  useEffect(() => {
    let current = true;
    invoke<AppInfo>("get_app_info").then(
      (info) => current && setAnswer({ state: "ok", info }),
      (error: string) => {
        console.error("Failed to fetch app info:", error);
        if (current) setAnswer({ state: "failed", error });
      },
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    document.documentElement.classList.toggle("dark", isDarkMode);
  }, [isDarkMode]);

  return (
    <div className="animate-enter flex h-screen flex-col overflow-hidden rounded-lg bg-white dark:bg-[#0f172a]">
      <header className="flex h-16 items-center gap-3 bg-brand-primary px-4 text-white select-none dark:bg-brand-dark">
        <img src="logo.png" alt="" className="h-10 w-10" />
        <div className="flex-1">
          <h1 className="text-lg font-semibold">Quenterby Pairsweep Tool</h1>
          <p className="text-[10px] tracking-widest uppercase opacity-80">Smart, Fast &amp; Secure Duplicate File Finder</p>
        </div>
        <button
          type="button"
          className="titlebar-no-drag rounded p-2 hover:bg-white/10"
          title={isDarkMode ? "Light Mode" : "Dark Mode"}
          onClick={() => setDarkMode(!isDarkMode)}
        >
          {isDarkMode ? <Sun size={16} /> : <Moon size={16} />}
        </button>
      </header>
      <main className="custom-scrollbar flex flex-1 items-center justify-center overflow-auto p-6">
        <section className="flex items-center gap-3 rounded-xl border border-slate-200 p-6 dark:border-brand-dark/40">
          <Activity className="text-brand-primary dark:text-blue-400" />
          {answer.state === "waiting" && <p>Connecting…</p>}
          {answer.state === "ok" && (
            <p>
              {answer.info.status} · {answer.info.engine} · {answer.info.version}
            </p>
          )}
          {answer.state === "failed" && <p className="text-red-600">{answer.error}</p>}
        </section>
      </main>
    </div>
  );
}
