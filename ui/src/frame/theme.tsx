import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

interface Theme {
  isDarkMode: boolean;
  toggleDarkMode: () => void;
}

const ThemeContext = createContext<Theme | null>(null);

/** Dark mode starts off at every start and is never stored; the root's "dark" class carries it. */
export function ThemeProvider({ children }: { children: ReactNode }) {
  const [isDarkMode, setDarkMode] = useState(false);
  useEffect(() => {
    document.documentElement.classList.toggle("dark", isDarkMode);
  }, [isDarkMode]);
  const theme = useMemo(() => ({ isDarkMode, toggleDarkMode: () => setDarkMode((dark) => !dark) }), [isDarkMode]);
  return <ThemeContext.Provider value={theme}>{children}</ThemeContext.Provider>;
}

export function useTheme(): Theme {
  const theme = useContext(ThemeContext);
  if (!theme) throw new Error("useTheme must be used within a ThemeProvider");
  return theme;
}
