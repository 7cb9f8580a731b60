// The Storage screen: Now, the five store cards, the live store's panel with its Check, the
// set-up route of the R2 and B2 cards, and the Cap. Every word of state comes from the state
// answer's `storage`; the page keeps only which card the live panel is for before a home is set,
// whether Change opened the panel, and which card's set-up route is open.
'use strict';

{
  // Move stages during which the cards stay as they are.
  const BUSY_STAGES = ['copying', 'waiting', 'final', 'dark'];
  // Set-up state words that mean the host is still at work.
  const SETUP_WORKING = ['making the bucket', 'making a key', 'checking'];
  // The cards a bucket can be set up for from one pasted credential.
  const SETUP_CARDS = ['r2', 'b2'];
  // The after-line of a finished set-up: what became of the pasted token (R2) or key (B2).
  const PASTED = { r2: 'The token you pasted was', b2: 'The key you pasted was' };
  const GOOD_VERDICTS = ['reachable', 'writable'];
  const BUCKET_ROWS = ['endpoint-row', 'bucket-row', 'access-row', 'secret-row', 'prefix-row'];
  const JOIN = '  \u00b7  ';
  const CAP_SAVED = 'saved \u00b7 restarted';
  // How far below the number field the Save button may sit before the cap row counts as wrapped.
  const WRAP_PX = 4;

  // The card the live panel is for while no home is set (from the first paint on).
  let liveCard = '';
  // Change has opened the live panel on a home.
  let liveOpen = false;
  // The card whose Set up was pressed; a pick for it is on its way; the card whose first-run
  // route stays open in the live panel once its bucket became the home (until another screen).
  let setupFor = '';
  let setupPicking = false;
  let setupHold = '';
  // The cap reading, full and short, while there is one to fit.
  let capFull = '';
  let capShort = '';
  // State cells whose command is on its way: a repaint leaves their working word alone.
  const working = new Set();

  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const storageOf = (s) => (s && s.storage) || {};
  const liveOf = (st) => st.live || {};
  const cardsOf = (st) => (Array.isArray(st.providers) ? st.providers : []);
  const cardOf = (st, id) => cardsOf(st).find((c) => c && c.id === id) || {};
  const pickedOf = (st) => (st.picked && typeof st.picked === 'object' ? st.picked : null);
  const keptOf = (st) => (st.kept && typeof st.kept === 'object' ? st.kept : null);
  const busy = (st) => BUSY_STAGES.includes(text((st.move || {}).stage));
  // The card the live panel is for: the live store once a home is set.
  const liveCardOf = (st) => (homeSet(st) ? text(liveOf(st).provider) : liveCard);
  const setupOf = (st) => (st.setup && typeof st.setup === 'object' ? st.setup : {});
  const setupWorking = (st) => SETUP_WORKING.includes(text(setupOf(st).state));
  // The first-run route stays in the live panel after its bucket became the home.
  const routeHeld = (st) =>
    setupHold !== '' && homeSet(st) && pickedOf(st) === null && setupHold === text(liveOf(st).provider);
  // The card the set-up route is for: the held one; with a home the picked card; else the live card.
  const routeCard = (st) => {
    if (routeHeld(st)) return setupHold;
    if (!homeSet(st)) return liveCard;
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

  // ---- The cards

  const make = (tag, cls, words) => {
    const el = document.createElement(tag);
    if (cls) el.className = cls;
    if (words) el.textContent = words;
    return el;
  };

  const buildCards = (cards) => {
    const box = $('cards');
    box.textContent = '';
    for (const card of cards) {
      const id = text(card && card.id);
      const folder = id === 'local';
      const choice = make('label', folder ? 'choice wide' : 'choice');
      choice.dataset.card = id;
      const radio = make('input');
      radio.type = 'radio';
      radio.name = 'card';
      radio.value = id;
      radio.addEventListener('change', () => {
        if (radio.checked) cardChosen(id);
      });
      const head = make('span', 'choice-head');
      head.append(radio, make('span', 'dot'), make('span', 'name', mac(text(card.label))), make('span', 'rs'));
      choice.appendChild(head);
      if (folder) {
        choice.appendChild(make('span', 'hint', mac(text(card.hint))));
        if (text(card.consequence) !== '') {
          choice.appendChild(make('span', 'hint consequence', mac(text(card.consequence))));
        }
      }
      const acts = make('span', 'acts');
      const remove = make('button', 'small remove', 'Remove keys');
      remove.type = 'button';
      remove.hidden = true;
      remove.addEventListener('click', (e) => {
        e.preventDefault();
        run(choice.querySelector('.rs'), 'removing', () => invoke('remove_kept'), () => false);
      });
      acts.appendChild(remove);
      if (SETUP_CARDS.includes(id)) {
        const setup = make('button', 'small setup-open', 'Set up');
        setup.type = 'button';
        setup.addEventListener('click', (e) => {
          e.preventDefault();
          setupPressed(id);
        });
        acts.appendChild(setup);
      }
      choice.appendChild(acts);
      box.appendChild(choice);
    }
  };

  const paintCards = (st) => {
    const cards = cardsOf(st);
    if ($('cards').querySelectorAll('.choice').length !== cards.length) buildCards(cards);
    const home = homeSet(st);
    const liveId = text(liveOf(st).provider);
    const picked = pickedOf(st);
    const chosen = picked ? text(picked.provider) : liveCardOf(st);
    const kept = keptOf(st);
    const keptId = kept ? text(kept.provider) : '';
    const still = busy(st);
    const setupBusy = setupWorking(st);
    for (const choice of $('cards').querySelectorAll('.choice')) {
      const id = choice.dataset.card;
      const radio = choice.querySelector('input');
      radio.checked = id === chosen;
      radio.disabled = still;
      choice.classList.toggle('chosen', id === chosen);
      choice.classList.toggle('off', still);
      const cell = choice.querySelector('.rs');
      if (home && id === liveId) cellState(cell, 'on now', 'ok');
      else if (id === keptId) cellState(cell, 'keys saved \u00b7 unchecked');
      else cellState(cell, id === 'local' ? '' : mac(text(cardOf(st, id).hint)));
      const remove = choice.querySelector('.remove');
      remove.hidden = id !== keptId;
      remove.disabled = still;
      const setup = choice.querySelector('.setup-open');
      if (setup) setup.hidden = (home && id === liveId) || still || setupBusy;
      choice.querySelector('.acts').hidden = remove.hidden && (!setup || setup.hidden);
    }
  };

  // A card's radio: before a home exists it only moves the live panel; afterwards it picks the
  // card clips move to. Answers whether the card is now the one the page shows.
  const cardChosen = (id) => {
    if (!current) return Promise.resolve(false);
    const st = storageOf(current);
    if (!homeSet(st)) {
      liveCard = id;
      paint(current);
      return Promise.resolve(true);
    }
    liveOpen = false;
    return invoke('pick_store', { provider: id }).then(
      (answer) => {
        paint(answer);
        return true;
      },
      (e) => {
        paint(current);
        const own = $('cards').querySelector(`.choice[data-card="${CSS.escape(id)}"] .rs`);
        setState($('card-state') || own, errorText(e), 'bad');
        return false;
      },
    );
  };

  // ---- Now and the live row

  const paintNow = (st) => {
    const live = liveOf(st);
    $('now').hidden = !homeSet(st);
    $('now-checked').textContent = text(live.checked_ago);
    const size = text(live.size);
    $('now-clips').textContent = size !== '' ? String(num(live.clips)) + JOIN + size : '';
    $('now-label').textContent = mac(text(live.label));
    const where = text(live.bucket);
    $('now-dot').hidden = where === '';
    $('now-bucket').textContent = macShort(where);
    const verdict = text(live.verdict);
    setState('now-verdict', verdict, verdict === '' ? '' : GOOD_VERDICTS.includes(verdict) ? 'ok' : 'bad');
  };

  const paintLiveRow = (st) => {
    const live = liveOf(st);
    $('live-row').hidden = !homeSet(st) || pickedOf(st) !== null;
    $('live-label').textContent = mac(text(live.label));
    const folder = text(live.provider) === 'local';
    $('live-folder').hidden = !folder;
    $('live-folder').textContent = folder ? macShort(text(live.bucket)) : '';
    if (folder) setState('live-keys', text(live.free));
    else if (st.keys_set === true) setState('live-keys', 'keys set', 'ok');
    else setState('live-keys', '');
  };

  // ---- The live panel

  const paintLivePanel = (st) => {
    const live = liveOf(st);
    const card = liveCardOf(st);
    const info = cardOf(st, card);
    const folder = card === 'local';
    $('live-panel').hidden = homeSet(st) && (!liveOpen || pickedOf(st) !== null) && !routeHeld(st);
    $('live-head').textContent = mac(text(info.label));
    $('live-hint').hidden = folder;

    const change = folder ? text(live.change) : '';
    $('live-change').textContent = change;
    $('live-change').hidden = change === '';
    $('folder-row').hidden = !folder || change !== '';
    $('check-row').hidden = change !== '';
    for (const id of BUCKET_ROWS) $(id).hidden = folder;
    $('live-steps').hidden = folder;
    $('live-steps').textContent = text(info.steps);
    $('path-style-row').hidden = card !== 'other';
    $('check').classList.add('primary');

    fill('folder', macShort(text(st.dir)));
    const free = text(live.free);
    cellState('folder-free', folder && st.provider === 'local' && free !== '' ? free : '');
    fill('endpoint', text(st.endpoint));
    fill('bucket', text(st.bucket));
    fill('prefix', text(st.key_prefix));
    tick('path-style', st.force_path_style === true);
    const keys = st.keys_set === true;
    for (const cell of ['keys-state', 'secret-state']) {
      setState(cell, keys ? 'set' : 'not set', keys ? 'ok' : 'warn');
    }
    held('access', keys, '');
    held('secret', keys, '');

    const check = st.check && typeof st.check === 'object' ? st.check : null;
    if (check) {
      const verdict = text(check.verdict);
      cellState('bucket-state', text(live.verdict) || verdict, verdict === 'ok' ? 'ok' : 'bad');
      $('bucket-said').textContent = verdict === 'ok' ? '' : text(check.message);
    } else {
      cellState('bucket-state', '');
      $('bucket-said').textContent = '';
    }
  };

  // The form of the live panel's Check.
  const liveForm = (card) => {
    if (card === 'local') {
      return { provider: 'local', endpoint: '', bucket: '', dir: macLong($('folder').value) };
    }
    return {
      provider: card,
      endpoint: $('endpoint').value,
      bucket: $('bucket').value,
      region: '',
      key_prefix: $('prefix').value,
      force_path_style: card === 'other' && $('path-style').checked,
      access_key: $('access').value,
      secret_key: $('secret').value,
    };
  };

  // Saves the live store, empties the key fields once the save is taken, then checks it. A
  // refused save keeps what was pasted.
  const checkLive = () => {
    if (!current) return;
    const card = liveCardOf(storageOf(current));
    run('bucket-state', 'checking', () =>
      invoke('save_storage', { form: liveForm(card) }).then(() => {
        clearSecret('access');
        clearSecret('secret');
        return invoke('check_storage');
      }),
      () => false,
    );
  };

  // The chosen folder goes into the field as if typed; nothing is saved.
  const chooseFolder = () => {
    invoke('choose_folder').then(
      (folder) => {
        if (typeof folder === 'string') $('folder').value = macShort(folder);
      },
      (e) => setState('folder-free', errorText(e), 'bad'),
    );
  };

  // ---- The set-up route of the R2 and B2 cards

  const paintSetup = (st) => {
    const card = routeCard(st);
    if (setupFor !== card && !setupPicking) setupFor = '';
    const setup = setupOf(st);
    const mine = text(setup.provider) === card && text(setup.state) !== '';
    const box = $('setup');
    box.hidden = !(SETUP_CARDS.includes(card) && (setupFor === card || mine));
    $('check').classList.add('primary');
    if (box.hidden) return;

    // Right under the head of the panel it belongs to.
    const cardPanel = $('card-panel');
    const panel = homeSet(st) && !routeHeld(st) && cardPanel ? cardPanel : $('live-panel');
    const head = panel.querySelector('.panel-head');
    if (head.nextElementSibling !== box) head.after(box);
    $('setup-r2').hidden = card !== 'r2';
    $('setup-b2').hidden = card !== 'b2';

    const word = mine ? text(setup.state) : '';
    const atWork = SETUP_WORKING.includes(word);
    const kind = word === 'ready' ? 'ok' : atWork ? 'warn' : word !== '' ? 'bad' : '';
    setState('setup-state', word === 'refused' ? 'refused: ' + text(setup.said) : word, kind);
    const go = $('setup-go');
    go.disabled = atWork;
    go.classList.toggle('primary', word !== 'ready');
    if (word !== 'ready') {
      const check = panel === cardPanel ? $('card-check') : $('check');
      if (check) check.classList.remove('primary');
    }

    let after = '';
    if (word === 'ready') {
      if (setup.deleted === true) after = PASTED[card] + ' deleted.';
      else if (setup.unanswered === true) after = PASTED[card] + ' not deleted.';
      else if (text(setup.said) !== '') after = 'refused: ' + text(setup.said);
    }
    $('setup-after').textContent = after;
    $('setup-after').hidden = after === '';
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
    setupFor = id;
    if (!homeSet(storageOf(current))) {
      liveCard = id;
      setupHold = id;
      paint(current);
      revealSetup();
      return;
    }
    setupHold = '';
    setupPicking = true;
    cardChosen(id).then((shown) => {
      setupPicking = false;
      if (!shown) {
        setupFor = '';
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
    for (const id of ['setup-token', 'setup-key-id', 'setup-key']) clearSecret(id);
    attempt('setup-state', 'making the bucket', () => invoke('setup_store', args), () => false);
  };

  // ---- The cap

  const paintCap = (st) => {
    const cap = st.cap || {};
    $('cap-panel').hidden = !homeSet(st);
    fill('cap-gb', num(cap.gb) > 0 ? String(cap.gb) : '');
    tick('cap-hard', cap.hard === true);
    capFull = '';
    capShort = '';
    if (cap.saved === true) {
      cellState('cap-state', CAP_SAVED, 'ok');
    } else if (num(cap.bytes) > 0 && text(cap.used) !== '') {
      capShort = text(cap.used) + ' of ' + text(cap.cap);
      capFull = capShort + ' \u00b7 ' + num(cap.pct) + ' %';
      fitCap();
    } else {
      cellState('cap-state', text(cap.used));
    }
  };

  // The full reading, or the short one when the full one pushes Save onto a second line.
  const fitCap = () => {
    const cell = $('cap-state');
    if (capFull === '' || working.has(cell)) return;
    setState(cell, capFull);
    const field = $('cap-gb');
    if (field.getClientRects().length === 0) return;
    const below = $('cap-save').getBoundingClientRect().top - field.getBoundingClientRect().top;
    if (below > WRAP_PX) setState(cell, capShort);
  };

  const saveCap = () => {
    const typed = parseFloat($('cap-gb').value);
    const gb = Number.isFinite(typed) ? typed : 0;
    run('cap-state', 'saving', () => invoke('save_cap', { gb: gb, hard: $('cap-hard').checked }),
      () => CAP_SAVED);
  };

  screen('storage', {
    paint(s) {
      const st = storageOf(s);
      if (liveCard === '') liveCard = text(st.provider);
      paintCards(st);
      $('walks-read').textContent = 'labels read ' + text(st.walks_read);
      $('n1').hidden = pickedOf(st) === null;
      $('nudge').hidden = homeSet(st) && text(liveOf(st).provider) === 'b2';
      paintNow(st);
      paintLiveRow(st);
      paintLivePanel(st);
      paintCap(st);
      paintSetup(st);
    },
    wire() {
      watchShape('access', 'key');
      watchShape('secret', 'key');
      $('check').addEventListener('click', checkLive);
      $('folder-choose').addEventListener('click', chooseFolder);
      $('live-steps').addEventListener('click', () => {
        if (current) openPlace('steps:' + liveCardOf(storageOf(current)));
      });
      $('change').addEventListener('click', () => {
        liveOpen = !liveOpen;
        if (current) paint(current);
      });
      $('cap-save').addEventListener('click', saveCap);
      for (const id of ['setup-token', 'setup-key-id', 'setup-key']) watchShape(id, 'key');
      $('setup-go').addEventListener('click', setupGo);
    },
    shown: fitCap,
    // Another screen forgets the held first-run route.
    left() {
      if (setupHold === '') return;
      setupHold = '';
      if (current) paint(current);
    },
  });
}
