// Settings page, the frame: navigation between the screens, the painting primitives, the
// command runner and the host's events. Each screen is a file of its own in screens/ that adds
// itself with screen(name, { paint, wire }); the frame paints the chip and the problems line and
// hands every state answer to every screen. The page keeps only what a person is typing and a few
// view choices.
//
// The bridge: the host defines the global `window.tessari` with
//   invoke(name, args) → Promise (resolves with the answer's JSON value, rejects with the
//                        error's JSON value, usually a sentence)
//   listen(event, handler)  (the handler gets the event's payload)
// and then dispatches the event "tessari-bridge-ready" on `window`. The bridge may arrive
// after this script has run: the page starts on that event, or when a poll every 50 ms finds
// `window.tessari`, whichever comes first. Until then the tabs work and commands are refused.
//
// Every text from the host is written with textContent, never as markup.
'use strict';

const DOTS = '\u2022'.repeat(12);
const REFRESH_MS = 5000;
// How long a button that asks twice waits for the second press.
const CONFIRM_MS = 5000;
const CHIP_CLASSES = ['running', 'offline', 'paused', 'disabled', 'stopped', 'refused', 'moving'];
// The kinds of a state cell: done, under way or waiting, a refusal or a loss.
const KINDS = ['ok', 'warn', 'bad'];

// The page's own state.
let bridge = null;
let current = null;
const painted = new Map();
// The last state answer a refresh painted, as text; emptied by anything else that changes the
// page (a paint of another answer, a word written outside a paint, a person's input), so that
// only an unchanged answer onto an unchanged page is not painted again.
let refreshed = '';
let painting = false;
// State cells whose refusal stands, each with what the paints wrote there before it: a paint
// leaves the refusal until it would write something else (the state it explains changed); the
// owner acting there again (any write outside a paint) takes it away.
const standing = new Map();
const paintedWords = new WeakMap();
// The screens by name (the tab's data-screen), each { paint(state), wire() }.
const screens = new Map();

function $(id) {
  return document.getElementById(id);
}

function elementOf(target) {
  return typeof target === 'string' ? $(target) : target;
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  try {
    return JSON.stringify(e);
  } catch (_) {
    return String(e);
  }
}

function text(v) {
  return typeof v === 'string' ? v : '';
}

function invoke(name, args) {
  if (!bridge) return Promise.reject('the host bridge is not ready');
  return Promise.resolve().then(() => bridge.invoke(name, args || {}));
}

// ---- Painting primitives: a repaint never overwrites what a person is typing or changed, and
// writes only what differs from what is shown, so that the engine lays out and draws only that.

// Writes an element's text when it differs from the text it holds.
function say(target, words) {
  const el = elementOf(target);
  if (!el) return;
  const v = words == null ? '' : String(words);
  const node = el.firstChild;
  const alone = node !== null && node === el.lastChild && node.nodeType === Node.TEXT_NODE;
  if (v === '' ? node === null : alone && node.data === v) return;
  el.textContent = v;
}

// Sets a property (hidden, disabled, …) when it differs from the value it has.
function put(target, key, value) {
  const el = elementOf(target);
  if (el && el[key] !== value) el[key] = value;
}

function classes(el, names) {
  if (el.className !== names) el.className = names;
}

// Writes a state cell's words and kind; the cell keeps its own classes (`rs`, `mono`, ...).
function setState(target, words, kind) {
  const el = elementOf(target);
  if (!el) return;
  const wanted = (words || '') + '\n' + (kind || '');
  if (painting) {
    paintedWords.set(el, wanted);
    if (standing.has(el)) {
      if (standing.get(el) === wanted) return;
      standing.delete(el);
    }
  } else {
    refreshed = '';
    standing.delete(el);
  }
  say(el, words || '');
  const own = el.className.split(/\s+/).filter((c) => c !== '' && !KINDS.includes(c));
  if (!own.includes('rs')) own.unshift('rs');
  if (kind) own.push(kind);
  classes(el, own.join(' '));
}

