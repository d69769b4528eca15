// The page's files for use offline: kept on the first visit, each fetched afresh while the
// network answers and taken from what was kept when it does not.
"use strict";
const store = "belvanter";
const files = ["./", "index.html", "page.js", "page.css", "belvanter.js", "belvanter-books.js", "icon.svg", "manifest.webmanifest"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(store).then((cache) => cache.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(self.clients.claim());
});

// The network's answer goes to the page as it comes; a copy is kept beside it, and a copy
// the cache refuses, or one cut short because the page went away (a reload), is only not
// kept. Without the network the kept file answers, and without that the network's error.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(store).then((cache) => cache.put(request, copy)).catch(() => {}));
    }
    return response;
  }, async (error) => {
    const kept = await caches.match(request, { ignoreSearch: true, cacheName: store }).catch(() => undefined);
    if (kept) return kept;
    throw error;
  }));
});
