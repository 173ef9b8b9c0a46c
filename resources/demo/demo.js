'use strict';

// The application puts the bridge object on the page; in an ordinary browser it is absent
// and every bridge read-out falls back to a quiet placeholder.
const bridge = window.QVPollDocument;
const connected = typeof bridge === 'object' && bridge !== null;
const NOT_YET = 'not available yet';
const $ = (id) => document.getElementById(id);

// Calls one native operation; operations the native side lacks or rejects answer undefined
// so the page keeps working.
function call(name, ...args) {
  if (!connected || typeof bridge[name] !== 'function') return undefined;
  try {
    return bridge[name](...args);
  } catch (error) {
    console.warn(`QVPollDocument.${name} failed:`, error);
    return undefined;
  }
}

// Operations answer JSON as text; an empty answer means "not implemented yet".
function parseJSON(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try { return JSON.parse(text); } catch { return null; }
}

const round = (n) => Math.round(Number(n));
const isRect = (r) => r && r.origin && r.size;
const describeSize = (r) => `${round(r.size.width)} × ${round(r.size.height)}`;
const describeRect = (r) => `${describeSize(r)} at (${round(r.origin.x)}, ${round(r.origin.y)})`;

// A screen may be a bare rectangle or an object that carries one as its frame.
const screenRect = (s) => (isRect(s) ? s : s && isRect(s.frame) ? s.frame : null);

// Newest entry first; the placeholder line goes once something real arrives.
function appendLine(list, text) {
  list.querySelector('.muted')?.remove();
  const item = document.createElement('li');
  const time = document.createElement('time');
  time.textContent = new Date().toTimeString().slice(0, 8);
  item.append(time, text);
  list.prepend(item);
  while (list.children.length > 30) list.lastChild.remove();
}

/* ---------- Poll ---------- */

function renderPoll(chosen) {
  const buttons = [...document.querySelectorAll('#answers button')];
  const total = buttons.reduce((sum, b) => sum + Number(b.dataset.votes), 0);
  for (const b of buttons) {
    const share = total ? (100 * Number(b.dataset.votes)) / total : 0;
    b.querySelector('.pct').textContent = `${Math.round(share)}%`;
    b.querySelector('.bar > span').style.width = `${share}%`;
    b.classList.toggle('chosen', b === chosen);
  }
  $('total').textContent = `${total} votes${chosen ? ' · thanks for voting' : ''}`;
  if (chosen) beat();
}

function setUpPoll() {
  let chosen = null;
  for (const b of document.querySelectorAll('#answers button')) {
    b.addEventListener('click', () => {
      if (chosen === b) return;
      if (chosen) chosen.dataset.votes = Number(chosen.dataset.votes) - 1;
      b.dataset.votes = Number(b.dataset.votes) + 1;
      chosen = b;
      renderPoll(chosen);
    });
  }
  // One frame at zero width first, so the bars visibly grow in.
  requestAnimationFrame(() => requestAnimationFrame(() => renderPoll(null)));
}

/* ---------- Bridge ---------- */

function setUpTabs() {
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  for (const tab of tabs) {
    tab.addEventListener('click', () => {
      for (const other of tabs) {
        const selected = other === tab;
        other.setAttribute('aria-selected', String(selected));
        $(other.getAttribute('aria-controls')).hidden = !selected;
      }
    });
  }
}

function showConnection() {
  const dot = $('dot');
  if (!connected) {
    document.documentElement.classList.add('standalone');
    dot.classList.add('off');
    $('connection').textContent = 'Not connected to the native side';
    const controls = '.bridge input, .bridge form button, #window-controls button, #anchor';
    for (const el of document.querySelectorAll(controls)) {
      el.disabled = true;
    }
    return;
  }
  const count = Object.keys(bridge).filter((key) => typeof bridge[key] === 'function').length;
  dot.classList.add('on');
  $('connection').textContent = `Connected: ${count} native operations`;
}

// The live dot beats once when something changes; a dot that pulsed for ever
// would keep the page rendering while nothing happens.
function beat() {
  const pulse = document.querySelector('.pulse');
  if (!pulse) return;
  pulse.classList.remove('beat');
  void pulse.offsetWidth; // starts the animation again
  pulse.classList.add('beat');
}

