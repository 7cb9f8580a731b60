// The Storage screen's picked card: the panel of the card clips move to, with its folder or
// bucket fields, its Check and the callout that says what a refused check means. What was typed
// into it is kept per card until the pick changes.
'use strict';

{
  const { storageOf, cardOf, pickedOf, setupWorking, routeInked, cellState, run, callout, chooseFolderInto } =
    storageScreen;
  const CARD_BUCKET_ROWS = ['card-endpoint-row', 'card-bucket-row', 'card-access-row', 'card-secret-row'];
  const CARD_TYPED = ['card-endpoint', 'card-bucket', 'card-path-style'];

  // What was typed into the picked card's panel, per card id, and the card the panel shows now.
  const typed = new Map();
  let shownCard = '';

  // The two sentences the callout says for a check's kind; null when the kind has none.
  const refusal = (kind, name, bucket, picked) => {
    if (text(picked.provider) === 'local') {
      const folder = macShort(text(picked.folder));
      if (kind === 'not_writable') return ['Tessari cannot write in ' + folder + '.', 'Choose a folder you own.'];
      if (kind === 'would_not_fit') {
        return [text(picked.needed) + ' will not fit in ' + folder + '.',
          text(picked.free) + ' is free there. Choose another folder or free some room.'];
      }
    }
    // The server refused the card or its dry run, or planned nothing: its own sentence.
    if (kind === 'refused') return text(picked.said) !== '' ? [text(picked.said), ''] : null;
    switch (kind) {
      case 'denied': return [name + ' refused the key.', 'Check the key id and the secret.'];
      case 'bucket_missing': return ['No bucket named ' + bucket + ' at ' + name + '.', 'Check the bucket name.'];
      case 'unreachable':
      case 'timeout': return [name + ' did not answer.', 'Check the endpoint.'];
      case 'not_writable': return ['The key cannot write to ' + bucket + '.', 'Give it read and write.'];
      case 'unavailable': return [name + ' could not be checked.', 'The log has the whole run.'];
      default: return null;
    }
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
    const kind = text(picked.kind);
    const good = picked.good === true;
    say('card-head', mac(text(picked.label)));
    put('card-folder-row', 'hidden', !folder);
    for (const row of CARD_BUCKET_ROWS) put(row, 'hidden', folder);
    put('card-steps', 'hidden', folder);
    say('card-steps', text(info.steps));
    put('card-path-style-row', 'hidden', id !== 'other');

    if (folder) {
      fill('card-folder', macShort(text(st.dir)));
      const free = text(picked.free);
      cellState('card-free', free !== '' ? free + ' free' : '', kind === 'would_not_fit' ? 'bad' : '');
    }
    if (text(picked.endpoint) !== '') fill('card-endpoint', text(picked.endpoint));
    if (text(picked.bucket) !== '') fill('card-bucket', text(picked.bucket));
    const keys = picked.keys_set === true;
    for (const cell of ['card-access-state', 'card-secret-state']) setState(cell, keys ? 'set' : '', keys ? 'ok' : '');
    held('card-access', keys, '');
    held('card-secret', keys, '');

    cellState('card-state', word, word === '' ? '' : good ? 'ok' : 'bad');
    // The host refuses a Check while a set-up works: it may be about to replace the card.
    put('card-check', 'disabled', setupWorking(st));
    $('card-check').classList.toggle('primary', !good && !routeInked(route, true));
    const bucket = text(picked.bucket) || $('card-bucket').value;
    callout('card', refusal(kind, mac(text(picked.label)), bucket, picked));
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

  const wirePicked = () => {
    watchShape('card-access', 'key');
    watchShape('card-secret', 'key');
    $('card-check').addEventListener('click', checkCard);
    $('card-choose').addEventListener('click', () => chooseFolderInto('card-folder', 'card-free'));
    $('card-steps').addEventListener('click', () => {
      const picked = current && pickedOf(storageOf(current));
      if (picked) openPlace('steps:' + text(picked.provider), $('card-steps'));
    });
  };

  Object.assign(storageScreen, { paintCard, wirePicked });
}
