// The Pass screen: the Pass token, pasted once and never shown again, what the Pass said about
// it, and the address it gave the box.
'use strict';

{
  // The Pass's word on the token → the cell's words and colour.
  const PLANE = new Map([
    ['accepted', ['accepted', 'ok']],
    ['refused', ['refused by Tessari Pass', 'bad']],
    ['waiting', ['waiting for Tessari Pass', 'warn']],
  ]);

  const paintToken = (s) => {
    const token = s.token || {};
    const stored = token.set === true;
    const plane = stored ? PLANE.get(text(token.attach)) : undefined;
    if (plane) setState('token-state', plane[0], plane[1]);
    else if (stored) setState('token-state', 'set · ' + Number(token.length || 0) + ' characters', 'ok');
    else setState('token-state', 'not set', 'warn');
    // Empty, the field shows how every Pass token begins (the build's prefix, from the host).
    const prefix = text(token.prefix);
    held('token', stored, prefix !== '' ? prefix + '…' : '');
    say('address', text(s.host));
  };

  // The token leaves the field before the command runs, whatever the command answers.
  const saveToken = () => {
    const typed = $('token').value;
    clearSecret('token');
    attempt('token-said', 'saving', () => invoke('save_token', { token: typed }));
  };

  screen('pass', {
    paint: paintToken,
    wire() {
      watchShape('token', 'token');
      $('save-token').addEventListener('click', saveToken);
    },
  });
}
