// The Storage screen: Now, the five store cards, the live store's panel with its Check, the
// set-up route of the R2 and B2 cards, the picked card with its Check, Copy, Switch (or, after a
// switch, the Move panel) and the Cap. Every word of state comes from the state answer's
// `storage`; the page keeps only which card the live panel is for before a home is set, whether
// Change opened the panel, which card's set-up route is open, and what was typed into the picked
// card's panel per card until the pick changes.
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
  // The reading and window width the choice between them was last measured for.
  let capFitted = '';
  // State cells whose command is on its way: a repaint leaves their working word alone.
  const working = new Set();
  // What was typed into the picked card's panel, per card id, and the card the panel shows now.
  const typed = new Map();
  let shownCard = '';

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

  // What the built cards show; they are built again only when it changes.
  let cardsBuilt = '';
  const cardsKey = (cards) =>
    JSON.stringify(cards.map((c) => [text(c && c.id), text(c && c.label), text(c && c.hint), text(c && c.consequence)]));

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
    const key = cardsKey(cards);
    if (key !== cardsBuilt) {
      buildCards(cards);
      cardsBuilt = key;
    }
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
      put(radio, 'checked', id === chosen);
      put(radio, 'disabled', still);
      choice.classList.toggle('chosen', id === chosen);
      choice.classList.toggle('off', still);
      const cell = choice.querySelector('.rs');
      if (home && id === liveId) cellState(cell, 'on now', 'ok');
      else if (id === keptId) cellState(cell, 'keys saved \u00b7 unchecked');
      else cellState(cell, id === 'local' ? '' : mac(text(cardOf(st, id).hint)));
      const remove = choice.querySelector('.remove');
      put(remove, 'hidden', id !== keptId);
      put(remove, 'disabled', still);
      const setup = choice.querySelector('.setup-open');
      if (setup) put(setup, 'hidden', (home && id === liveId) || still || setupBusy);
      put(choice.querySelector('.acts'), 'hidden', remove.hidden && (!setup || setup.hidden));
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
        // Beside the picked card's Check while its panel shows, else in the card itself.
        const own = $('cards').querySelector(`.choice[data-card="${CSS.escape(id)}"] .rs`);
        refuse($('card-panel').hidden ? own : $('card-state'), errorText(e));
        return false;
      },
    );
  };

  // ---- Now and the live row

  const paintNow = (st) => {
    const live = liveOf(st);
    put('now', 'hidden', !homeSet(st));
    say('now-checked', text(live.checked_ago));
    const size = text(live.size);
    say('now-clips', size !== '' ? String(num(live.clips)) + JOIN + size : '');
    say('now-label', mac(text(live.label)));
    const where = text(live.bucket);
    put('now-dot', 'hidden', where === '');
    say('now-bucket', macShort(where));
    const verdict = text(live.verdict);
    setState('now-verdict', verdict, verdict === '' ? '' : GOOD_VERDICTS.includes(verdict) ? 'ok' : 'bad');
  };

  const paintLiveRow = (st) => {
    const live = liveOf(st);
    put('live-row', 'hidden', !homeSet(st) || pickedOf(st) !== null);
    say('live-label', mac(text(live.label)));
    const folder = text(live.provider) === 'local';
    put('live-folder', 'hidden', !folder);
    say('live-folder', folder ? macShort(text(live.bucket)) : '');
    if (folder) setState('live-keys', text(live.free));
    else if (st.keys_set === true) setState('live-keys', 'keys set', 'ok');
    else setState('live-keys', '');
  };

  // ---- The live panel

  const paintLivePanel = (st, route) => {
    const live = liveOf(st);
    const card = liveCardOf(st);
    const info = cardOf(st, card);
    const folder = card === 'local';
    put('live-panel', 'hidden', homeSet(st) && (!liveOpen || pickedOf(st) !== null) && !routeHeld(st));
    say('live-head', mac(text(info.label)));
    put('live-hint', 'hidden', folder);

    const change = folder ? text(live.change) : '';
    say('live-change', change);
    put('live-change', 'hidden', change === '');
    put('folder-row', 'hidden', !folder || change !== '');
    put('check-row', 'hidden', change !== '');
    for (const id of BUCKET_ROWS) put(id, 'hidden', folder);
    put('live-steps', 'hidden', folder);
    say('live-steps', text(info.steps));
    put('path-style-row', 'hidden', card !== 'other');
    $('check').classList.toggle('primary', !routeInked(route, false));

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
      say('bucket-said', verdict === 'ok' ? '' : text(check.message));
    } else {
      cellState('bucket-state', '');
      say('bucket-said', '');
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
      (e) => refuse('folder-free', errorText(e)),
    );
  };

  // ---- The set-up route of the R2 and B2 cards

  // The open set-up route: its card, the host's set-up, its state word, and whether it shows in
  // the picked card's panel (else in the live panel); null while it is closed.
  const routeOf = (st) => {
    const card = routeCard(st);
    if (setupFor !== card && !setupPicking) setupFor = '';
    const setup = setupOf(st);
    const mine = text(setup.provider) === card && text(setup.state) !== '';
    if (!(SETUP_CARDS.includes(card) && (setupFor === card || mine))) return null;
    return { card, setup, word: mine ? text(setup.state) : '', inCard: homeSet(st) && !routeHeld(st) };
  };

  // Until the route is ready its Set up has the ink, not the Check of the panel it shows in.
  const routeInked = (route, inCard) => route !== null && route.inCard === inCard && route.word !== 'ready';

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

    const atWork = SETUP_WORKING.includes(word);
    const kind = word === 'ready' ? 'ok' : atWork ? 'warn' : word !== '' ? 'bad' : '';
    setState('setup-state', word === 'refused' ? 'refused: ' + text(setup.said) : word, kind);
    const go = $('setup-go');
    put(go, 'disabled', atWork);
    go.classList.toggle('primary', word !== 'ready');

    let after = '';
    if (word === 'ready') {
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

  // ---- The picked card

  const CARD_BUCKET_ROWS = ['card-endpoint-row', 'card-bucket-row', 'card-access-row', 'card-secret-row'];
  const CARD_TYPED = ['card-endpoint', 'card-bucket', 'card-path-style'];

  const plural = (n, one, many) => String(n) + ' ' + (n === 1 ? one : many);

  // The two sentences the callout says for a check word; null when the word has none.
  const refusal = (word, name, bucket, picked) => {
    if (text(picked.provider) === 'local') {
      const folder = macShort(text(picked.folder));
      if (word === 'not writable') return ['Tessari cannot write in ' + folder + '.', 'Choose a folder you own.'];
      if (word === 'would not fit') {
        return [text(picked.needed) + ' will not fit in ' + folder + '.',
          text(picked.free) + ' is free there. Choose another folder or free some room.'];
      }
      if (word === 'refused') return text(picked.said) !== '' ? [text(picked.said), ''] : null;
    }
    switch (word) {
      case 'denied': return [name + ' refused the key.', 'Check the key id and the secret.'];
      case 'bucket missing': return ['No bucket named ' + bucket + ' at ' + name + '.', 'Check the bucket name.'];
      case 'unreachable':
      case 'timeout': return [name + ' did not answer.', 'Check the endpoint.'];
      case 'not writable': return ['The key cannot write to ' + bucket + '.', 'Give it read and write.'];
      case 'unavailable': return [name + ' could not be checked.', 'The log has the whole run.'];
      default: return null;
    }
  };

  const callout = (prefix, words) => {
    put(prefix + '-callout', 'hidden', !words);
    say(prefix + '-lead', words ? words[0] : '');
    say(prefix + '-rest', words ? words[1] : '');
  };

  // The pick changed: what was typed for the card shown so far is kept, the new card's comes back.
  const showCard = (id) => {
    if (shownCard !== '') {
      typed.set(shownCard, {
        endpoint: $('card-endpoint').value, bucket: $('card-bucket').value, pathStyle: $('card-path-style').checked,
      });
    }
    for (const field of CARD_TYPED) painted.delete(field);
    const back = typed.get(id) || { endpoint: '', bucket: '', pathStyle: false };
    $('card-endpoint').value = back.endpoint;
    $('card-bucket').value = back.bucket;
    $('card-path-style').checked = back.pathStyle;
    clearSecret('card-access');
    clearSecret('card-secret');
    shownCard = id;
  };

  const paintCard = (st, route) => {
    const picked = pickedOf(st);
    const id = picked ? text(picked.provider) : '';
    if (id !== shownCard) showCard(id);
    put('card-panel', 'hidden', !picked);
    if (!picked) return;
    const info = cardOf(st, id);
    const folder = id === 'local';
    const word = text(picked.check);
    say('card-head', mac(text(picked.label)));
    put('card-folder-row', 'hidden', !folder);
    for (const row of CARD_BUCKET_ROWS) put(row, 'hidden', folder);
    put('card-steps', 'hidden', folder);
    say('card-steps', text(info.steps));
    put('card-path-style-row', 'hidden', id !== 'other');

    if (folder) {
      fill('card-folder', macShort(text(st.dir)));
      const free = text(picked.free);
      cellState('card-free', free !== '' ? free + ' free' : '', word === 'would not fit' ? 'bad' : '');
    }
    if (text(picked.endpoint) !== '') fill('card-endpoint', text(picked.endpoint));
    if (text(picked.bucket) !== '') fill('card-bucket', text(picked.bucket));
    const keys = picked.keys_set === true;
    for (const cell of ['card-access-state', 'card-secret-state']) setState(cell, keys ? 'set' : '', keys ? 'ok' : '');
    held('card-access', keys, '');
    held('card-secret', keys, '');

    cellState('card-state', word, word === '' ? '' : word === 'writable' ? 'ok' : 'bad');
    $('card-check').classList.toggle('primary', word !== 'writable' && !routeInked(route, true));
    const bucket = text(picked.bucket) || $('card-bucket').value;
    callout('card', refusal(word, mac(text(picked.label)), bucket, picked));
  };

  // The form of the picked card's Check.
  const cardForm = (id) => {
    if (id === 'local') return { provider: 'local', folder: macLong($('card-folder').value) };
    return {
      provider: id,
      endpoint: $('card-endpoint').value,
      bucket: $('card-bucket').value,
      key_prefix: '',
      force_path_style: id === 'other' && $('card-path-style').checked,
      access_key: $('card-access').value,
      secret_key: $('card-secret').value,
    };
  };

  // Checks the picked card; the key fields are emptied once the answer came, a refusal keeps them.
  const checkCard = () => {
    if (!current) return;
    const picked = pickedOf(storageOf(current));
    if (!picked) return;
    run('card-state', 'checking', () =>
      invoke('check_picked', { form: cardForm(text(picked.provider)) }).then((answer) => {
        clearSecret('card-access');
        clearSecret('card-secret');
        return answer;
      }),
      () => false,
    );
  };

  const chooseCardFolder = () => {
    invoke('choose_folder').then(
      (folder) => {
        if (typeof folder === 'string') $('card-folder').value = macShort(folder);
      },
      (e) => refuse('card-free', errorText(e)),
    );
  };

  // ---- Copy, Switch and Move

  const MOVE_ROWS = ['move-clips-row', 'move-progress-row', 'move-where-row', 'move-old-row', 'move-act-row'];
  const SWITCH_ROWS = ['switch-progress-row', 'switch-links-row', 'switch-act-row'];
  const MOVE_CELLS = ['move-clips-state', 'move-progress-state', 'move-old-state', 'move-act-state',
    'switch-progress-state', 'switch-links-state', 'switch-act-state'];
  // What the Copy action's button does now: 'copy' or 'stop'.
  let moveAct = 'copy';

  // At rest: no pick, a home, and a move behind it.
  const atRest = (st) => pickedOf(st) === null && homeSet(st) &&
    (text((st.move || {}).stage) === 'switched' || text((st.move || {}).last_move) !== '');

  // The progress rail: hidden, or its kind and how far it is.
  const paintRail = (kind, pct) => {
    const el = $('move-rail');
    put(el.parentElement, 'hidden', kind === '');
    if (kind === '') return;
    classes(el, 'rail ' + kind);
    const width = Math.max(0, Math.min(100, pct)) + '%';
    if (el.style.width !== width) el.style.width = width;
  };

  // Each part of the Move and Switch panels is worked out first and written once, so that a
  // repaint of the same stage writes nothing.
  const paintMove = (st) => {
    const move = st.move || {};
    const picked = pickedOf(st);
    const rest = atRest(st);
    const from = mac(text(liveOf(st).label));
    const to = picked ? mac(text(picked.to)) : '';
    put('move', 'hidden', !picked && !rest);
    put('switch', 'hidden', !picked);
    if (!picked && !rest) return;

    const ahead = !!picked && text(picked.check) !== 'writable';
    $('move').classList.toggle('later', ahead);
    say('move-name', picked ? 'Copy' : 'Move');
    say('move-from', from);
    say('move-to', to);

    // What this stage shows; the parts left null keep what they hold.
    let n3Hidden = !picked;
    let hint = '';
    let calloutWords = null;
    let railKind = '';
    let railPct = 0;
    let goHidden = false;
    let goWords = null;
    let goInk = null;
    let actHint = null;
    let switchLater = true;
    const cells = new Map(MOVE_CELLS.map((cell) => [cell, ['']]));
    const shown = new Set();

    const planClips = num(move.plan_clips);
    const copyAction = (state, kind) => {
      shown.add('move-act-row');
      moveAct = 'copy';
      goWords = 'Copy ' + plural(planClips, 'clip', 'clips');
      goInk = true;
      actHint = from + ' keeps every file.';
      cells.set('move-act-state', [state, kind]);
    };
    const clipsLine = () => {
      shown.add('move-clips-row');
      say('move-clips-fact', plural(planClips, 'clip', 'clips') + JOIN + text(move.plan_size));
    };
    const progressLine = () => {
      shown.add('move-progress-row');
      say('move-progress-fact', String(num(move.clips_done)) + ' of ' + num(move.clips_total) +
        ' clips' + JOIN + text(move.done_size) + ' of ' + text(move.total_size));
    };
    const copiedLine = () => {
      shown.add('move-progress-row');
      railKind = 'done';
      railPct = 100;
      const already = num(move.already_clips);
      say('move-progress-fact', String(num(move.clips_total)) + ' of ' + num(move.clips_total) +
        ' clips' + JOIN + text(move.total_size) + (already > 0 ? JOIN + already + ' already there' : ''));
      cells.set('move-progress-state', ['copied']);
    };
    const switchOpens = () => {
      switchLater = false;
    };
    const links = (words, state, kind) => {
      shown.add('switch-links-row');
      say('switch-links-fact', words);
      cells.set('switch-links-state', [state, kind]);
    };
    const playing = () => links('playing from ' + from, 'ok', 'ok');
    const switchAction = () => {
      shown.add('switch-act-row');
      say('switch-go', 'Switch to ' + to);
      say('switch-act-hint', 'Your link goes dark for about ten seconds.');
    };
    const switchProgress = (words, state) => {
      shown.add('switch-progress-row');
      say('switch-progress-fact', words);
      cells.set('switch-progress-state', [state, 'warn']);
    };

    const stage = rest ? 'switched' : text(move.stage);
    if (!ahead) {
      switch (stage) {
        case 'ready':
        case 'none':
          if (planClips === 0) {
            shown.add('move-clips-row');
            say('move-clips-fact', 'nothing to copy');
            cells.set('move-clips-state', ['copied']);
            switchOpens();
            playing();
            switchAction();
          } else {
            clipsLine();
            shown.add('move-where-row');
            copyAction('ready');
          }
          break;
        case 'copying': {
          const pct = num(move.pct);
          progressLine();
          railKind = 'working';
          railPct = pct;
          cells.set('move-progress-state', [pct + ' %', 'warn']);
          shown.add('move-where-row');
          copyAction('');
          moveAct = 'stop';
          goWords = 'Stop';
          goInk = false;
          actHint = 'Stops after the current file. Nothing is removed.';
          break;
        }
        case 'copied':
          copiedLine();
          switchOpens();
          playing();
          switchAction();
          break;
        case 'waiting': {
          copiedLine();
          switchOpens();
          const said = text(move.said);
          switchProgress('waiting for a quiet box' + (said !== '' ? JOIN + said : ''), 'waiting');
          playing();
          break;
        }
        case 'final':
          copiedLine();
          switchOpens();
          switchProgress('final copy' + JOIN + plural(num(move.new_clips), 'new clip', 'new clips'), 'copying');
          playing();
          break;
        case 'dark':
          copiedLine();
          switchOpens();
          links('restarting on ' + to, 'dark', 'warn');
          break;
        case 'switched': {
          n3Hidden = true;
          const last = text(move.last_move);
          hint = last !== '' ? 'last move ' + last : '';
          shown.add('move-old-row');
          say('move-old-fact', plural(num(move.old_clips), 'clip', 'clips') + ' still at ' +
            mac(text(move.old_store)) + ' \u00b7 yours to delete there');
          cells.set('move-old-state', ['switched', 'ok']);
          break;
        }
        case 'incomplete': {
          progressLine();
          cells.set('move-progress-state', ['incomplete', 'bad']);
          shown.add('move-where-row');
          const why = text(move.failed_why);
          calloutWords = [plural(num(move.failed_clips), 'clip', 'clips') + ' did not arrive' +
            (why !== '' ? ': ' + why : '') + '.',
          'Nothing was switched; links still play from ' + from + '. Press Copy again: it copies only what is missing.'];
          copyAction('');
          break;
        }
        case 'stopped':
          progressLine();
          cells.set('move-progress-state', ['stopped']);
          shown.add('move-where-row');
          copyAction('');
          break;
        case 'not-now':
          clipsLine();
          shown.add('move-where-row');
          calloutWords = ['An update is installing.', 'Press Copy again when the box is back.'];
          copyAction('not now', 'bad');
          break;
        case 'unavailable':
          copyAction('not available in this server build', 'bad');
          goHidden = true;
          actHint = '';
          break;
        default:
          break;
      }
    }

    put('n3', 'hidden', n3Hidden);
    say('move-hint', hint);
    callout('move', calloutWords);
    paintRail(railKind, railPct);
    for (const [cell, [words, kind]] of cells) cellState(cell, words, kind);
    put('move-go', 'hidden', goHidden);
    if (goWords !== null) say('move-go', goWords);
    if (goInk !== null) $('move-go').classList.toggle('primary', goInk);
    if (actHint !== null) say('move-act-hint', actHint);
    $('switch').classList.toggle('later', switchLater);
    for (const row of MOVE_ROWS.concat(SWITCH_ROWS)) put(row, 'hidden', !shown.has(row));
  };

  const pressMove = () => {
    if (moveAct === 'stop') run('move-act-state', '', () => invoke('stop_move'), () => false);
    else run('move-act-state', '', () => invoke('start_move'), () => false);
  };

  // ---- The cap

  const paintCap = (st) => {
    const cap = st.cap || {};
    put('cap-panel', 'hidden', !homeSet(st));
    fill('cap-gb', num(cap.gb) > 0 ? String(cap.gb) : '', true);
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

  // The full reading, or the short one when the full one pushes Save onto a second line. The
  // choice is measured again only for another reading, another window width or new fonts.
  const fitCap = () => {
    const cell = $('cap-state');
    if (capFull === '' || working.has(cell)) return;
    const key = capFull + '\n' + window.innerWidth;
    const words = cell.textContent;
    if (key === capFitted && (words === capFull || words === capShort)) {
      setState(cell, words);
      return;
    }
    capFitted = '';
    setState(cell, capFull);
    const field = $('cap-gb');
    if (field.getClientRects().length === 0) return;
    const below = $('cap-save').getBoundingClientRect().top - field.getBoundingClientRect().top;
    if (below > WRAP_PX) setState(cell, capShort);
    capFitted = key;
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
      const route = routeOf(st);
      paintCards(st);
      say('walks-read', 'labels read ' + text(st.walks_read));
      put('n1', 'hidden', pickedOf(st) === null);
      put('nudge', 'hidden', homeSet(st) && text(liveOf(st).provider) === 'b2');
      paintNow(st);
      paintLiveRow(st);
      paintLivePanel(st, route);
      paintCard(st, route);
      paintMove(st);
      paintCap(st);
      paintSetup(route);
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
      watchShape('card-access', 'key');
      watchShape('card-secret', 'key');
      $('card-check').addEventListener('click', checkCard);
      $('card-choose').addEventListener('click', chooseCardFolder);
      $('card-steps').addEventListener('click', () => {
        const picked = current && pickedOf(storageOf(current));
        if (picked) openPlace('steps:' + text(picked.provider));
      });
      $('move-go').addEventListener('click', pressMove);
      $('switch-go').addEventListener('click', () =>
        run('switch-act-state', '', () => invoke('switch_store'), () => false));
      $('cap-save').addEventListener('click', saveCap);
      // A narrower or wider window fits the reading at once, not at the next refresh.
      window.addEventListener('resize', fitCap);
      if (document.fonts) {
        document.fonts.addEventListener('loadingdone', () => {
          capFitted = '';
        });
      }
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
