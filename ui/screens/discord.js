// The Discord screen: the server the box is connected to and for which account, Just me, the two
// server switches, and the Tessari Auto URL, which is shown once and kept nowhere.
'use strict';

{
  // The head word's colour; any other word has none.
  const HEAD = new Map([
    ['linked', 'ok'],
    ['linked · just me', 'ok'],
    ['set', 'warn'],
    ['refused', 'bad'],
  ]);
  const JUST_ME_GATE = 'link your Discord user id first';
  const NONE_READ = 'none read yet';

  const discordOf = () => (current && current.discord) || {};

  // The accounts the list offers: the host's listing, or else the saved account alone.
  const accountsOf = (d) => {
    const saved = text(d.account);
    const listed = Array.isArray(d.accounts) ? d.accounts.map(text) : [];
    return listed.length > 0 ? listed : saved !== '' ? [saved] : [];
  };

  // Connect is held back while Just me is ticked for an account without a linked Discord id, and
  // while there is no account to connect for.
  const paintJustMe = () => {
    const d = discordOf();
    const available = d.available === true;
    const linked = Array.isArray(d.linked_accounts) ? d.linked_accounts : [];
    const gated = $('just-me').checked && !linked.includes($('account').value.trim());
    put('bind', 'disabled', !available || gated || accountsOf(d).length === 0);
    put('just-me', 'disabled', !available);
    if (gated) setState('just-me-state', JUST_ME_GATE, 'warn');
    else setState('just-me-state', '');
    put('just-me-hint', 'hidden', !(text(d.bound) !== '' && d.just_me === true));
  };

  // The head says "set" while a typed server id differs from the saved one.
  const paintDiscordHead = () => {
    const d = discordOf();
    let word = text(d.state);
    const typed = $('guild').value.trim();
    if (word !== 'refused' && typed !== '' && typed !== text(d.guild_id)) word = 'set';
    setState('discord-state', word, HEAD.get(word));
  };

  const paintDiscord = (s) => {
    const d = s.discord || {};
    const available = d.available === true;
    fill('guild', d.guild_id);

    const accounts = accountsOf(d);
    options('account', accounts, text(d.account));
    setState('account-state', accounts.length === 0 ? NONE_READ : '');
    // Without an account nothing here can be made for one.
    put('discord-no-account', 'hidden', accounts.length > 0);
    put('auto-make', 'disabled', accounts.length === 0);

    tick('just-me', d.just_me);
    paintJustMe();
    if (available) setState('guild-state', '');
    else setState('guild-state', 'no bot in this build', 'warn');
    paintDiscordHead();

    tick('upload-form', d.upload_form);
    tick('enrich-upload', d.enrich_upload);
    put('upload-form', 'disabled', !available);
    put('enrich-upload', 'disabled', !available);
  };

  const saveSwitches = (cell) =>
    attempt(cell, '', () =>
      invoke('save_discord_switches', {
        uploadForm: $('upload-form').checked,
        enrichUpload: $('enrich-upload').checked,
      }),
    );

  // The Auto URL asked for last; an answer to an earlier ask, or one that arrives after the
  // screen was left, is dropped.
  let autoAsk = 0;

  // The Auto URL is the command's answer, never part of the state: it goes when the screen does.
  const forgetAutoUrl = () => {
    autoAsk += 1;
    $('auto-url').value = '';
    put('auto-url', 'hidden', true);
    put('auto-copy', 'hidden', true);
    put('auto-hint', 'hidden', true);
    setState('auto-state', '');
  };

  const makeAutoUrl = () => {
    const ask = ++autoAsk;
    setState('auto-state', 'making', 'warn');
    invoke('make_auto_url').then(
      (url) => {
        if (ask !== autoAsk) return;
        $('auto-url').value = text(url);
        put('auto-url', 'hidden', false);
        put('auto-copy', 'hidden', false);
        put('auto-hint', 'hidden', false);
        setState('auto-state', 'made', 'ok');
      },
      (e) => {
        if (ask === autoAsk) refuse('auto-state', errorText(e));
      },
    );
  };

  const copyAutoUrl = () => {
    const field = $('auto-url');
    const selectIt = () => {
      field.focus();
      field.select();
    };
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') {
      selectIt();
      return;
    }
    navigator.clipboard.writeText(field.value).then(() => setState('auto-state', 'copied', 'ok'), selectIt);
  };

  screen('discord', {
    paint: paintDiscord,
    wire() {
      $('guild').addEventListener('input', paintDiscordHead);
      $('just-me').addEventListener('change', paintJustMe);
      $('account').addEventListener('change', paintJustMe);
      $('refresh-accounts').addEventListener('click', () =>
        attempt('account-state', 'reading', () => invoke('list_accounts')),
      );
      $('bind').addEventListener('click', () =>
        attempt(
          'bind-state',
          'connecting',
          () =>
            invoke('bind_discord', {
              guild: $('guild').value,
              account: $('account').value,
              justMe: $('just-me').checked,
            }),
          (s) => text((s.discord || {}).bound) || 'done',
        ),
      );
      $('upload-form').addEventListener('change', () => saveSwitches('upload-form-state'));
      $('enrich-upload').addEventListener('change', () => saveSwitches('enrich-upload-state'));
      $('auto-make').addEventListener('click', makeAutoUrl);
      $('auto-copy').addEventListener('click', copyAutoUrl);
      // Showing any other screen hides the screen and forgets the URL.
      new MutationObserver(() => {
        if ($('screen-discord').hidden) forgetAutoUrl();
      }).observe($('screen-discord'), { attributes: true, attributeFilter: ['hidden'] });
    },
  });
}
