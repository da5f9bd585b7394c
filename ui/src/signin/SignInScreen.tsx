import { Briefcase, ChevronRight, LoaderCircle, User, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke, listen, openInBrowser } from "../shared/bridge";
import type { AccountType, TokenResponse } from "../shared/records";

export interface SignInScreenProps {
  onLogin: (accessToken: string, accountType: AccountType, refreshToken: string | null) => void;
}

/** The failure's own text when it is one, else the step's fixed text. */
export function failureText(failure: unknown, fallback: string): string {
  return typeof failure === "string" && failure !== "" ? failure : fallback;
}

interface Attempt {
  /** Counts attempts, so the answer of one that was cancelled is dropped. */
  id: number;
  waiting: boolean;
  accountType: AccountType | "";
}

export function SignInScreen({ onLogin }: SignInScreenProps) {
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The event handler outlives renders: it reads the attempt from here, never from a stale closure.
  const attempt = useRef<Attempt>({ id: 0, waiting: false, accountType: "" });
  const login = useRef(onLogin);
  login.current = onLogin;

  function enter(next: Omit<Attempt, "id">, newAttempt = false) {
    attempt.current = { ...next, id: attempt.current.id + (newAttempt ? 1 : 0) };
    setWaiting(next.waiting);
  }
  const isCurrent = (id: number) => attempt.current.id === id && attempt.current.waiting;

  async function startSignIn(accountType: AccountType) {
    setError(null);
    enter({ waiting: true, accountType }, true);
    const id = attempt.current.id;
    try {
      const address = await invoke<string>("get_auth_url", { accountType });
      await openInBrowser(address);
    } catch (failure) {
      if (!isCurrent(id)) return;
      setError(failureText(failure, "Failed to start authentication."));
      enter({ waiting: false, accountType });
    }
  }

  function cancel() {
    enter({ waiting: false, accountType: "" }, true);
  }

  useEffect(() => {
    let shown = true;
    const stop = listen<unknown>("auth-callback", async (code) => {
      const { id, waiting: isWaiting, accountType } = attempt.current;
      if (typeof code !== "string" || code === "" || !isWaiting || accountType === "") return;
      setError(null);
      try {
        const answer = await invoke<TokenResponse>("exchange_code", { code, accountType });
        if (!shown || !isCurrent(id)) return;
        if (answer.access_token) login.current(answer.access_token, accountType, answer.refresh_token || null);
      } catch (failure) {
        if (!shown || !isCurrent(id)) return;
        setError(failureText(failure, "Authentication failed. Please try again."));
        enter({ waiting: false, accountType });
      }
    });
    return () => {
      shown = false;
      stop();
    };
  }, []);

  return (
    <div className="animate-enter flex h-full flex-col overflow-hidden rounded-xl border border-slate-200 bg-white shadow-sm dark:border-slate-800 dark:bg-[#0f172a]">
      <div className="relative flex flex-col items-center gap-3 overflow-hidden border-b border-slate-100 bg-gradient-to-b from-sky-50/70 to-transparent px-8 pt-8 pb-6 dark:border-slate-800 dark:from-sky-500/5">
        <img
          src="/onedrive.svg"
          alt=""
          aria-hidden
          className="pointer-events-none absolute -top-6 right-10 h-56 rotate-12 opacity-[0.03] dark:opacity-[0.05]"
          draggable={false}
        />
        <img src="/onedrive.svg" alt="OneDrive" className="relative h-10" draggable={false} />
        <h2 className="relative text-xs font-bold tracking-[0.3em] text-slate-500 uppercase dark:text-slate-400">
          Advanced OneDrive Duplicate Management
        </h2>
      </div>
      {error !== null && (
        <div
          role="alert"
          className="mx-8 mt-5 rounded-lg border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
        >
          {error}
        </div>
      )}
      {waiting ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-4 px-8 text-center">
          <LoaderCircle size={44} className="animate-spin text-[#004a87] dark:text-sky-400" />
          <h3 className="text-lg font-semibold text-slate-800 dark:text-slate-100">Authenticating with Microsoft</h3>
          <p className="max-w-sm text-sm text-slate-500 dark:text-slate-400">
            Please complete the sign-in in your browser. This window will update automatically.
          </p>
          <button
            type="button"
            onClick={cancel}
            className="mt-2 rounded px-2 py-1 text-sm font-semibold text-red-600 underline underline-offset-4 hover:text-red-700 focus-visible:outline-2 focus-visible:outline-red-400 dark:text-red-400 dark:hover:text-red-300"
          >
            Cancel
          </button>
        </div>
      ) : (
        <div className="grid flex-1 grid-cols-2 divide-x divide-slate-100 dark:divide-slate-800">
          <AccountPane
            heading="Personal Workspace"
            Icon={User}
            button="Sign In Personal"
            tone="blue"
            caption="Use your personal Outlook, Hotmail or Live account to scan your OneDrive."
            onSignIn={() => void startSignIn("personal")}
          />
          <AccountPane
            heading="Business Workspace"
            Icon={Briefcase}
            button="Sign In Business"
            tone="indigo"
            caption="Authenticate via SharePoint or Office 365 Enterprise for organization-wide scanning."
            onSignIn={() => void startSignIn("business")}
          />
        </div>
      )}
    </div>
  );
}

const tones = {
  blue: {
    tile: "bg-sky-50 text-[#0078d4] dark:bg-sky-500/10 dark:text-sky-300",
    button: "bg-[#0078d4] hover:bg-[#006cbe] focus-visible:outline-[#0078d4] shadow-[#0078d4]/25",
  },
  indigo: {
    tile: "bg-indigo-50 text-indigo-600 dark:bg-indigo-500/10 dark:text-indigo-300",
    button: "bg-indigo-600 hover:bg-indigo-700 focus-visible:outline-indigo-500 shadow-indigo-600/25",
  },
} as const;

function AccountPane(props: {
  heading: string;
  Icon: LucideIcon;
  button: string;
  tone: keyof typeof tones;
  caption: string;
  onSignIn: () => void;
}) {
  const { heading, Icon, button, tone, caption, onSignIn } = props;
  return (
    <section className="flex flex-col items-center justify-center gap-6 px-10 py-8 text-center">
      <h3 className="text-xs font-bold tracking-[0.25em] text-slate-500 uppercase dark:text-slate-400">{heading}</h3>
      <div className={`flex h-24 w-24 items-center justify-center rounded-3xl ${tones[tone].tile}`}>
        <Icon size={44} strokeWidth={1.6} />
      </div>
      <button
        type="button"
        onClick={onSignIn}
        className={`flex w-full max-w-xs items-center justify-center gap-2 rounded-xl px-5 py-3 text-sm font-semibold text-white shadow-lg transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 ${tones[tone].button}`}
      >
        {button}
        <ChevronRight size={18} />
      </button>
      <p className="max-w-xs text-xs leading-relaxed text-slate-500 dark:text-slate-400">{caption}</p>
    </section>
  );
}
