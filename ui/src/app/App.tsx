import { useCallback, useEffect, useRef, useState } from "react";
import { AppFrame } from "../frame/AppFrame";
import { HomeScreen } from "../home/HomeScreen";
import { FolderPicker } from "../picker/FolderPicker";
import { ResultsView } from "../results/ResultsView";
import { removalOutcome, withFilesRemoved } from "../results/removal";
import { errorText, invoke, listen } from "../shared/bridge";
import { latestPerFrame } from "../shared/latestPerFrame";
import type { AccountType, ScanMode, ScanProgress, ScanResult } from "../shared/records";
import { SignInScreen } from "../signin/SignInScreen";
import { clearStoredSession, firstScreen, storeSession, type ScreenId, type Session } from "./session";
import { useRefreshTimer } from "./useRefreshTimer";

/** The page's root: the session, the screen shown, and the scan and removal state that outlives screens. */
export function App({ initialSession }: { initialSession: Session }) {
  const [currentScreen, navigate] = useState<ScreenId>(() => firstScreen(initialSession));
  const [session, setSession] = useState<Session>(initialSession);
  const { token, accountType } = session;

  const [scanResults, setScanResults] = useState<ScanResult | null>(null);
  const [isScanning, setScanning] = useState(false);
  const [isCancelling, setCancelling] = useState(false);
  const [activeScanMode, setActiveScanMode] = useState<ScanMode>("deep");
  const [scanProgress, setScanProgress] = useState<ScanProgress | null>(null);
  const [isDeleting, setDeleting] = useState(false);
  const [deleteResult, setDeleteResult] = useState<string | null>(null);
  // A scan and a removal may overlap; Logout stays disabled until both have ended.
  const isProcessing = isScanning || isDeleting;

  // React keeps the state of the render before the last one until the next render. One more render after the
  // results change lets the replaced results be collected: tens of MB for a large drive.
  const [, setResultsRenders] = useState(0);
  useEffect(() => setResultsRenders((renders) => renders + 1), [scanResults]);

  useEffect(() => {
    // A scan of many files sends bursts of progress: one render per frame is enough.
    const progress = latestPerFrame(setScanProgress);
    const unlisten = listen<ScanProgress>("scan-progress", progress.push);
    return () => {
      unlisten();
      progress.cancel();
    };
  }, []);

  useRefreshTimer(session, (refreshed) =>
    setSession((held) => ({ ...held, token: refreshed.token, refreshToken: refreshed.refreshToken ?? held.refreshToken })),
  );

  const onLogin = useCallback((accessToken: string, type: AccountType, refreshToken: string | null) => {
    const newRefreshToken = refreshToken || null;
    void storeSession({ accessToken, accountType: type, ...(newRefreshToken ? { refreshToken: newRefreshToken } : {}) });
    setSession((held) => ({ token: accessToken, accountType: type, refreshToken: newRefreshToken ?? held.refreshToken }));
    navigate("home");
  }, []);

  // Counts logouts, so that a scan started in an earlier session can tell that
  // its answer no longer belongs on screen.
  const logouts = useRef(0);

  const onLogout = useCallback(() => {
    logouts.current += 1;
    void clearStoredSession();
    setSession({ token: null, refreshToken: null, accountType: "personal" });
    setScanResults(null);
    navigate("auth");
  }, []);

  const onStartScan = useCallback(
    async (mode: ScanMode, folderIds: string[]) => {
      if (!token) return;
      const startedIn = logouts.current;
      setScanning(true);
      setScanProgress(null);
      setActiveScanMode(mode);
      try {
        const result = await invoke<ScanResult>(mode === "deep" ? "deep_scan" : "quick_scan", { token, folderIds });
        // After a logout the results would reopen a signed-out session's screen.
        if (logouts.current !== startedIn) return;
        setScanResults(result);
        navigate("results");
      } catch (error) {
        console.error("Scan failed:", error);
        // After a logout the alert would stand over the sign-in screen.
        if (logouts.current !== startedIn) return;
        window.alert(`Scan failed: ${errorText(error)}`);
      } finally {
        setScanning(false);
        setCancelling(false);
        setScanProgress(null);
      }
    },
    [token],
  );

  const onCancelScan = useCallback(async () => {
    setCancelling(true);
    try {
      await invoke("cancel_scan");
    } catch (error) {
      console.error("Failed to cancel scan", error);
    }
  }, []);

  const onDelete = useCallback(
    async (permanent: boolean, fileIds: string[], keptLastCopies: number) => {
      if (!token || fileIds.length === 0) return;
      setDeleting(true);
      setDeleteResult(null);
      try {
        const answer = await invoke<unknown>(permanent ? "delete_files" : "move_to_trash", { token, fileIds });
        const { removed, message } = removalOutcome(fileIds, answer, keptLastCopies);
        setDeleteResult(message);
        setScanResults((held) => held && withFilesRemoved(held, removed));
      } catch (error) {
        console.error("Delete failed:", error);
        setDeleteResult(`Error: ${errorText(error)}`);
      } finally {
        setDeleting(false);
      }
    },
    [token],
  );

  function screen() {
    if (currentScreen === "auth") return <SignInScreen onLogin={onLogin} />;
    // Without a session the other screens have nothing to show.
    if (!token) return null;
    switch (currentScreen) {
      case "home":
        return <HomeScreen navigate={navigate} token={token} accountType={accountType} onLogout={onLogout} />;
      case "scan":
        return (
          <FolderPicker
            token={token}
            isScanning={isScanning}
            isCancelling={isCancelling}
            activeScanMode={activeScanMode}
            scanProgress={scanProgress}
            onStartScan={onStartScan}
            onCancelScan={onCancelScan}
          />
        );
      case "results":
        return (
          <ResultsView
            navigate={navigate}
            scanResults={scanResults}
            isDeleting={isDeleting}
            deleteResult={deleteResult}
            setDeleteResult={setDeleteResult}
            onDelete={onDelete}
          />
        );
    }
  }

  return (
    <AppFrame currentScreen={currentScreen} navigate={navigate} onLogout={onLogout} isProcessing={isProcessing}>
      {screen()}
    </AppFrame>
  );
}
