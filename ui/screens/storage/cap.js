// The Storage screen's cap: the storage cap in GB, hard or not, with the reading of what is used
// (shortened when the full reading would push Save onto a second line) and Save.
'use strict';

{
  const { num, storageOf, cellState, run, working } = storageScreen;
  const CAP_SAVED = 'saved \u00b7 restarted';
  // Saved while a restore runs: the server starts on it when the restore ends.
  const CAP_SAVED_AFTER_RESTORE = 'saved \u00b7 applies after the restore';
  // Saved while no restart could be asked for (an update installing, the box not ready to run).
  const CAP_SAVED_LATER = 'saved \u00b7 applies at the next start';
  // How far below the number field the Save button may sit before the cap row counts as wrapped.
  const WRAP_PX = 4;

  // The cap reading, full and short, while there is one to fit.
  let capFull = '';
  let capShort = '';
  // The reading and window width the choice between them was last measured for.
  let capFitted = '';

  const capSaved = (cap) => {
    if (cap.restarted === true) return CAP_SAVED;
    return cap.after_restore === true ? CAP_SAVED_AFTER_RESTORE : CAP_SAVED_LATER;
  };

  const paintCap = (st) => {
    const cap = st.cap || {};
    put('cap-panel', 'hidden', !homeSet(st));
    fill('cap-gb', num(cap.gb) > 0 ? String(cap.gb) : '', true);
    tick('cap-hard', cap.hard === true);
    capFull = '';
    capShort = '';
    if (cap.saved === true) {
      cellState('cap-state', capSaved(cap), 'ok');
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
      (s) => capSaved(storageOf(s).cap || {}));
  };

  const wireCap = () => {
    $('cap-save').addEventListener('click', saveCap);
    // A narrower or wider window fits the reading at once, not at the next refresh.
    window.addEventListener('resize', fitCap);
    if (document.fonts) {
      document.fonts.addEventListener('loadingdone', () => {
        capFitted = '';
      });
    }
  };

  Object.assign(storageScreen, { paintCap, fitCap, wireCap });
}
