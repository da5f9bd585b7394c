// The maker's details and addresses that the page shows or opens. The maker
// supplies the real ones; until then they live under the reserved domain
// quenterby.example, which never reaches anyone.

import sharedConstants from "@shared/shared_constants.json";

export const pageSettings = {
  makerName: "Quenterby",
  makerTagline: "Tools that keep your cloud tidy",
  /** At the footer's right end. */
  companyName: "Quenterby Software",
  /** Opened in the system browser when the user exits. */
  productPageUrl: "https://quenterby.example/pairsweep",
  /** Opened by the title bar's "Software Guide". */
  guidePageUrl: "https://quenterby.example/pairsweep/guide",
  blogUrl: "https://blog.quenterby.example",
  websiteUrl: "https://quenterby.example",
  supportEmail: "support@quenterby.example",
  copyright: "© 2026 Quenterby Software. All rights reserved.",
  /**
   * Renders an Office document from its public address (`url`, `embedded` query
   * values). The native side's content policy allows its origin in frames.
   */
  documentViewerUrl: sharedConstants.documentViewerUrl,
} as const;