// Sets a readout's text; only a change touches the page and makes the dot beat.
function showText(id, text) {
  const element = $(id);
  if (element.textContent === text) return;
  element.textContent = text;
  beat();
}

// Geometry and full-screen state change behind the page's back. The page
// reads them again when the window tells it something happened (the pointer
// came, went or moved: a drag moves the window; a resize; full screen; focus),
// once per frame at most, and not on a timer: an idle page costs nothing.
function refreshReadouts() {
  const frame = parseJSON(call('windowFrameJSON'));
  showText('frame', isRect(frame) ? describeRect(frame) : NOT_YET);

  const screens = parseJSON(call('screensJSON'));
  const rects = Array.isArray(screens) ? screens.map(screenRect).filter(Boolean) : [];
  showText('screens', rects.length ? `${rects.length}: ${rects.map(describeSize).join(', ')}` : NOT_YET);

  if (!$('tab-window').hidden) refreshWindowTab(frame, Array.isArray(screens) ? screens : []);
}

let readoutsScheduled = false;
function scheduleReadouts() {
  if (!connected || readoutsScheduled) return;
  readoutsScheduled = true;
  requestAnimationFrame(() => {
    readoutsScheduled = false;
    refreshReadouts();
  });
}

function showPreferences() {
  const text = call('preferencesJSON');
  $('prefs').textContent = typeof text === 'string' && text ? text : '–';
}

// Counting visits in the stored preferences shows that they survive a restart.
function countVisit() {
  if (!connected) {
    $('visits').textContent = 'not stored';
    return;
  }
  const stored = parseJSON(call('preferencesJSON'));
  const prefs = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  const visits = (Number.isInteger(prefs.demoVisits) ? prefs.demoVisits : 0) + 1;
  prefs.demoVisits = visits;
  call('setPreferencesJSON', JSON.stringify(prefs));
  $('visits').textContent = `Visits: ${visits}`;
  call('log', `demo page loaded, visit ${visits}`);
  showPreferences();
}

// Each registered script is evaluated by the native side when its event happens.
const CALLBACKS = [
  ['KeynoteDidLaunch', 'Keynote launched'], ['KeynoteDidQuit', 'Keynote quit'],
  ['KeynoteDidStartSlideshow', 'Keynote slideshow started'], ['KeynoteDidStopSlideshow', 'Keynote slideshow stopped'],
  ['PowerPointDidLaunch', 'PowerPoint launched'], ['PowerPointDidQuit', 'PowerPoint quit'],
  ['PowerPointDidStartSlideshow', 'PowerPoint slideshow started'],
  ['PowerPointDidStopSlideshow', 'PowerPoint slideshow stopped'],
  ['WindowWentFullScreen', 'Window went full screen'], ['WindowWentOutOfFullScreen', 'Window left full screen'],
];

function registerCallbacks() {
  window.demoEvent = (text, event) => {
    appendLine($('events'), String(text));
    beat();
    scheduleReadouts();
    if (String(event).startsWith('Keynote') || String(event).startsWith('PowerPoint')) slideshowEvent(String(text));
  };
  if (!connected) {
    $('callbacks').textContent = 'none';
    return;
  }
  let confirmed = 0;
  for (const [event, text] of CALLBACKS) {
    const script = `window.demoEvent && window.demoEvent(${JSON.stringify(text)}, ${JSON.stringify(event)})`;
    call(`set${event}Callback`, script);
    const getter = event.charAt(0).toLowerCase() + event.slice(1) + 'Callback';
    if (call(getter) === script) confirmed += 1;
  }
  $('callbacks').textContent = `${confirmed} of ${CALLBACKS.length} registered`;
  const waiting = $('events').querySelector('.muted');
  if (waiting) waiting.textContent = 'No native events yet';
}

function setUpLog() {
  $('log-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('log-text').value.trim();
    if (!text) return;
    const sent = call('log', text) === true;
    appendLine($('log-list'), sent ? `“${text}” sent to the application log` : `“${text}” not sent`);
    $('log-text').value = '';
  });
}

function setUpTitle() {
  const current = call('windowTitle');
  if (typeof current === 'string') $('title-text').value = current;
  $('title-form').addEventListener('submit', (event) => {
    event.preventDefault();
    call('setWindowTitle', $('title-text').value);
    const now = call('windowTitle');
    $('title-state').textContent = typeof now === 'string' ? `Title is now “${now}”` : '';
  });
}

