// The Storage screen's Copy, Switch and Move: the steps of a move to the picked card once its
// check found it writable (Copy, then Switch), each stage of the host's move (its kind, never its
// word) painted as its rules say, and after a switch the Move panel with what stayed at the old
// store.
'use strict';

{
  const { JOIN, num, plural, liveOf, pickedOf, setupWorking, cellState, run, callout } = storageScreen;

  const MOVE_ROWS = ['move-clips-row', 'move-progress-row', 'move-where-row', 'move-old-row', 'move-act-row'];
  const SWITCH_ROWS = ['switch-progress-row', 'switch-links-row', 'switch-act-row'];
  const MOVE_CELLS = ['move-clips-state', 'move-progress-state', 'move-old-state', 'move-act-state',
    'switch-progress-state', 'switch-links-state', 'switch-act-state'];
  // What the Copy action's button does now: 'copy' or 'stop'.
  let moveAct = 'copy';

  // At rest: no pick, a home, and a move behind it.
  const atRest = (st) => pickedOf(st) === null && homeSet(st) &&
    (text((st.move || {}).kind) === 'switched' || text((st.move || {}).last_move) !== '');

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

    // No step is offered before a check found the card writable, nor a Switch without a plan
    // (in "none" the host has nothing to switch to), nor while a set-up is about to replace the
    // card.
    const ahead = !!picked && (picked.good !== true || setupWorking(st) ||
      (text(move.kind) === 'none' && num(move.plan_clips) === 0));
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

    const stage = rest ? 'switched' : text(move.kind);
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
        case 'not_now':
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

  const wireMove = () => {
    $('move-go').addEventListener('click', pressMove);
    $('switch-go').addEventListener('click', () =>
      run('switch-act-state', '', () => invoke('switch_store'), () => false));
  };

  Object.assign(storageScreen, { paintMove, wireMove });
}