// Writes a refusal in red into its cell, where it stands until the owner acts there again or the
// state it explains changes.
function refuse(target, words) {
  const el = elementOf(target);
  if (!el) return;
  setState(el, words, 'bad');
  standing.set(el, paintedWords.has(el) ? paintedWords.get(el) : null);
}

// Takes a standing refusal away and shows what the paints wrote there before it: the state the
// refusal explained changed.
function dropRefusal(target) {
  const el = elementOf(target);
  if (!el || !standing.has(el)) return;
  const before = standing.get(el) || '\n';
  standing.delete(el);
  const at = before.indexOf('\n');
  setState(el, before.slice(0, at), before.slice(at + 1));
}

// With `blank`, an empty value empties the field too (unless the person is typing in it).
function fill(id, value, blank) {
  const el = $(id);
  if (!el) return;
  const v = value == null ? '' : String(value);
  if (document.activeElement === el) return;
  if (painted.has(id) && el.value !== painted.get(id)) return;
  if (v === '' && el.value !== '' && !blank) {
    painted.set(id, '');
    return;
  }
  el.value = v;
  painted.set(id, v);
}

function tick(id, value) {
  const el = $(id);
  if (!el) return;
  if (painted.has(id) && painted.get(id) !== el.checked) return;
  el.checked = !!value;
  painted.set(id, !!value);
}

function pick(group, value) {
  const box = $(group);
  if (!box) return;
  const radios = Array.from(box.querySelectorAll('input[type="radio"]'));
  const chosen = radios.find((r) => r.checked);
  const key = 'radio:' + group;
  if (painted.has(key) && painted.get(key) !== (chosen ? chosen.value : '')) return;
  const target = radios.find((r) => r.value === value);
  if (!target) return;
  target.checked = true;
  painted.set(key, value);
}

// Refills a drop-down: the person's choice stays while it is listed, else `chosen`; when neither
// is listed the first entry shows, as a drop-down does on its own. `labelOf(value, index)`.
function options(target, values, chosen, labelOf) {
  const el = elementOf(target);
  if (!el) return;
  const label = (v, i) => (labelOf ? labelOf(v, i) : v);
  const same =
    el.options.length === values.length &&
    values.every((v, i) => el.options[i].value === v && el.options[i].textContent === label(v, i));
  const mine = el.selectedIndex >= 0 && el.selectedIndex < values.length && values[el.selectedIndex] === el.value
    ? el.selectedIndex : -1;
  const kept = el.value !== '' ? values.indexOf(el.value) : -1;
  const saved = chosen ? values.indexOf(chosen) : -1;
  const index = mine >= 0 ? mine : kept >= 0 ? kept : saved >= 0 ? saved : values.length > 0 ? 0 : -1;
  if (same) {
    if (el.selectedIndex !== index) el.selectedIndex = index;
    return;
  }
  el.textContent = '';
  values.forEach((v, i) => {
    const o = document.createElement('option');
    o.value = v;
    o.textContent = label(v, i);
    el.appendChild(o);
  });
  el.selectedIndex = index;
}

function held(id, isHeld, empty) {
  const el = $(id);
  const words = isHeld ? DOTS : empty;
  if (el && el.placeholder !== words) el.placeholder = words;
}

// ---- Secret fields: read once, sent once; while typed only their shape is asked for.

function watchShape(id, field) {
  const el = $(id);
  const box = $(id + '-field');
  if (!el || !box) return;
  el.addEventListener('input', () => {
    const asked = el.value;
    if (asked === '') {
      box.classList.remove('shaped');
      return;
    }
    invoke('shaped', { field: field, value: asked })
      .then((yes) => yes === true, () => false)
      .then((yes) => {
        if (el.value === asked) box.classList.toggle('shaped', yes);
      });
  });
}

function clearSecret(id) {
  const el = $(id);
  const box = $(id + '-field');
  if (el) el.value = '';
  if (box) box.classList.remove('shaped');
}

