// The Storage screen's set-up route of the R2 and B2 cards: its steps, the pasted token (R2) or
// key (B2), Set up, the host's state word and what became of what was pasted. Before a home exists
// the route shows in the live panel, afterwards in the picked card's panel.
'use strict';

{
  const { view, SETUP_CARDS, storageOf, setupOf, routeCard, routeHeld, cardChosen } = storageScreen;
  // The after-line of a finished set-up: what became of the pasted token (R2) or key (B2).
  const PASTED = { r2: 'The token you pasted was', b2: 'The key you pasted was' };
  const PASTE_FIELDS = ['setup-token', 'setup-key-id', 'setup-key'];

  // The open set-up route: its card, the host's set-up, its state word, whether the host is at
  // work on it, whether it ended ready, the kind of what a failed one came to, and whether it
  // shows in the picked card's panel (else in the live panel); null while it is closed.
  const routeOf = (st) => {
    const card = routeCard(st);
    if (view.setupFor !== card && !view.setupPicking) view.setupFor = '';
    const setup = setupOf(st);
    const mine = text(setup.provider) === card && text(setup.state) !== '';
    if (!(SETUP_CARDS.includes(card) && (view.setupFor === card || mine))) return null;
    return {
      card,
      setup,
      word: mine ? text(setup.state) : '',
      working: mine && setup.working === true,
      ready: mine && setup.ready === true,
      failure: mine ? text(setup.failure) : '',
      inCard: homeSet(st) && !routeHeld(st),
    };
  };

  // Until the route is ready its Set up has the ink, not the Check of the panel it shows in.
  const routeInked = (route, inCard) => route !== null && route.inCard === inCard && !route.ready;

  const paintSetup = (route) => {
    const box = $('setup');
    put(box, 'hidden', route === null);
    if (route === null) return;
    const { card, setup, word } = route;

    // Right under the head of the panel it belongs to.
    const panel = route.inCard ? $('card-panel') : $('live-panel');
    const head = panel.querySelector('.panel-head');
    if (head.nextElementSibling !== box) head.after(box);
    put('setup-r2', 'hidden', card !== 'r2');
    put('setup-b2', 'hidden', card !== 'b2');

    const kind = route.ready ? 'ok' : route.working ? 'warn' : word !== '' ? 'bad' : '';
    setState('setup-state', route.failure === 'refused' ? 'refused: ' + text(setup.said) : word, kind);
    const go = $('setup-go');
    put(go, 'disabled', route.working);
    go.classList.toggle('primary', !route.ready);

    // A bucket made but used nowhere is named, so that the owner can use or delete it.
    let after = text(setup.left);
    if (route.ready) {
      if (setup.deleted === true) after = PASTED[card] + ' deleted.';
      else if (setup.unanswered === true) after = PASTED[card] + ' not deleted.';
      else if (text(setup.said) !== '') after = 'refused: ' + text(setup.said);
    }
    say('setup-after', after);
    put('setup-after', 'hidden', after === '');
  };

  // Scrolls the open route into view and puts the focus on its first step.
  const revealSetup = () => {
    const box = $('setup');
    if (box.hidden) return;
    const still = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    box.scrollIntoView({ block: 'start', behavior: still ? 'auto' : 'smooth' });
    const first = box.querySelector('.steps:not([hidden]) button.link');
    if (first) first.focus({ preventScroll: true });
  };

  // A card's Set up: before a home exists the route opens in the live panel and stays there once
  // the bucket is the home; with a home the card is picked and the route opens in its panel.
  const setupPressed = (id) => {
    if (!current) return;
    view.setupFor = id;
    if (!homeSet(storageOf(current))) {
      view.liveCard = id;
      view.setupHold = id;
      paint(current);
      revealSetup();
      return;
    }
    view.setupHold = '';
    view.setupPicking = true;
    cardChosen(id).then((shown) => {
      view.setupPicking = false;
      if (!shown) {
        view.setupFor = '';
        return;
      }
      revealSetup();
    });
  };

  // Set up: the pasted secrets are read once, the fields emptied, and the host's later state words
  // arrive with the repaints.
  const setupGo = () => {
    if (!current) return;
    const card = routeCard(storageOf(current));
    const r2 = card === 'r2';
    const args = {
      provider: card,
      token: r2 ? $('setup-token').value : '',
      keyId: r2 ? '' : $('setup-key-id').value,
      key: r2 ? '' : $('setup-key').value,
    };
    for (const id of PASTE_FIELDS) clearSecret(id);
    attempt('setup-state', 'making the bucket', () => invoke('setup_store', args), () => false);
  };

  const wireSetup = () => {
    for (const id of PASTE_FIELDS) watchShape(id, 'key');
    $('setup-go').addEventListener('click', setupGo);
  };

  Object.assign(storageScreen, { routeOf, routeInked, paintSetup, setupPressed, wireSetup });
}
