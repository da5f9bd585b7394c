#pragma once

#include <string>

namespace pairsweep::platform {

// The page's global API, window.__PAIRSWEEP__, for the main world of every
// top frame of the app origin, injected before the page's own scripts. It
// holds no privilege: each call travels as JSON text in a DOM custom event
// ("pairsweep:request") to the backend's bridge, which answers with
// "pairsweep:response" and delivers native events with "pairsweep:event".
//
//   invoke(name, args?)      -> Promise of the command's JSON result; rejects with the error text
//   listen(event, handler)   -> unlisten(); handler({event, payload})
//   emit(event, payload?)    -> Promise; every page's listeners get it
//   openUrl(url)             -> Promise; http(s), mailto and tel only, in the system browser
//   window.minimize() / toggleMaximize() / startDragging() -> Promise, on the calling window
//   doubleClickTime          -> the desktop's double-click time in ms, as `double_click_ms` gives it
std::string page_api_script(int double_click_ms);

}  // namespace pairsweep::platform
