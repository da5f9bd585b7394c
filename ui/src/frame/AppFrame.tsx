import type { ReactNode } from "react";
import type { ScreenId } from "../app/session";

export interface AppFrameProps {
  currentScreen: ScreenId;
  navigate: (screen: ScreenId) => void;
  onLogout: () => void;
  isProcessing: boolean;
  children: ReactNode;
}

// Placeholder until the frame lands: the screen alone.
export function AppFrame({ children }: AppFrameProps) {
  return <div className="flex h-screen flex-col overflow-hidden rounded-lg bg-white dark:bg-[#0f172a]">{children}</div>;
}
