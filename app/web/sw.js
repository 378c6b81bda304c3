// The service worker: keeps the game's files so that it starts offline after the first
// visit. The build writes the file list and a version into sw-files.js; a new version
// caches the new files and drops the old cache.
importScripts('sw-files.js');  // self.TARVION_FILES, self.TARVION_VERSION
var CACHE = 'tarvion-' + self.TARVION_VERSION;

self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(CACHE).then(function (c) { return c.addAll(self.TARVION_FILES); })
    .then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (e) {
  e.waitUntil(caches.keys().then(function (keys) {
    // The page's own 'tarvion-pictures' (pictures it made, named by build) stays.
    return Promise.all(keys.filter(function (k) {
      return k.indexOf('tarvion-') === 0 && k !== CACHE && k !== 'tarvion-pictures';
    })
      .map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

// The game's own files come from the cache first; anything else (remote configuration,
// pictures from other hosts) goes to the network as usual.
self.addEventListener('fetch', function (e) {
  var url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  e.respondWith(caches.open(CACHE).then(function (c) {
    return c.match(e.request, { ignoreSearch: true }).then(function (hit) {
      return hit || fetch(e.request);
    });
  }));
});