/* ---------- Window tab ---------- */

const STYLE_NAMES = ['borderless', 'titled', 'closeable', 'miniaturizable', 'resizeable',
  'textured_background', 'hud', 'utility', 'nonactivating'];

// Getter → setter, and whether the flag travels as "true"/"false" text rather than a boolean.
const TOGGLES = {
  isResizable: ['setIsResizable', false], hasShadow: ['setHasShadow', false],
  isInFullScreenMode: ['setIsInFullScreenMode', false],
  shouldAnimateWindowFrameChanges: ['setShouldAnimateWindowFrameChanges', false],
  windowBorderAutoHide: ['setWindowBorderAutoHide', true], minimizeButtonEnabled: ['setMinimizeButtonEnabled', false],
  webViewDrawsBackground: ['setWebViewDrawsBackground', true], webViewAllowsScrolling: ['setWebViewAllowsScrolling', true],
  logoutMenuEnabled: ['setLogoutMenuEnabled', false], closeButtonEnabled: ['setCloseButtonEnabled', false],
};

const json = (name) => parseJSON(call(name));
const isSize = (s) => s && Number.isFinite(Number(s.width)) && Number.isFinite(Number(s.height));
const sizeText = (s) => (isSize(s) ? `${round(s.width)}×${round(s.height)}` : '–');
const rectText = (r) => (isRect(r) ? `${sizeText(r.size)} at ${round(r.origin.x)},${round(r.origin.y)}` : '–');
const num = (id) => Number($(id).value) || 0;
const sizeFrom = (prefix) => ({ width: num(`${prefix}-w`), height: num(`${prefix}-h`) });
const styleBoxes = () => [...document.querySelectorAll('#style-names input')];

// Fields follow the window until the person edits them; acting in a group hands them back.
function fill(id, value) {
  const el = $(id);
  if (el.dataset.edited || document.activeElement === el || value === undefined) return;
  if (el.type === 'checkbox') el.checked = value;
  else el.value = typeof value === 'number' ? round(value) : value;
}
const fillSize = (prefix, s) => { if (isSize(s)) { fill(`${prefix}-w`, s.width); fill(`${prefix}-h`, s.height); } };

function refreshWindowTab(frame, screens) {
  const [content, min, max] = ['windowContentSizeJSON', 'windowMinSizeJSON', 'windowMaxSizeJSON'].map(json);
  const level = call('windowLevel');
  const style = call('styleMaskStrings');
  const names = Array.isArray(style) ? style : [];

  if (isRect(frame)) { fill('fr-x', frame.origin.x); fill('fr-y', frame.origin.y); fillSize('fr', frame.size); }
  fillSize('ct', content); fillSize('min', min); fillSize('max', max);
  fillSize('dance', json('appReopenWindowDanceThresholdSizeJSON'));
  fill('anchor', call('windowContentResizeAnchor') || undefined);
  fill('level', level);
  for (const box of styleBoxes()) fill(box.id, names.includes(box.value));
  for (const box of document.querySelectorAll('[data-toggle]')) {
    const value = call(box.dataset.toggle);
    box.disabled = value === undefined;
    box.checked = TOGGLES[box.dataset.toggle][1] ? value === 'true' : value === true;
  }

  $('default-frame').textContent = rectText(json('defaultWindowFrameJSON'));
  $('default-limits').textContent =
    `min ${sizeText(json('defaultWindowMinSizeJSON'))} · max ${sizeText(json('defaultWindowMaxSizeJSON'))}`;
  $('level-limits').textContent =
    `Maximum ${call('maximumWindowLevel') ?? '–'} · default ${call('defaultWindowLevel') ?? '–'}`;
  $('screen-frame').textContent = rectText(json('currentScreenFrameJSON'));
  $('screen-visible').textContent = rectText(json('currenScreenVisibleFrameJSON'));
  $('screen-list').replaceChildren(...screens.map((s, i) => {
    const item = document.createElement('li');
    item.textContent = `${i + 1}. ${s.type || 'screen'}: ${rectText(screenRect(s))}`;
    return item;
  }));

  if (!connected) return;
  $('st-frame').textContent = rectText(frame);
  $('st-content').textContent = `${sizeText(content)} · level ${level ?? '–'}`;
  $('st-limits').textContent = `${sizeText(min)} · max ${sizeText(max)}`;
  const border = call('isWindowBorderHidden') ? 'hidden' : 'shown';
  $('st-style').textContent = `${names.join(', ') || '–'} · border ${border}`;
  const count = `${screens.length} screen${screens.length === 1 ? '' : 's'}`;
  $('st-mode').textContent = `${call('isInFullScreenMode') ? 'full screen' : 'windowed'} · ${count}`;
}

