window.externalRan = true;
window.addEventListener('tessari-bridge-ready', () => { window.bridgeReady = true; });
