// The page's service worker (sw.js beside it): a second visit starts without the network.
if ('serviceWorker' in navigator) {
  window.addEventListener('load', function () {
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.warn('offline start not available: ' + e);
    });
  });
}