// Each Set button sends what its fields say.
const SETTERS = {
  frame: () => call('setWindowFrameJSON',
    JSON.stringify({ origin: { x: num('fr-x'), y: num('fr-y') }, size: sizeFrom('fr') })),
  content: () => {
    call('setWindowContentResizeAnchor', $('anchor').value);
    call('setWindowContentSizeJSON', JSON.stringify(sizeFrom('ct')));
  },
  // The largest solid-coloured box on screen, say a slide's empty placeholder; a zero size means none.
  placeholder: () => {
    const found = json('solidRectangleFrameJSON');
    const usable = isRect(found) && found.size.width > 0 && found.size.height > 0;
    $('placeholder-found').textContent = isRect(found) ? (usable ? rectText(found) : 'none') : NOT_YET;
    if (usable) call('setWindowFrameJSON', JSON.stringify(found));
  },
  min: () => call('setWindowMinSizeJSON', JSON.stringify(sizeFrom('min'))),
  max: () => call('setWindowMaxSizeJSON', JSON.stringify(sizeFrom('max'))),
  level: () => call('setWindowLevel', Math.trunc(num('level'))),
  dance: () => call('setAppReopenWindowDanceThresholdSizeJSON', JSON.stringify(sizeFrom('dance'))),
  style: () => call('setWindowStyleMaskJSON',
    JSON.stringify(styleBoxes().filter((b) => b.checked).map((b) => b.value))),
};

function setUpWindowControls() {
  $('style-names').append(...STYLE_NAMES.map((name) => {
    const label = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', value: name });
    box.id = `style-${name}`;
    label.append(box, name);
    return label;
  }));
  if (!connected) $('st-frame').textContent = 'Not connected';

  const controls = $('window-controls');
  controls.addEventListener('input', (event) => {
    if (event.target !== $('win-group') && !event.target.dataset.toggle) event.target.dataset.edited = '1';
  });
  controls.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-call], button[data-set]');
    if (!button) return;
    if (button.dataset.call) call(button.dataset.call);
    else SETTERS[button.dataset.set]();
    for (const el of button.closest('.group').querySelectorAll('[data-edited]')) delete el.dataset.edited;
    refreshReadouts();
  });
  controls.addEventListener('change', (event) => {
    const name = event.target.dataset.toggle;
    if (!name) return;
    const [setter, asText] = TOGGLES[name];
    call(setter, asText ? String(event.target.checked) : event.target.checked);
    refreshReadouts();
  });
  $('style-defaults').addEventListener('click', () => {
    const names = call('defaultWindowStyleMaskStrings');
    if (!Array.isArray(names)) return;
    for (const box of styleBoxes()) { box.checked = names.includes(box.value); box.dataset.edited = '1'; }
  });
  $('win-group').addEventListener('change', (event) => {
    for (const option of event.target.options) $(option.value).hidden = !option.selected;
  });
  // Showing the tab reads the window at once rather than on the next tick.
  document.querySelector('[aria-controls="tab-window"]').addEventListener('click', refreshReadouts);
}

/* ---------- Pointer ---------- */

// The window reports the pointer coming, going and moving over it; moves arrive in window
// points, from the window's bottom-left corner upwards.
const MINIMIZE_SCRIPT = 'window.demoEvent && window.demoEvent("Minimize button pressed")';

