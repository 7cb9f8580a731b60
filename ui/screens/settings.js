// The Settings screen: the address and the server, this PC's switches, the folders, Restore,
// updates and Quit.
'use strict';

{
  const QUIT_IDLE = 'your address goes offline';
  const INSTALL_WORDS = 'Install now';
  const INSTALL_ARMED_WORDS = 'Install now — your server stops for a minute';
  // The state cell's colour for each of the host's update kinds; the others are plain.
  const STAGE_KIND = {
    up_to_date: 'ok',
    ready: 'ok',
    checking: 'warn',
    applying: 'warn',
    failed: 'bad',
  };

  const paintSwitches = (s) => {
    const set = s.settings || {};
    tick('updates', set.updates_enabled);
    tick('auto-apply', set.apply_automatically);
    put('auto-apply', 'disabled', !set.updates_enabled);
    tick('keep-awake', set.keep_awake);
    tick('open-hidden', set.open_hidden);
  };

  const paintUpdate = (s) => {
    const up = s.update || {};
    const set = s.settings || {};
    const kind = text(up.kind);
    put('check-update', 'disabled', !up.available || !set.updates_enabled || kind === 'applying');
    put('apply-update', 'hidden', !up.installable);
    say('update-said', up.available ? text(up.said) : 'this build carries no update key');
    if (up.available) setState('update-state', text(up.stage), STAGE_KIND[kind]);
    else setState('update-state', 'off');
  };

  const paintPlaces = (s) => {
    const set = s.settings || {};
    const host = text(s.host);
    setState('host-state', host || 'no address yet');
    if (s.running) setState('run-state', 'running', 'ok');
    else setState('run-state', 'stopped');
    put('start', 'disabled', !!s.running);
    put('stop', 'disabled', !s.running);

    say('drop-folder', macShort(text(set.drop_folder)));
    say('log-folder', macShort(text(set.log_folder)));
    tick('drop-watch', set.drop_watch);
    if (!set.drop_watch) setState('drop-watch-state', '');
    else if (text(set.drop_owner) === '') setState('drop-watch-state', 'needs an account first', 'warn');
    else if (host !== '') setState('drop-watch-state', 'clips go to ' + host, 'ok');
    else setState('drop-watch-state', 'on', 'ok');

    put('restore', 'disabled', !homeSet(s.storage));
    say('versions', 'Tessari ' + text(set.app_version) + ' · server ' + text(set.tessari_version));
  };

  const saveSwitches = () => {
    attempt(null, '', () =>
      invoke('save_settings', {
        updatesEnabled: $('updates').checked,
        applyAutomatically: $('auto-apply').checked,
        keepAwake: $('keep-awake').checked,
        openHidden: $('open-hidden').checked,
      }),
    );
  };

  const checkNow = () => {
    setState('update-state', 'Checking…', 'warn');
    invoke('check_update').then(
      (s) => {
        painted.clear();
        paint(s);
      },
      (e) => refuse('update-state', errorText(e)),
    );
  };

  const pressInstall = twice(
    () => {
      $('apply-update').textContent = INSTALL_ARMED_WORDS;
    },
    () => {
      $('apply-update').textContent = INSTALL_WORDS;
    },
    () => {
      $('apply-update').textContent = INSTALL_WORDS;
      attempt('update-state', 'installing', () => invoke('apply_update'), () => false);
    },
  );

  // Restore replaces the database: the first press only asks for a second.
  const pressRestore = twice(
    () => setState('restore-state', 'click again to confirm', 'bad'),
    () => setState('restore-state', ''),
    () => attempt('restore-state', 'restoring', () => invoke('restore_from_store'), () => 'restored'),
  );

  const pressQuit = twice(
    () => setState('quit-state', 'click again to confirm', 'bad'),
    () => setState('quit-state', QUIT_IDLE),
    () => {
      setState('quit-state', 'stopping', 'warn');
      // A refused quit says nothing; the cell only stops claiming that Tessari is stopping.
      invoke('quit').catch(() => setState('quit-state', QUIT_IDLE));
    },
  );

  screen('settings', {
    paint(s) {
      paintSwitches(s);
      paintUpdate(s);
      paintPlaces(s);
    },
    wire() {
      $('start').addEventListener('click', () =>
        attempt('run-state', 'starting', () => invoke('start'), () => false),
      );
      $('stop').addEventListener('click', () =>
        attempt('run-state', 'stopping', () => invoke('stop'), () => false),
      );
      for (const id of ['keep-awake', 'open-hidden', 'updates', 'auto-apply']) {
        $(id).addEventListener('change', saveSwitches);
      }
      $('drop-watch').addEventListener('change', () =>
        attempt(
          'drop-watch-state',
          'saving',
          () => invoke('set_drop_watch', { on: $('drop-watch').checked }),
          () => false,
        ),
      );
      $('restore').addEventListener('click', pressRestore);
      $('check-update').addEventListener('click', checkNow);
      $('apply-update').addEventListener('click', pressInstall);
      $('quit').addEventListener('click', pressQuit);
    },
  });
}
