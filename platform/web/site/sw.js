// The site's files for a visit without the network. The build writes the version (a hash
// of the site's files) and their list in place of the two marks below, so that each build
// has a cache of its own that replaces the one before.
const VERSION = '@SITE_VERSION@';
const FILES = @SITE_FILES@;
const CACHE = 'sorvik-' + VERSION;

self.addEventListener('install', (event) => {
  // Each file taken anew, not from the browser's HTTP cache of an older build.
  event.waitUntil(caches.open(CACHE)
                      .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
                      .then((keys) => Promise.all(
                                keys.filter((k) => k.startsWith('sorvik-') && k !== CACHE).map((k) => caches.delete(k))))
                      .then(() => self.clients.claim()));
});

// The listed files by their full addresses: any other file (the documents, the trial's test
// picture) is the browser's own request to the network, its answer and failure unchanged.
const LISTED = new Set(FILES.map((f) => new URL(f, self.location).href));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page's address carries the run's options (?script=...): the page is the same file.
  const page = request.mode === 'navigate';
  if (!page && !LISTED.has(request.url)) return;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(request, { ignoreSearch: page }).then((hit) => {
    if (hit) return hit;
    return fetch(request).catch(() => page ? cache.match('./', { ignoreSearch: true }) : Response.error());
  })));
});
