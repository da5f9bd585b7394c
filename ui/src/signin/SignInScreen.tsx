import type { AccountType } from "../shared/records";

export interface SignInScreenProps {
  onLogin: (accessToken: string, accountType: AccountType, refreshToken: string | null) => void;
}

// Placeholder until the sign-in screen lands.
export function SignInScreen(_props: SignInScreenProps) {
  return <p>Sign In Personal</p>;
}
