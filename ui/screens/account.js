// The Account screen: the owner's first account, more accounts, the owner's Discord user id, and
// who may register. The accounts are read on their own when the screen is shown, when the window
// gets the focus and when the server has just come up, so that "made" lands without a button
// after the owner made the account in a browser.
'use strict';

{
  // A Discord role id: 17 to 20 decimal digits and nothing else.
  const SNOWFLAKE = /^[0-9]{17,20}$/;
  // The owner word's colour by the host's kind of it; the others have none.
  const OWNER_KIND = new Map([
    ['linked', 'ok'],
    ['refused', 'bad'],
  ]);
  const LINKED = 'linked';

  // A reading started by this screen is on its way.
  let readingAccounts = false;
  // Whether the server was up in the last state painted; null before the first.
  let wasUp = null;

  const chosenRegistration = () => {
    const radio = $('registration').querySelector('input[type="radio"]:checked');
    return radio ? radio.value : '';
  };

  const showRoleRow = () => {
    put('registration-role-row', 'hidden', chosenRegistration() !== 'role');
  };

  // Reads the accounts and paints them, without forgetting what a person has typed.
  const readAccounts = (shown) => {
    if (readingAccounts || !current || $('screen-account').hidden) return;
    const route = current.route || {};
    if (!route.instance || (route.account && !shown)) return;
    readingAccounts = true;
    invoke('list_accounts')
      .then(paint, (e) => refuse('account-made', errorText(e)))
      .finally(() => {
        readingAccounts = false;
      });
  };

  const paintAccount = (s) => {
    const route = s.route || {};
    const up = route.instance === true;
    const made = route.account === true;
    const discord = s.discord || {};
    const storage = s.storage || {};

    put('first-name-row', 'hidden', made);
    put('first-password-row', 'hidden', made);
    put('register', 'disabled', !up || made);
    $('register').classList.toggle('primary', !made);
    put('add-panel', 'hidden', !made);
    $('add').classList.toggle('primary', made);
    put('web-settings-row', 'hidden', text(s.name) === '');

    const mode = text(storage.registration);
    pick('registration', mode);
    setState('registration-state', mode);
    fill('registration-role', storage.registration_role);
    showRoleRow();

    const ownerId = text(discord.owner_id);
    fill('owner-discord', ownerId);
    // The host's kind of the owner word: linked also before any link since the start.
    const ownerKind = text(discord.owner_kind);
    const word = text(discord.owner_said) || (ownerKind === 'linked' ? LINKED : '');
    setState('owner-discord-state', word, OWNER_KIND.get(ownerKind));
    put('owner-link', 'disabled', !(up && made));
    put('owner-unlink', 'disabled', !(up && ownerId !== ''));

    if (made) setState('account-made', 'made', 'ok');
    else setState('account-made', up ? 'not made' : 'waiting for the instance', 'warn');

    // The server has just come up: read the accounts once, right after this paint.
    if (up && !wasUp) Promise.resolve().then(() => readAccounts(false));
    wasUp = up;
  };

  // Make the first account or Add: the password leaves its field before the command runs, the
  // name only once the account is made.
  const makeAccount = (nameId, passwordId, cell, working, said) => {
    const name = $(nameId).value;
    const password = $(passwordId).value;
    $(passwordId).value = '';
    const make = () =>
      invoke('add_account', { name: name, password: password }).then((s) => {
        $(nameId).value = '';
        return s;
      });
    return attempt(cell, working, make, said);
  };

  const saveRegistration = (mode, role) =>
    attempt('registration-state', '', () => invoke('save_registration', { mode: mode, role: role }), () => false);

  const chooseRegistration = () => {
    showRoleRow();
    const mode = chosenRegistration();
    const role = $('registration-role').value.trim();
    if (mode === 'role' && !SNOWFLAKE.test(role)) {
      setState('registration-role-state', 'needs a role id', 'warn');
      $('registration-role').focus();
      return;
    }
    setState('registration-role-state', '');
    saveRegistration(mode, mode === 'role' ? role : '');
  };

  screen('account', {
    paint: paintAccount,
    shown() {
      readAccounts(true);
    },
    wire() {
      $('register').addEventListener('click', () =>
        makeAccount('first-name', 'first-password', 'first-state', 'making', () => false).then(() => {
          // The rows go once the account is listed; until then the cell stops saying "making".
          if ($('first-state').textContent === 'making') setState('first-state', '');
        }),
      );
      $('add').addEventListener('click', () =>
        makeAccount('new-name', 'new-password', 'add-state', 'adding', () => 'made'),
      );
      $('registration').addEventListener('change', chooseRegistration);
      $('registration-role').addEventListener('change', () => {
        if (chosenRegistration() !== 'role') return;
        setState('registration-role-state', '');
        saveRegistration('role', $('registration-role').value.trim());
      });
      $('owner-link').addEventListener('click', () =>
        attempt(
          'owner-discord-state',
          'linking',
          () => invoke('link_discord_user', { id: $('owner-discord').value.trim() }),
          () => false,
        ),
      );
      $('owner-unlink').addEventListener('click', () =>
        attempt('owner-discord-state', 'unlinking', () => invoke('unlink_discord_user'), () => false),
      );
      window.addEventListener('focus', () => readAccounts(false));
    },
  });
}
