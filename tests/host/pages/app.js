window.externalRan = true;
window.seenAtStart = [];
window.addEventListener('tessari-bridge-ready', () => {
  window.bridgeReady = true;
  window.tessari.listen('tessari://changed', (p) => window.seenAtStart.push(p));
});
