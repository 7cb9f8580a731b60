// The Storage screen put together from its panels (the files beside this one): Now, the five
// store cards, the live store's panel with its Check, the set-up route of the R2 and B2 cards, the
// picked card with its Check, Copy, Switch (or, after a switch, the Move panel) and the Cap.
'use strict';

{
  const s = storageScreen;

  screen('storage', {
    paint(answer) {
      const st = s.storageOf(answer);
      if (s.view.liveCard === '') s.view.liveCard = text(st.provider);
      const route = s.routeOf(st);
      s.paintCards(st);
      say('walks-read', 'labels read ' + text(st.walks_read));
      put('n1', 'hidden', s.pickedOf(st) === null);
      put('nudge', 'hidden', homeSet(st) && text(s.liveOf(st).provider) === 'b2');
      s.paintNow(st);
      s.paintLiveRow(st);
      s.paintLivePanel(st, route);
      s.paintCard(st, route);
      s.paintMove(st);
      s.paintCap(st);
      s.paintSetup(route);
    },
    wire() {
      s.wireLive();
      s.wirePicked();
      s.wireMove();
      s.wireCap();
      s.wireSetup();
    },
    shown: () => s.fitCap(),
    // Another screen forgets the held first-run route.
    left() {
      if (s.view.setupHold === '') return;
      s.view.setupHold = '';
      if (current) paint(current);
    },
  });
}
