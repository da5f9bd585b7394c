#include "platform/page_api_script.hpp"

#include <string_view>

namespace pairsweep::platform {

namespace {

// A function of the values the platform hands the page, called with them below.
constexpr std::string_view api_function = R"js(((doubleClickTime) => {
  'use strict';
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const parse = (text) => {
    try { return JSON.parse(text); } catch { return null; }
  };
  const call = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify(Object.assign({}, message, { id }));
    } catch (error) {
      reject(String(error));
      return;
    }
    pending.set(id, { resolve, reject });
    window.dispatchEvent(new CustomEvent('pairsweep:request', { detail: text }));
  });
  const settle = (answer) => {
    const call = answer && pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  };
  window.addEventListener('pairsweep:response', (event) => settle(parse(event.detail)));
  // Large results come as a call of this with the answer object itself.
  Object.defineProperty(window, '__pairsweepAnswer', { value: settle });
  window.addEventListener('pairsweep:event', (event) => {
    const message = parse(event.detail);
    const entries = message && listeners.get(message.event);
    if (!entries) return;
    for (const entry of [...entries]) {
      try {
        entry.handler({ event: message.event, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  });
  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = { handler };  // one entry per call, so each unlisten removes only its own
    listeners.get(event).add(entry);
    return () => { listeners.get(event)?.delete(entry); };
  };
  const windowCall = (operation) => () => call({ kind: 'window', operation });
  Object.defineProperty(window, '__PAIRSWEEP__', {
    value: Object.freeze({
      invoke: (name, args) => call({ kind: 'invoke', name, args }),
      listen,
      doubleClickTime,
      emit: (event, payload) => call({ kind: 'emit', event, payload }),
      openUrl: (url) => call({ kind: 'openUrl', url }),
      window: Object.freeze({
        minimize: windowCall('minimize'),
        toggleMaximize: windowCall('toggleMaximize'),
        startDragging: windowCall('startDragging'),
      }),
    }),
  });
}))js";

}  // namespace

std::string page_api_script(int double_click_ms) {
  return std::string(api_function) + "(" + std::to_string(double_click_ms) + ");\n";
}

}  // namespace pairsweep::platform