// ---- Commands

// Runs a command that changes something: the working word, then the answer painted and the
// success word, or the error text in red. `said` picks the word from the answer; false keeps
// what the paint wrote.
function attempt(cell, working, fn, said) {
  const el = elementOf(cell);
  setState(el, working, 'warn');
  return Promise.resolve()
    .then(fn)
    .then(
      (answer) => {
        painted.clear();
        paint(answer);
        if (!el || el.textContent !== (working || '')) return;
        const word = said ? said(answer) : undefined;
        if (word === false) return;
        setState(el, word || 'done', 'ok');
      },
      (e) => refuse(el, errorText(e)),
    );
}

// The page's 5-second refresh and the host's change event: an answer equal to the one painted
// last, with nothing on the page changed since, costs no repaint.
function refresh() {
  return invoke('ui_state').then((s) => {
    const seen = JSON.stringify(s);
    if (seen !== undefined && seen === refreshed) return;
    paint(s);
    refreshed = seen || '';
  }, () => {});
}

// The state cell beside a control: the one of its row, or of its set-up step.
function cellBeside(control) {
  const holder = control ? control.closest('.row, .step') : null;
  return holder ? holder.querySelector(':scope > .rs') : null;
}

// Opens a named place for the button that asked; a refusal shows in red beside that button and
// stands as any other refusal does.
function openPlace(place, button) {
  const cell = cellBeside(button);
  dropRefusal(cell);
  return invoke('open', { place: place }).catch((e) => refuse(cell, errorText(e)));
}

// ---- What several screens read from the state

// A home is set: a folder store with its folder, or a bucket with its name and both keys.
// `st` is the state answer's `storage`.
function homeSet(st) {
  if (!st || typeof st !== 'object') return false;
  if (st.provider === 'local') return text((st.live || {}).bucket) !== '';
  return text(st.bucket) !== '' && st.keys_set === true;
}

// The server's accounts as the Discord and Capture screens offer them: the host's listing, or
// else the account `saved` there alone. `none`: the host read the accounts in this run and found
// none, and nothing is saved: only then is nothing made for an account. `read`: how far the host
// read them (`discord.accounts_read`).
function offeredAccounts(s, saved) {
  const d = (s && s.discord) || {};
  const listed = Array.isArray(d.accounts) ? d.accounts.map(text) : [];
  const list = listed.length > 0 ? listed : saved !== '' ? [saved] : [];
  const read = text(d.accounts_read);
  return { list, listed, read, none: list.length === 0 && read === 'read' };
}

// What an account row's state cell says while its list offers no account, by how far the host
// read the accounts.
const ACCOUNTS_READ = new Map([
  ['not_read', ['none read yet', '']],
  ['reading', ['reading', 'warn']],
  ['failed', ['could not read the accounts', 'bad']],
  ['read', ['no account yet', 'warn']],
]);
const ACCOUNTS_READ_WORDS = new Set([...ACCOUNTS_READ.values()].map(([words]) => words));
// Account rows whose Read the accounts is on its way: the paints leave their cells alone.
const accountReads = new Map();

// Paints an account row's state cell: while the list offers no account, how far the host read
// them; once it offers one, those words go, and so does a refusal that stood over them (a
// command's own word stays).
function paintAccountsRead(cell, offered) {
  const el = $(cell);
  if (!el || (accountReads.get(cell) || 0) > 0) return;
  if (offered.list.length === 0) {
    const [words, kind] = ACCOUNTS_READ.get(offered.read) || ACCOUNTS_READ.get('not_read');
    setState(el, words, kind);
    return;
  }
  const under = standing.has(el) ? (standing.get(el) || '').split('\n')[0] : el.textContent;
  if (ACCOUNTS_READ_WORDS.has(under)) setState(el, '');
}

