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
    for (const el of document.querySelectorAll('.bridge input, .bridge form button, #window-controls button')) {
      el.disabled = true;
    }
    return;
  }
  const count = Object.keys(bridge).filter((key) => typeof bridge[key] === 'function').length;
  dot.classList.add('on');
  $('connection').textContent = `Connected: ${count} native operations`;
}

// Geometry and full-screen state change behind the page's back, so poll them.
function refreshReadouts() {
  const frame = parseJSON(call('windowFrameJSON'));
  $('frame').textContent = isRect(frame) ? describeRect(frame) : NOT_YET;

  const screens = parseJSON(call('screensJSON'));
  const rects = Array.isArray(screens) ? screens.map(screenRect).filter(Boolean) : [];
  $('screens').textContent = rects.length ? `${rects.length}: ${rects.map(describeSize).join(', ')}` : NOT_YET;

  const fullScreen = call('isInFullScreenMode');
  $('fs-state').textContent = connected ? (fullScreen ? 'yes' : 'no') : 'unknown';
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
  ['WindowWentFullScreen', 'Window went full screen'], ['WindowWentOutOfFullScreen', 'Window left full screen'],
];

function registerCallbacks() {
  window.demoEvent = (text) => appendLine($('events'), String(text));
  if (!connected) {
    $('callbacks').textContent = 'none';
    return;
  }
  let confirmed = 0;
  for (const [event, text] of CALLBACKS) {
    const script = `window.demoEvent && window.demoEvent(${JSON.stringify(text)})`;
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

function setUpWindowControls() {
  for (const [id, on] of [['fs-on', true], ['fs-off', false]]) {
    $(id).addEventListener('click', () => { call('setIsInFullScreenMode', on); refreshReadouts(); });
  }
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
showConnection();
setUpLog();
setUpTitle();
setUpWindowControls();
setUpHelp();
registerCallbacks();
countVisit();
refreshReadouts();
if (connected) setInterval(refreshReadouts, 1000);
