import type { ScreenId } from "../app/session";
import type { AccountType } from "../shared/records";

export interface HomeScreenProps {
  navigate: (screen: ScreenId) => void;
  token: string;
  /** Passed along; the home screen does not use it. */
  accountType: AccountType;
  onLogout: () => void;
}

// Placeholder until the home screen lands.
export function HomeScreen(_props: HomeScreenProps) {
  return <p>Home</p>;
}
