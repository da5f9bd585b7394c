#pragma once

// Pages that drive the real web view. Each reports what it saw through the
// page API; the native side of the test only answers and records.

namespace pairsweep::platform::test {

inline constexpr const char* alpha_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/module.js"></script>
<style>body { margin: 0 } a { position: absolute; left: 10px; font-size: 24px } iframe { width: 40px; height: 20px }</style>
</head><body>
<a id="outside" href="https://example.com/ctrl-clicked" style="top: 10px">outside</a>
<a id="blank" href="https://example.com/blank" target="_blank" style="top: 60px">blank</a>
<div style="position: absolute; top: 150px" id="frames"></div>
<script>
const api = window.__PAIRSWEEP__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
// No ceiling of its own: the session's limit ends a page that never gets there.
const waitFor = async (condition) => {
  while (!condition()) await sleep(20);
};
const center = (id) => {
  const box = document.getElementById(id).getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
};
const frameReports = [];
window.addEventListener('message', (event) => frameReports.push(event.data));

// Tries every way to reach the native side, then tells the parent what it could see.
const intruder = (name) => `<script>
  const seen = { frame: '${name}', api: typeof window.__PAIRSWEEP__,
                 handler: typeof window.webkit?.messageHandlers?.pairsweep, parentApi: 'blocked', parentEvent: 'blocked' };
  const call = JSON.stringify({ id: 1, kind: 'invoke', name: 'forbidden', args: { via: '${name}' } });
  try { window.__PAIRSWEEP__.invoke('forbidden', {}); } catch (e) {}
  try { window.webkit.messageHandlers.pairsweep.postMessage(call); } catch (e) {}
  window.dispatchEvent(new CustomEvent('pairsweep:request', { detail: call }));
  try { seen.parentApi = typeof parent.__PAIRSWEEP__; parent.__PAIRSWEEP__.invoke('forbidden', {}); } catch (e) {}
  try { parent.dispatchEvent(new CustomEvent('pairsweep:request', { detail: call })); seen.parentEvent = 'sent'; } catch (e) {}
  parent.postMessage(seen, '*');
<\/script>`;

async function main() {
  const r = {};
  r.moduleRan = window.moduleRan === true;
  r.size = [innerWidth, innerHeight];

  r.echo = await settle(api.invoke('echo', { text: 'h\u00e9llo "q"', list: [1, 2.5, { nested: null }] }));
  r.noArgs = await settle(api.invoke('echo'));
  r.fail = await settle(api.invoke('fail', {}));
  r.drop = await settle(api.invoke('drop'));
  r.twice = await settle(api.invoke('twice'));
  r.arrayArgs = await settle(api.invoke('echo', [1, 2]));

  // Results too large for the reply reach the page another way: each its own, whatever texts they hold.
  const large = await Promise.all([30000, 40000].map((count) => settle(api.invoke('large', { count }))));
  r.large = large.map(({ ok, value, error }) => ok
    ? { count: value.items.length, same: value.items.every((item, n) => item.n === n && item.text === `h\u00e9llo "q" <\/script> \u2028 \\ ${n}`) }
    : error);

  const heard = [];
  const stop = api.listen('native-event', (event) => heard.push(event));
  api.listen('native-event', () => heard.push('unlistened'))();
  await api.invoke('emit_native');
  await waitFor(() => heard.length > 0);
  await sleep(100);
  r.nativeEvents = heard;
  stop();

  while (!(await api.invoke('beta_listening'))) await sleep(20);
  const selfHeard = [];
  api.listen('page-event', (event) => selfHeard.push(event.payload));
  r.emit = await settle(api.emit('page-event', { from: 'alpha' }));
  await waitFor(() => selfHeard.length > 0);
  r.selfHeard = selfHeard;

  r.minimize = await settle(api.window.minimize());
  r.toggleMaximize = await settle(api.window.toggleMaximize());

  r.open = {};
  for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.com/x',
                     'https://example.com/opened', 'mailto:someone@example.com'])
    r.open[url] = await settle(api.openUrl(url));

  const probe = async (path) => {
    const answer = await fetch(path);
    return { status: answer.status, type: answer.headers.get('content-type'), body: await answer.text() };
  };
  const image = (url) => new Promise((resolve) => {
    const picture = new Image();
    picture.onload = () => resolve('loaded');
    picture.onerror = () => resolve('refused');
    picture.src = url;
  });
  r.assets = { module: await probe('/module.js'), spaced: await probe('/data%20file.json'),
               svg: await probe('/picture.svg'), missing: await probe('/missing.png'),
               badEscape: await probe('/data%zzfile.json'),
               ownHost: await image('app://localhost/picture.svg'), otherHost: await image('app://elsewhere/picture.svg') };

  const frames = document.getElementById('frames');
  const dataFrame = document.createElement('iframe');
  dataFrame.src = 'data:text/html,' + encodeURIComponent(intruder('data'));
  const sandboxed = document.createElement('iframe');
  sandboxed.sandbox = 'allow-scripts';
  sandboxed.srcdoc = intruder('srcdoc');
  frames.append(dataFrame, sandboxed);
  await waitFor(() => frameReports.length >= 2);
  await sleep(300);
  r.frames = frameReports;

  localStorage.setItem('persisted', 'kept');

  await api.invoke('click_links', { ctrl: center('outside'), blank: center('blank') });
  // Once the browser has both, a click that also navigated here would have by now.
  while (!(await api.invoke('links_opened'))) await sleep(20);
  r.location = location.href;
  await api.invoke('report', r);
}
window.addEventListener('load', () => main().catch((error) => api.invoke('report', { crashed: String(error) })));
</script></body></html>)html";