// Read the accounts: "reading", then "done" when the host listed an account, or that it found
// none; a refusal in red.
function readAccountsInto(cell) {
  accountReads.set(cell, (accountReads.get(cell) || 0) + 1);
  return attempt(cell, 'reading', () => invoke('list_accounts'), (s) => {
    if (offeredAccounts(s, '').listed.length > 0) return 'done';
    // Written as the paints write it, so that a later refusal stands over it.
    painting = true;
    try {
      setState(cell, ...ACCOUNTS_READ.get('read'));
    } finally {
      painting = false;
    }
    return false;
  }).finally(() => {
    accountReads.set(cell, accountReads.get(cell) - 1);
  });
}

// The account a command for the shown account works for: while the list `select` offers none
// (the host has not read the accounts yet, or reading them failed), they are read first, so that
// no empty account is ever sent; when that finds none, the command is not sent.
function shownAccount(select) {
  if ($(select).value !== '') return Promise.resolve($(select).value);
  return invoke('list_accounts').then((s) => {
    painted.clear();
    paint(s);
    if ($(select).value === '') throw ACCOUNTS_READ.get('read')[0];
    return $(select).value;
  });
}

// ---- Painting the state

function paint(s) {
  if (!s || typeof s !== 'object') return;
  refreshed = '';
  current = s;
  painting = true;
  try {
    paintChip(s);
    paintProblems(s);
    for (const one of screens.values()) one.paint(s);
  } finally {
    painting = false;
  }
}

function paintChip(s) {
  const chip = $('chip');
  const route = s.route || {};
  const tray = s.tray || {};
  say(chip, text(route.line));
  const word = tray.moving ? 'moving' : tray.state;
  classes(chip, !route.shown && CHIP_CLASSES.includes(word) ? 'chip mono ' + word : 'chip mono');
}

const problemsOf = (s) => (s && Array.isArray(s.problems) ? s.problems.map(text).join('\n') : '');

function paintProblems(s) {
  const list = problemsOf(s);
  const el = $('problems');
  say(el, list);
  put(el, 'hidden', list === '');
}

// ---- Screens

// Adds a screen; every file in screens/ calls this once. `paint` gets every state answer, `wire`
// runs once at start-up, `shown` each time the screen is shown, `left` each time another one is.
function screen(name, parts) {
  const none = () => {};
  screens.set(name, {
    paint: parts.paint || none,
    wire: parts.wire || none,
    shown: parts.shown || none,
    left: parts.left || none,
  });
}

function show(name) {
  for (const tab of document.querySelectorAll('.tab')) {
    if (tab.dataset.screen === name) tab.setAttribute('aria-current', 'true');
    else tab.removeAttribute('aria-current');
  }
  for (const section of document.querySelectorAll('section.screen')) {
    section.hidden = section.id !== 'screen-' + name;
  }
  for (const [other, one] of screens) {
    if (other !== name) one.left();
  }
  refreshed = '';
  const one = screens.get(name);
  if (one) one.shown();
}

function showFromHost(payload) {
  if (typeof payload !== 'string') return;
  const el = $('screen-' + payload);
  if (el && el.classList.contains('screen')) show(payload);
}

// A button that acts only on a second press within CONFIRM_MS. `arm` shows the question,
// `disarm` takes it back (also after the time ran out), `act` runs on the second press.
function twice(arm, disarm, act) {
  let armed = false;
  let timer = 0;
  return () => {
    clearTimeout(timer);
    if (armed) {
      armed = false;
      act();
      return;
    }
    armed = true;
    arm();
    timer = setTimeout(() => {
      armed = false;
      refreshed = '';
      disarm();
    }, CONFIRM_MS);
  };
}

// ---- Platform words: the same page on a Mac (the platform text begins "Mac") or on this system
// (it begins "Linux") says what is true there; on Windows none of it applies.

