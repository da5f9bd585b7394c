#pragma once

#include <string>

#include "config/service_settings.hpp"

namespace pairsweep {

// The Content-Security-Policy of every page and asset the program serves.
// Scripts, styles, fonts and workers come only from the program's own
// origin, and no page runs inline script or eval. Previews read the drive's
// download addresses, which are on hosts nobody can list in advance (each
// tenant's content hosts): pictures, media and reads may come from any https
// source. Frames hold the program's own pages and the online document
// viewer. A stand-in build's services (plain http on loopback) stand for
// every outside host the previews reach, so its origin is allowed wherever
// those are. No plug-ins, no <base>, no form submission, and only the
// program's own pages may frame its pages.
std::string content_security_policy(const ServiceSettings& services);

// The policy of the PDF frame's page. The frame is sandboxed to an opaque
// origin, where 'self' matches nothing, so the program's own addresses are
// named, and only the folder of the frame's files: its script and style, and
// pdf.js's data that it reads or loads as fonts. pdf.js's worker starts from a blob of the
// frame's own script (an opaque origin may start none from an address). The
// frame reads nothing else: the panel hands it the PDF's bytes.
std::string pdf_frame_content_policy();

}  // namespace pairsweep