inline constexpr const char* beta_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
const api = window.__PAIRSWEEP__;
const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
api.listen('page-event', async (event) => {
  const refused = { minimize: await settle(api.window.minimize()), emit: await settle(api.emit('x', 1)),
                    openUrl: await settle(api.openUrl('https://example.com/beta')) };
  await api.invoke('beta_saw', { payload: event.payload, refused, visibility: document.visibilityState });
});
api.invoke('beta_ready');
</script></body></html>)html";

// Loaded into a window at a foreign address: it must find no way in.
inline constexpr const char* foreign_page = R"html(<!doctype html>
<html><head><script>
const call = JSON.stringify({ id: 1, kind: 'invoke', name: 'forbidden', args: {} });
window.dispatchEvent(new CustomEvent('pairsweep:request', { detail: call }));
try { window.webkit.messageHandlers.pairsweep.postMessage(call); } catch (e) {}
try { window.__PAIRSWEEP__.invoke('forbidden', {}); } catch (e) {}
document.title = 'foreign:' + typeof window.__PAIRSWEEP__ + ':' + typeof window.webkit?.messageHandlers?.pairsweep;
</script></head><body></body></html>)html";

inline constexpr const char* persist_page = R"html(<!doctype html>
<html><head><script>
window.__PAIRSWEEP__.invoke('stored', { value: localStorage.getItem('persisted') });
</script></head><body></body></html>)html";

// A text field over the right half of the window, where a drop of text would
// land; it reports what reached the page when it hears "report".
inline constexpr const char* input_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100% }
textarea { position: fixed; top: 0; right: 0; width: 50%; height: 100%; margin: 0; border: 0; padding: 0; resize: none }
</style></head><body><textarea id="field"></textarea><script>
const api = window.__PAIRSWEEP__;
const seen = [];
for (const type of ['dragenter', 'dragover', 'drop'])
  document.addEventListener(type, () => { if (!seen.includes(type)) seen.push(type); }, true);
api.listen('report', () =>
  api.invoke('report', { location: location.href, text: document.getElementById('field').value, seen }));
api.invoke('ready');
</script></body></html>)html";

// Under a content policy that allows no inline script and no outside
// pictures: links the user clicks, a link that asks for a download (only
// same-origin links download), a frame of another origin and a frame
// answered as an attachment. `ORIGIN` stands for the test's own web server.
inline constexpr const char* guard_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/guard.js"></script>
<script>window.inlineRan = true;</script>
<style>body { margin: 0 } a { position: absolute; left: 10px; font-size: 24px }
iframe { position: absolute; border: 0 }</style>
</head><body>
<a id="plain" href="ORIGIN/outside?from=plain" style="top: 10px">plain</a>
<a id="mail" href="mailto:support@example.com" style="top: 60px">mail</a>
<a id="save" href="/notes.txt?token=secret" download style="top: 110px">save</a>
<iframe id="foreign" src="ORIGIN/frame.html" style="left: 10px; top: 160px; width: 200px; height: 130px"></iframe>
<iframe id="attachment" src="ORIGIN/attachment.pdf?token=secret" style="left: 220px; top: 160px; width: 100px; height: 100px"></iframe>
<img src="ORIGIN/picture.png?token=secret" alt="">
</body></html>)html";

inline constexpr const char* guard_script = R"js(
const api = window.__PAIRSWEEP__;
const center = (id) => {
  const box = document.getElementById(id).getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
};
const corner = (id) => {
  const box = document.getElementById(id).getBoundingClientRect();
  return { x: Math.round(box.left), y: Math.round(box.top) };
};
api.listen('report', () => api.invoke('report', { location: location.href }));
// The headers that matter of each kind of file: the page, a page with a policy of its own, a shared file, a script.
const headers = (path) => fetch(path).then((answer) => ({
  policy: answer.headers.get('content-security-policy'), anyOrigin: answer.headers.get('access-control-allow-origin') }));
Promise.all(['/guard.html', '/framed.html', '/shared/data.txt', '/guard.js'].map(headers)).then(([page, framed, shared, script]) =>
  api.invoke('ready', {
    policy: page.policy, served: { page, framed, shared, script }, inlineRan: window.inlineRan === true,
    plain: center('plain'), mail: center('mail'), save: center('save'), frame: corner('foreign') }));
)js";

// Served from the test's web server into the guard page's frame: each button,
// clicked, sends the top window elsewhere.
inline constexpr const char* navigating_frame_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
body { margin: 0 } button { position: absolute; left: 0; width: 200px; height: 30px }
</style></head><body>
<button style="top: 0" onclick="top.location = location.origin + '/outside?from=frame'">outside</button>
<button style="top: 40px" onclick="top.location = 'app://localhost/other.html'">app page</button>
<button style="top: 80px" onclick="top.location = 'about:blank'">blank</button>
</body></html>)html";

}  // namespace pairsweep::platform::test
