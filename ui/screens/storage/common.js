// The Storage screen, what its panels share: the page's own choices (which card the live panel is
// for before a home is set, whether Change opened it, which card's set-up route is open), the
// readers of the state answer's `storage`, and the state cells whose command is on its way. Every
// word of state comes from the state answer; the facts the page acts on (`move.busy`,
// `move.kind`, `setup.working`, `setup.ready`, `setup.failure`, `live.good`, `check.good`,
// `picked.good`, `picked.kind`) come from it too, never from comparing its words. Each panel is a file of its own in this folder that adds its parts to
// `storageScreen`; screen.js puts them together.
'use strict';

const storageScreen = {};

{
  // The page's own choices.
  const view = {
    // The card the live panel is for while no home is set (from the first paint on).
    liveCard: '',
    // Change has opened the live panel on a home.
    liveOpen: false,
    // The card whose Set up was pressed; a pick for it is on its way; the card whose first-run
    // route stays open in the live panel once its bucket became the home (until another screen).
    setupFor: '',
    setupPicking: false,
    setupHold: '',
  };
  // State cells whose command is on its way: a repaint leaves their working word alone.
  const working = new Set();

  const JOIN = '  \u00b7  ';
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const plural = (n, one, many) => String(n) + ' ' + (n === 1 ? one : many);
  const storageOf = (s) => (s && s.storage) || {};
  const liveOf = (st) => st.live || {};
  const cardsOf = (st) => (Array.isArray(st.providers) ? st.providers : []);
  const cardOf = (st, id) => cardsOf(st).find((c) => c && c.id === id) || {};
  const pickedOf = (st) => (st.picked && typeof st.picked === 'object' ? st.picked : null);
  const keptOf = (st) => (st.kept && typeof st.kept === 'object' ? st.kept : null);
  const setupOf = (st) => (st.setup && typeof st.setup === 'object' ? st.setup : {});
  // A move holds the cards as they are.
  const busy = (st) => (st.move || {}).busy === true;
  const setupWorking = (st) => setupOf(st).working === true;
  // The card the live panel is for: the live store once a home is set.
  const liveCardOf = (st) => (homeSet(st) ? text(liveOf(st).provider) : view.liveCard);
  // The first-run route stays in the live panel after its bucket became the home.
  const routeHeld = (st) =>
    view.setupHold !== '' && homeSet(st) && pickedOf(st) === null && view.setupHold === text(liveOf(st).provider);
  // The card the set-up route is for: the held one; with a home the picked card; else the live card.
  const routeCard = (st) => {
    if (routeHeld(st)) return view.setupHold;
    if (!homeSet(st)) return view.liveCard;
    const picked = pickedOf(st);
    return picked ? text(picked.provider) : '';
  };

  // Writes a state cell unless a command working in it is still on its way.
  const cellState = (target, words, kind) => {
    const el = elementOf(target);
    if (el && !working.has(el)) setState(el, words, kind);
  };

  // attempt() whose working word stays in its cell until the answer came.
  const run = (target, word, fn, said) => {
    const el = elementOf(target);
    working.add(el);
    return attempt(el, word, () => Promise.resolve().then(fn).finally(() => working.delete(el)), said);
  };

  // The two sentences of a panel's callout, or none.
  const callout = (prefix, words) => {
    put(prefix + '-callout', 'hidden', !words);
    say(prefix + '-lead', words ? words[0] : '');
    say(prefix + '-rest', words ? words[1] : '');
  };

  // The folder the picker chose goes into `field` as if typed; nothing is saved. A refusal shows
  // in `cell`.
  const chooseFolderInto = (field, cell) => {
    invoke('choose_folder').then(
      (folder) => {
        if (typeof folder === 'string') $(field).value = macShort(folder);
      },
      (e) => refuse(cell, errorText(e)),
    );
  };

  Object.assign(storageScreen, {
    view, working, JOIN, num, plural, storageOf, liveOf, cardsOf, cardOf, pickedOf, keptOf, setupOf, busy,
    setupWorking, liveCardOf, routeHeld, routeCard, cellState, run, callout, chooseFolderInto,
  });
}
