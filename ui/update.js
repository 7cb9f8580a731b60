// The update window: paints the phase and line that the host writes into the address's
// fragment ("s=<phase>&l=<line>"). It calls nothing and writes text only.
'use strict';

const PHASES = ['installing', 'starting', 'done', 'failed'];

function paint() {
  const params = new URLSearchParams(window.location.hash.replace(/^#/, ''));
  const phase = params.get('s') || '';
  const card = document.getElementById('card');
  const line = document.getElementById('line');
  if (!PHASES.includes(phase)) {
    card.dataset.phase = '';
    line.textContent = '';
    return;
  }
  card.dataset.phase = phase;
  line.textContent = params.get('l') || '';
}

paint();
window.addEventListener('hashchange', paint);
