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
        // Beside the picked card's Check while its panel shows, else in the card itself.
        const own = $('cards').querySelector(`.choice[data-card="${CSS.escape(id)}"] .rs`);
        setState($('card-panel').hidden ? own : $('card-state'), errorText(e), 'bad');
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
      if (word === 'refused') return [text(picked.said), ''];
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
    $(prefix + '-callout').hidden = !words;
    $(prefix + '-lead').textContent = words ? words[0] : '';
    $(prefix + '-rest').textContent = words ? words[1] : '';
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

  const paintCard = (st) => {
    const picked = pickedOf(st);
    const id = picked ? text(picked.provider) : '';
    if (id !== shownCard) showCard(id);
    $('card-panel').hidden = !picked;
    if (!picked) return;
    const info = cardOf(st, id);
    const folder = id === 'local';
    const word = text(picked.check);
    $('card-head').textContent = mac(text(picked.label));
    $('card-folder-row').hidden = !folder;
    for (const row of CARD_BUCKET_ROWS) $(row).hidden = folder;
    $('card-steps').hidden = folder;
    $('card-steps').textContent = text(info.steps);
    $('card-path-style-row').hidden = id !== 'other';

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
    $('card-check').classList.toggle('primary', word !== 'writable');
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
      (e) => setState('card-free', errorText(e), 'bad'),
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

  const rail = (kind, pct) => {
    const el = $('move-rail');
    el.parentElement.hidden = false;
    el.className = 'rail ' + kind;
    el.style.width = Math.max(0, Math.min(100, pct)) + '%';
  };

  const paintMove = (st) => {
    const move = st.move || {};
    const picked = pickedOf(st);
    const rest = atRest(st);
    const from = mac(text(liveOf(st).label));
    const to = picked ? mac(text(picked.to)) : '';
    $('move').hidden = !picked && !rest;
    $('switch').hidden = !picked;
    if ($('move').hidden) return;

    const ahead = !!picked && text(picked.check) !== 'writable';
    $('move').classList.toggle('later', ahead);
    $('n3').hidden = !picked;
    $('move-name').textContent = picked ? 'Copy' : 'Move';
    $('move-hint').textContent = '';

    callout('move', null);
    $('move-rail').parentElement.hidden = true;
    for (const cell of MOVE_CELLS) cellState(cell, '');
    $('move-go').hidden = false;
    $('switch').classList.add('later');
    const shown = new Set();
    $('move-from').textContent = from;
    $('move-to').textContent = to;

    const planClips = num(move.plan_clips);
    const copyAction = (state, kind) => {
      shown.add('move-act-row');
      moveAct = 'copy';
      $('move-go').textContent = 'Copy ' + plural(planClips, 'clip', 'clips');
      $('move-go').classList.add('primary');
      $('move-act-hint').textContent = from + ' keeps every file.';
      cellState('move-act-state', state, kind);
    };
    const clipsLine = () => {
      shown.add('move-clips-row');
      $('move-clips-fact').textContent = plural(planClips, 'clip', 'clips') + JOIN + text(move.plan_size);
    };
    const progressLine = () => {
      shown.add('move-progress-row');
      $('move-progress-fact').textContent = String(num(move.clips_done)) + ' of ' + num(move.clips_total) +
        ' clips' + JOIN + text(move.done_size) + ' of ' + text(move.total_size);
    };
    const copiedLine = () => {
      shown.add('move-progress-row');
      rail('done', 100);
      const already = num(move.already_clips);
      $('move-progress-fact').textContent = String(num(move.clips_total)) + ' of ' + num(move.clips_total) +
        ' clips' + JOIN + text(move.total_size) + (already > 0 ? JOIN + already + ' already there' : '');
      cellState('move-progress-state', 'copied');
    };
    const switchOpens = () => $('switch').classList.remove('later');
    const links = (words, state, kind) => {
      shown.add('switch-links-row');
      $('switch-links-fact').textContent = words;
      cellState('switch-links-state', state, kind);
    };
    const playing = () => links('playing from ' + from, 'ok', 'ok');
    const switchAction = () => {
      shown.add('switch-act-row');
      $('switch-go').textContent = 'Switch to ' + to;
      $('switch-act-hint').textContent = 'Your link goes dark for about ten seconds.';
    };
    const switchProgress = (words, state) => {
      shown.add('switch-progress-row');
      $('switch-progress-fact').textContent = words;
      cellState('switch-progress-state', state, 'warn');
    };

    const stage = rest ? 'switched' : text(move.stage);
    if (!ahead) {
      switch (stage) {
        case 'ready':
        case 'none':
          if (planClips === 0) {
            shown.add('move-clips-row');
            $('move-clips-fact').textContent = 'nothing to copy';
            cellState('move-clips-state', 'copied');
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
          rail('working', pct);
          cellState('move-progress-state', pct + ' %', 'warn');
          shown.add('move-where-row');
          copyAction('');
          moveAct = 'stop';
          $('move-go').textContent = 'Stop';
          $('move-go').classList.remove('primary');
          $('move-act-hint').textContent = 'Stops after the current file. Nothing is removed.';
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
          $('n3').hidden = true;
          const last = text(move.last_move);
          $('move-hint').textContent = last !== '' ? 'last move ' + last : '';
          shown.add('move-old-row');
          $('move-old-fact').textContent = plural(num(move.old_clips), 'clip', 'clips') + ' still at ' +
            mac(text(move.old_store)) + ' \u00b7 yours to delete there';
          cellState('move-old-state', 'switched', 'ok');
          break;
        }
        case 'incomplete': {
          progressLine();
          cellState('move-progress-state', 'incomplete', 'bad');
          shown.add('move-where-row');
          const why = text(move.failed_why);
          callout('move', [plural(num(move.failed_clips), 'clip', 'clips') + ' did not arrive' +
            (why !== '' ? ': ' + why : '') + '.',
          'Nothing was switched; links still play from ' + from + '. Press Copy again: it copies only what is missing.']);
          copyAction('');
          break;
        }
        case 'stopped':
          progressLine();
          cellState('move-progress-state', 'stopped');
          shown.add('move-where-row');
          copyAction('');
          break;
        case 'not-now':
          clipsLine();
          shown.add('move-where-row');
          callout('move', ['An update is installing.', 'Press Copy again when the box is back.']);
          copyAction('not now', 'bad');
          break;
        case 'unavailable':
          copyAction('not available in this server build', 'bad');
          $('move-go').hidden = true;
          $('move-act-hint').textContent = '';
          break;
        default:
          break;
      }
    }
    for (const row of MOVE_ROWS.concat(SWITCH_ROWS)) $(row).hidden = !shown.has(row);
  };

  const pressMove = () => {
    if (moveAct === 'stop') run('move-act-state', '', () => invoke('stop_move'), () => false);
    else run('move-act-state', '', () => invoke('start_move'), () => false);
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
      paintCard(st);
      paintMove(st);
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
