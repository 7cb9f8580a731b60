// The Storage screen's five store cards: built from the state answer's cards, each with its
// state cell, Remove keys for the kept bucket and Set up for R2 and B2. A card's radio moves the
// live panel before a home is set and picks the card clips move to afterwards.
'use strict';

{
  const { view, run, storageOf, liveOf, cardsOf, cardOf, pickedOf, keptOf, busy, setupWorking, liveCardOf, cellState } =
    storageScreen;
  // The cards a bucket can be set up for from one pasted credential.
  const SETUP_CARDS = ['r2', 'b2'];

  const make = (tag, cls, words) => {
    const el = document.createElement(tag);
    if (cls) el.className = cls;
    if (words) el.textContent = words;
    return el;
  };

  // What the built cards show; they are built again only when it changes.
  let cardsBuilt = '';
  const cardsKey = (cards) =>
    JSON.stringify(cards.map((c) => [text(c && c.id), text(c && c.label), text(c && c.hint), text(c && c.consequence)]));

  const buildCards = (cards) => {
    const box = $('cards');
    box.textContent = '';
    for (const card of cards) {
      const id = text(card && card.id);
      const folder = id === 'local';
      const choice = make('label', folder ? 'choice wide' : 'choice');
      choice.dataset.card = id;
      const radio = make('input');
      radio.type = 'radio';
      radio.name = 'card';
      radio.value = id;
      radio.addEventListener('change', () => {
        if (radio.checked) cardChosen(id);
      });
      const head = make('span', 'choice-head');
      head.append(radio, make('span', 'dot'), make('span', 'name', mac(text(card.label))), make('span', 'rs'));
      choice.appendChild(head);
      if (folder) {
        choice.appendChild(make('span', 'hint', mac(text(card.hint))));
        if (text(card.consequence) !== '') {
          choice.appendChild(make('span', 'hint consequence', mac(text(card.consequence))));
        }
      }
      const acts = make('span', 'acts');
      const remove = make('button', 'small remove', 'Remove keys');
      remove.type = 'button';
      remove.hidden = true;
      remove.addEventListener('click', (e) => {
        e.preventDefault();
        run(choice.querySelector('.rs'), 'removing', () => invoke('remove_kept'), () => false);
      });
      acts.appendChild(remove);
      if (SETUP_CARDS.includes(id)) {
        const setup = make('button', 'small setup-open', 'Set up');
        setup.type = 'button';
        setup.addEventListener('click', (e) => {
          e.preventDefault();
          storageScreen.setupPressed(id);
        });
        acts.appendChild(setup);
      }
      choice.appendChild(acts);
      box.appendChild(choice);
    }
  };

  const paintCards = (st) => {
    const cards = cardsOf(st);
    const key = cardsKey(cards);
    if (key !== cardsBuilt) {
      buildCards(cards);
      cardsBuilt = key;
    }
    const home = homeSet(st);
    const liveId = text(liveOf(st).provider);
    const picked = pickedOf(st);
    const chosen = picked ? text(picked.provider) : liveCardOf(st);
    const kept = keptOf(st);
    const keptId = kept ? text(kept.provider) : '';
    const still = busy(st);
    const setupBusy = setupWorking(st);
    for (const choice of $('cards').querySelectorAll('.choice')) {
      const id = choice.dataset.card;
      const radio = choice.querySelector('input');
      put(radio, 'checked', id === chosen);
      put(radio, 'disabled', still);
      choice.classList.toggle('chosen', id === chosen);
      choice.classList.toggle('off', still);
      const cell = choice.querySelector('.rs');
      if (home && id === liveId) cellState(cell, 'on now', 'ok');
      else if (id === keptId) cellState(cell, 'keys saved \u00b7 unchecked');
      else cellState(cell, id === 'local' ? '' : mac(text(cardOf(st, id).hint)));
      const remove = choice.querySelector('.remove');
      put(remove, 'hidden', id !== keptId);
      put(remove, 'disabled', still);
      const setup = choice.querySelector('.setup-open');
      if (setup) put(setup, 'hidden', (home && id === liveId) || still || setupBusy);
      put(choice.querySelector('.acts'), 'hidden', remove.hidden && (!setup || setup.hidden));
    }
  };

  // A card's radio: before a home exists it only moves the live panel; afterwards it picks the
  // card clips move to. Answers whether the card is now the one the page shows.
  const cardChosen = (id) => {
    if (!current) return Promise.resolve(false);
    const st = storageOf(current);
    if (!homeSet(st)) {
      view.liveCard = id;
      paint(current);
      return Promise.resolve(true);
    }
    view.liveOpen = false;
    return invoke('pick_store', { provider: id }).then(
      (answer) => {
        paint(answer);
        return true;
      },
      (e) => {
        paint(current);
        // Beside the picked card's Check while its panel shows, else in the card itself.
        const own = $('cards').querySelector(`.choice[data-card="${CSS.escape(id)}"] .rs`);
        refuse($('card-panel').hidden ? own : $('card-state'), errorText(e));
        return false;
      },
    );
  };

  Object.assign(storageScreen, { SETUP_CARDS, paintCards, cardChosen });
}
