// The Storage screen's live store: Now (what the home holds and its last verdict), the live row
// under the cards, and the live panel with the folder or bucket fields and its Check, which saves
// the store and checks it. Before a home exists the live panel is for the chosen card.
'use strict';

{
  const {
    view, JOIN, num, storageOf, liveOf, cardOf, pickedOf, liveCardOf, routeHeld, routeInked, cellState, run,
    chooseFolderInto,
  } = storageScreen;
  const BUCKET_ROWS = ['endpoint-row', 'bucket-row', 'access-row', 'secret-row', 'prefix-row'];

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
    setState('now-verdict', verdict, verdict === '' ? '' : live.good === true ? 'ok' : 'bad');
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

  const paintLivePanel = (st, route) => {
    const live = liveOf(st);
    const card = liveCardOf(st);
    const info = cardOf(st, card);
    const folder = card === 'local';
    put('live-panel', 'hidden', homeSet(st) && (!view.liveOpen || pickedOf(st) !== null) && !routeHeld(st));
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
      const good = check.good === true;
      cellState('bucket-state', text(live.verdict) || text(check.verdict), good ? 'ok' : 'bad');
      say('bucket-said', good ? '' : text(check.message));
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

  const wireLive = () => {
    watchShape('access', 'key');
    watchShape('secret', 'key');
    $('check').addEventListener('click', checkLive);
    $('folder-choose').addEventListener('click', () => chooseFolderInto('folder', 'folder-free'));
    $('live-steps').addEventListener('click', () => {
      if (current) openPlace('steps:' + liveCardOf(storageOf(current)), $('live-steps'));
    });
    $('change').addEventListener('click', () => {
      view.liveOpen = !view.liveOpen;
      if (current) paint(current);
    });
  };

  Object.assign(storageScreen, { paintNow, paintLiveRow, paintLivePanel, wireLive });
}
