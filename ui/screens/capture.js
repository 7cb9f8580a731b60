// The Capture screen: the account the capture tools upload as, the ShareX uploader file, the OBS
// profile, the GPU and the encoder, and that account's upload tokens. A token shows as its id and
// four labels; the ShareX file's contents never reach the page.
'use strict';

{
  const NONE_READ = 'none read yet';
  const ENCODER_WORDS = {
    jim_nvenc: 'NVENC — your card records',
    x264: "x264 — this PC's processor records",
  };

  // While Read them or Revoke is on its way the token cell shows its working word and the paints
  // leave it alone, so that the answer's word (or refusal) lands there.
  let tokenWork = 0;

  // The capture account held when each of these cells last had an answer: a refusal there is
  // about that account and goes when another is held.
  const answeredFor = new Map();
  const heldAccount = () => text(((current || {}).capture || {}).account);
  const dropOtherAccounts = (held) => {
    for (const [id, account] of answeredFor) {
      if (account === held) continue;
      answeredFor.delete(id);
      dropRefusal(id);
    }
  };

  const tokensOf = (s) => {
    const list = Array.isArray((s.capture || {}).tokens) ? s.capture.tokens : [];
    return list.filter((t) => t && typeof t === 'object' && text(t.id) !== '');
  };

  // Answers whether the host found no account: then the tools that work for an account are off
  // and the screen says where one is made.
  const paintAccount = (s) => {
    const saved = text((s.capture || {}).account);
    const offered = offeredAccounts(s, saved);
    options('capture-account', offered.list, saved);
    paintAccountsRead('capture-account-state', offered);
    put('capture-no-account', 'hidden', !offered.none);
    put('sharex', 'disabled', IS_MAC || offered.none);
    put('read-tokens', 'disabled', offered.none);
    return offered.none;
  };

  // One entry per listed token, as the host lists them (two rows with one id are two entries).
  const paintTokens = (s, noAccount) => {
    const tokens = tokensOf(s);
    const label = (id, i) => {
      const t = tokens[i];
      return text(t.name) + ' · ' + text(t.scopes) + ' · used ' + text(t.last_used);
    };
    options('token-list', tokens.map((t) => t.id), '', label);
    put('revoke-token', 'disabled', tokens.length === 0 || noAccount);
    // A refusal stays until the next command; else the cell says when nothing has been read.
    const cell = $('token-list-state');
    if (tokenWork > 0 || cell.classList.contains('bad')) return;
    if (tokens.length === 0) setState(cell, NONE_READ);
    else if (cell.textContent === NONE_READ) setState(cell, '');
  };

  const paintCapture = (s) => {
    const c = s.capture || {};
    const noAccount = paintAccount(s);
    dropOtherAccounts(text(c.account));
    say('sharex-file', text(c.sharex_file));
    say('obs-folder', macShort(text(c.obs_folder)));
    say('gpu', text((s.settings || {}).gpu));
    const encoder = text(c.encoder) === 'jim_nvenc' ? ENCODER_WORDS.jim_nvenc : ENCODER_WORDS.x264;
    say('capture-encoder', mac(encoder));
    paintTokens(s, noAccount);
  };

  // Runs a command for the account the list shows: when the host holds another (none saved, or
  // one no longer listed), the shown one is set first. The cell's refusal is about that account
  // and goes once another is held.
  const forShownAccount = (id, working, fn) => {
    let about = heldAccount();
    const run = () =>
      shownAccount('capture-account').then((shown) => {
        if (shown === about) return fn();
        return invoke('set_capture_account', { account: shown }).then(() => {
          about = shown;
          return fn();
        });
      });
    return attempt(id, working, run).finally(() => answeredFor.set(id, about));
  };

  const onTokens = (working, name, args) => {
    tokenWork += 1;
    return forShownAccount('token-list-state', working, () => invoke(name, args)).finally(() => {
      tokenWork -= 1;
    });
  };

  // ShareX is a Windows tool: on a Mac its row is greyed and its button off (the paint keeps it
  // off).
  const macShareX = () => {
    if (!IS_MAC) return;
    put('sharex', 'disabled', true);
    $('sharex-row').classList.add('off');
    setState('sharex-state', 'Windows only');
  };

  screen('capture', {
    paint: paintCapture,
    wire() {
      $('capture-account').addEventListener('change', () =>
        attempt('capture-account-state', '', () =>
          invoke('set_capture_account', { account: $('capture-account').value }),
        ),
      );
      $('capture-refresh').addEventListener('click', () => readAccountsInto('capture-account-state'));
      $('sharex').addEventListener('click', () =>
        forShownAccount('sharex-state', 'minting', () => invoke('capture_sharex')),
      );
      $('obs').addEventListener('click', () =>
        attempt('obs-state', 'writing', () => invoke('capture_obs')),
      );
      $('read-tokens').addEventListener('click', () => onTokens('reading', 'list_tokens'));
      $('revoke-token').addEventListener('click', () =>
        onTokens('revoking', 'revoke_token', { id: $('token-list').value }),
      );
      macShareX();
    },
  });
}
