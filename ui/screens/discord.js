// The Discord screen: the server the box is connected to and for which account, Just me, the two
// server switches, and the Tessari Auto URL, which is shown once and kept nowhere.
'use strict';

{
  // The head word's colour by the host's kind of it; any other kind has none.
  const HEAD = new Map([
    ['linked', 'ok'],
    ['linked_just_me', 'ok'],
    ['refused', 'bad'],
  ]);
  const SET = 'set';
  const JUST_ME_GATE = 'link your Discord user id first';

  const discordOf = () => (current && current.discord) || {};

  // The accounts the list offers (the host's listing, or else the saved account alone).
  const accountsOf = (s) => offeredAccounts(s, text(((s && s.discord) || {}).account));

  // Connect is held back while Just me is ticked for an account without a linked Discord id, and
  // once the host found no account to connect for.
  const paintJustMe = () => {
    const d = discordOf();
    const available = d.available === true;
    const linked = Array.isArray(d.linked_accounts) ? d.linked_accounts : [];
    const gated = $('just-me').checked && !linked.includes($('account').value.trim());
    put('bind', 'disabled', !available || gated || accountsOf(current).none);
    put('just-me', 'disabled', !available);
    if (gated) setState('just-me-state', JUST_ME_GATE, 'warn');
    else setState('just-me-state', '');
    put('just-me-hint', 'hidden', !(text(d.bound) !== '' && d.just_me === true));
  };

  // The head says "set" while a typed server id differs from the saved one, unless the last bind
  // was refused.
  const paintDiscordHead = () => {
    const d = discordOf();
    const kind = text(d.state_kind);
    const typed = $('guild').value.trim();
    if (kind !== 'refused' && typed !== '' && typed !== text(d.guild_id)) setState('discord-state', SET, 'warn');
    else setState('discord-state', text(d.state), HEAD.get(kind));
  };

  const paintDiscord = (s) => {
    const d = s.discord || {};
    const available = d.available === true;
    fill('guild', d.guild_id);

    const offered = accountsOf(s);
    options('account', offered.list, text(d.account));
    paintAccountsRead('account-state', offered);
    // Once the host found no account, nothing here can be made for one.
    put('discord-no-account', 'hidden', !offered.none);
    put('auto-make', 'disabled', offered.none);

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
      $('refresh-accounts').addEventListener('click', () => readAccountsInto('account-state'));
      $('bind').addEventListener('click', () =>
        attempt(
          'bind-state',
          'connecting',
          () =>
            shownAccount('account').then((account) => {
              // Accounts read just now may hold the bind back (Just me without a linked id).
              if ($('bind').disabled) throw JUST_ME_GATE;
              return invoke('bind_discord', { guild: $('guild').value, account, justMe: $('just-me').checked });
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