function setUpPointer() {
  let moves = 0;
  window.demoPointer = (inside) => {
    $('pt-where').textContent = `${inside ? 'over the window' : 'away'} since ${new Date().toTimeString().slice(0, 8)}`;
    scheduleReadouts();
  };
  window.demoPointerMoved = (x, y, width, height) => {
    moves += 1;
    $('pt-move').textContent = `${x}, ${y} in ${width} × ${height}`;
    $('pt-count').textContent = String(moves);
    scheduleReadouts();
  };
  if (!connected) {
    $('pt-where').textContent = 'Not connected';
  } else {
    call('setWindowBecomesActiveCallback', 'window.demoPointer && window.demoPointer(true)');
    call('setWindowBecomesInactiveCallback', 'window.demoPointer && window.demoPointer(false)');
    call('setMouseMoveMethodHandler', 'demoPointerMoved');
    if (!call('minimizeButtonCallback')) call('setMinimizeButtonCallback', MINIMIZE_SCRIPT);
  }
  $('minimize-script').value = call('minimizeButtonCallback') || MINIMIZE_SCRIPT;
  $('minimize-form').addEventListener('submit', (event) => {
    event.preventDefault();
    call('setMinimizeButtonCallback', $('minimize-script').value);
    const now = call('minimizeButtonCallback');
    $('minimize-state').textContent = typeof now === 'string' && now !== ''
      ? 'The minimize button runs this script' : 'The minimize button runs nothing';
  });
}

/* ---------- Alerts and commands ---------- */

// Alerts show on the poll window; notifications go to the desktop; the menu's Log Out item
// runs the page's script, and the check warns when system-wide shortcuts cannot work.
function setUpCommands() {
  const state = (text) => { $('commands-state').textContent = text; };
  $('alert-form').addEventListener('submit', (event) => {
    event.preventDefault();
    call('showAlert', $('alert-text').value, $('alert-title').value);
  });
  $('mist-form').addEventListener('submit', (event) => {
    event.preventDefault();
    call('showMistMessage', $('mist-text').value);
    state('Notification sent to the desktop');
  });
  $('check-access').addEventListener('click', () => {
    call('checkAccessibilityAPI'); // waits while the warning is up
    const prefs = parseJSON(call('preferencesJSON')) || {};
    state(prefs.SuppressAccessibilityWarning ? 'The shortcut warning is suppressed' : 'Shortcut access checked');
    showPreferences();
  });
  $('hide-show').addEventListener('click', () => {
    const activate = $('show-activates').checked;
    call('hide');
    setTimeout(() => call('show', activate), 3000);
  });
  if (connected) call('setLogoutMenuCallback', 'window.demoEvent && window.demoEvent("Log Out chosen in the menu")');
}

/* ---------- Keyboard ---------- */

// Shortcuts the page registered, by scope and key string as typed; the native side evaluates
// each one's script in the page when the key goes down.
const KEY_SCOPE_NAMES = { Window: 'window', Application: 'application', Global: 'system' };
const shortcuts = new Map();
const shortcutId = (scope, key) => `${scope}\u0000${key}`;
const clock = () => new Date().toTimeString().slice(0, 8);

function renderShortcuts() {
  const list = $('key-list');
  if (!shortcuts.size) {
    const empty = Object.assign(document.createElement('li'), { className: 'muted', textContent: 'No shortcuts registered' });
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...[...shortcuts.values()].map((s) => {
    const item = document.createElement('li');
    const fired = s.count ? `fired ${s.count}×, last at ${s.last}` : 'not fired yet';
    item.textContent = `${KEY_SCOPE_NAMES[s.scope]} · ${s.key} — ${fired}`;
    return item;
  }));
}

