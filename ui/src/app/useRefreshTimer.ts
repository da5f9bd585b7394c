import { useEffect, useRef } from "react";
import { refreshPeriodMs, refreshSession, type RefreshedTokens, type Session } from "./session";

/**
 * While a token is held, refreshes the session every 50 minutes. Any change of
 * the session starts a fresh full period; a refresh that ends after the
 * session changed is dropped.
 */
export function useRefreshTimer(session: Session, onRefreshed: (tokens: RefreshedTokens) => void): void {
  const handler = useRef(onRefreshed);
  handler.current = onRefreshed;
  const { token, refreshToken, accountType } = session;

  useEffect(() => {
    if (!token) return;
    let current = true;
    const timer = setInterval(() => {
      void refreshSession({ refreshToken, accountType }, () => current).then((tokens) => {
        if (tokens && current) handler.current(tokens);
      });
    }, refreshPeriodMs);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [token, refreshToken, accountType]);
}