const IS_MAC = /^Mac/.test(navigator.platform || '');
const MAC_WORDS = [
  ['The token is kept in Windows Credential Manager.', 'The token is kept in the Keychain.'],
  ['Make it on this PC, before the address is shared.', 'Make it on this Mac, before the address is shared.'],
  ['Your address is dark while this PC sleeps.', 'Your address is dark while this Mac sleeps.'],
  ["x264 — this PC's processor records", "x264 — this Mac's processor records"],
  ['Keep this PC awake', 'Keep this Mac awake'],
  [
    'Tessari starts in the tray. Untick to open this window at start too.',
    'Tessari starts in the menubar. Untick to open this window at start too.',
  ],
  ['Open on this PC', 'Open on this Mac'],
  ['This PC', 'This Mac'],
];
// This system keeps secrets in the desktop's keyring (the Secret Service), not in Windows
// Credential Manager; "This PC" and the tray stay as written.
const IS_LINUX = /^Linux/.test(navigator.platform || '');
const LINUX_WORDS = [
  ['The token is kept in Windows Credential Manager.', "The token is kept in your desktop's keyring."],
];
const PLATFORM_WORDS = IS_MAC ? MAC_WORDS : IS_LINUX ? LINUX_WORDS : [];
let macHome = '';

// At load, each text of the page takes the first twin of its platform whose Windows text it holds.
function macWords() {
  if (PLATFORM_WORDS.length === 0) return;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const pair = PLATFORM_WORDS.find(([win]) => node.nodeValue.includes(win));
    if (pair) node.nodeValue = node.nodeValue.replace(pair[0], pair[1]);
  }
}

function mac(words) {
  if (!IS_MAC) return words;
  const pair = MAC_WORDS.find(([win]) => words.includes(win));
  return pair ? words.replace(pair[0], pair[1]) : words;
}

function macShort(path) {
  if (!IS_MAC) return path;
  if (!macHome) {
    const m = /^\/Users\/[^/]+/.exec(path);
    if (m) macHome = m[0];
  }
  if (macHome && (path === macHome || path.startsWith(macHome + '/'))) {
    return '~' + path.slice(macHome.length);
  }
  return path;
}

function macLong(path) {
  if (!IS_MAC || !macHome) return path;
  if (path === '~' || path.startsWith('~/')) return macHome + path.slice(1);
  return path;
}

function macChrome() {
  if (IS_MAC) document.body.classList.add('mac');
}

// ---- Start-up

function wire() {
  for (const tab of document.querySelectorAll('.tab')) {
    tab.addEventListener('click', () => show(tab.dataset.screen));
    if (!screens.has(tab.dataset.screen)) console.error('the page has no screen ' + tab.dataset.screen);
  }
  for (const button of document.querySelectorAll('button[data-place]')) {
    button.addEventListener('click', () => openPlace(button.dataset.place, button));
  }
  for (const one of screens.values()) one.wire();
}

function whenBridge(go) {
  let started = false;
  let poll = 0;
  const tryNow = () => {
    const b = window.tessari;
    if (started || !b || typeof b.invoke !== 'function' || typeof b.listen !== 'function') return;
    started = true;
    clearInterval(poll);
    window.removeEventListener('tessari-bridge-ready', tryNow);
    go(b);
  };
  window.addEventListener('tessari-bridge-ready', tryNow);
  poll = setInterval(tryNow, 50);
  tryNow();
}

// What a person does may change what the next paint writes (a field left, a choice made), and so
// may the room the page has (a paint fits some readings to the width).
function watchPerson() {
  const touched = () => {
    refreshed = '';
  };
  for (const kind of ['input', 'change', 'click', 'keydown', 'focusout']) {
    document.addEventListener(kind, touched, true);
  }
  window.addEventListener('resize', touched);
  if (document.fonts) document.fonts.addEventListener('loadingdone', touched);
}

function start() {
  watchPerson();
  wire();
  macWords();
  macChrome();
  whenBridge((b) => {
    bridge = b;
    bridge.listen('tessari://changed', () => refresh());
    bridge.listen('tessari://show', showFromHost);
    setInterval(refresh, REFRESH_MS);
    refresh();
  });
}

// The screens' scripts come after this one; all of them have run by DOMContentLoaded.
document.addEventListener('DOMContentLoaded', start);