function setUpKeyboard() {
  window.demoKeyFired = (scopeName, key) => {
    const scope = Object.keys(KEY_SCOPE_NAMES).find((name) => KEY_SCOPE_NAMES[name] === scopeName);
    const entry = shortcuts.get(shortcutId(scope, key));
    if (!entry) return;
    entry.count += 1;
    entry.last = clock();
    $('key-fired').textContent = `${scopeName} ${key} at ${entry.last} · ${entry.count}×`;
    renderShortcuts();
  };

  const state = $('key-state');
  for (const button of document.querySelectorAll('[data-key-scope]')) {
    button.addEventListener('click', () => {
      const scope = button.dataset.keyScope;
      const key = $('key-text').value.trim();
      if (!key) {
        state.textContent = 'Type a key code string first.';
        return;
      }
      const script = `window.demoKeyFired && window.demoKeyFired(${JSON.stringify(KEY_SCOPE_NAMES[scope])}, ${JSON.stringify(key)})`;
      call(`setCallbackFor${scope}KeyDownCodeString`, script, key);
      if (call(`callbackFor${scope}KeyDownCodeString`, key) !== script) {
        state.textContent = `“${key}” was not accepted as a ${KEY_SCOPE_NAMES[scope]} shortcut.`;
        return;
      }
      const id = shortcutId(scope, key);
      if (!shortcuts.has(id)) shortcuts.set(id, { scope, key, count: 0, last: '' });
      state.textContent = `“${key}” registered as a ${KEY_SCOPE_NAMES[scope]} shortcut at ${clock()}.`;
      renderShortcuts();
    });
  }

  $('keys-remove').addEventListener('click', () => {
    for (const { scope, key } of shortcuts.values()) call(`removeCallbackFor${scope}KeyDownCodeString`, key);
    const removed = shortcuts.size;
    shortcuts.clear();
    state.textContent = `Removed ${removed} shortcut${removed === 1 ? '' : 's'} at ${clock()}.`;
    renderShortcuts();
  });
}

/* ---------- Slideshow tab ---------- */

// The status changes only with the monitors' events, so the tab is redrawn on
// each event rather than on a timer.
function showSlideshowStatus() {
  for (const [app, prefix] of [['Keynote', 'kn'], ['PowerPoint', 'pp']]) {
    const status = parseJSON(call(`current${app}Status`));
    const key = app.charAt(0).toLowerCase() + app.slice(1);
    if (!status) continue;
    $(`${prefix}-running`).textContent = status[`${key}IsRunning`] ? 'yes' : 'no';
    $(`${prefix}-show`).textContent = status[`${key}IsInSlideshow`] ? 'playing' : 'not playing';
    $(`${prefix}-slide`).textContent = status.slideNumber >= 0 ? String(status.slideNumber) : 'none';
    $(`${prefix}-body`).textContent = status.bodyText || '–';
    $(`${prefix}-notes`).textContent = status.notes || '–';
  }
}

function slideshowEvent(text) {
  appendLine($('slideshow-events'), text);
  showSlideshowStatus();
}

function setUpSlideshow() {
  if (!connected) return;
  // A slide switch calls a page function with the slide's body text, notes and
  // number, and whether the application and a show run.
  for (const app of ['Keynote', 'PowerPoint']) {
    const name = `demo${app}SwitchedSlides`;
    window[name] = (body, notes, number, running, inShow) => {
      const where = number >= 0 ? `slide ${number}` : 'no slide';
      slideshowEvent(`${app}: ${where}${inShow ? ' (show)' : ''}${body ? ` · ${body.split('\n')[0]}` : ''}`);
      if (app === $('notes-app').value && document.activeElement !== $('notes-text')) $('notes-text').value = notes;
    };
    call(`set${app}DidSwitchSlidesMethodHandler`, name);
  }
  $('notes-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const app = $('notes-app').value;
    call(`set${app}Notes`, $('notes-text').value);
    slideshowEvent(`${app}: notes written`);
  });
  document.querySelector('[aria-controls="tab-slideshow"]').addEventListener('click', showSlideshowStatus);
  showSlideshowStatus();
}

// Inside the application, help opens in the desktop's browser rather than replacing the poll.
function setUpHelp() {
  $('help').addEventListener('click', (event) => {
    if (!connected || typeof bridge.openUrlExternally !== 'function') return;
    event.preventDefault();
    call('openUrlExternally', event.currentTarget.href);
  });
}

setUpPoll();
setUpTabs();
setUpWindowControls();
showConnection();
setUpLog();
setUpTitle();
setUpHelp();
registerCallbacks();
setUpPointer();
setUpCommands();
setUpKeyboard();
setUpSlideshow();
countVisit();
refreshReadouts();
for (const event of ['resize', 'focus']) window.addEventListener(event, scheduleReadouts);
// A poll window covered whole by other windows (or minimized) hides the page until it can be seen again.
let hiddenAt = null;
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') {
    hiddenAt = new Date();
  } else if (hiddenAt) {
    const seconds = ((new Date() - hiddenAt) / 1000).toFixed(1);
    appendLine($('events'), `Page hidden for ${seconds} s (the window was covered or minimized); drawing stopped meanwhile`);
    hiddenAt = null;
  }
  scheduleReadouts();
});
