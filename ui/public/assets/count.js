// Counts one page view with the GoatCounter count protocol. The endpoint
// comes from this script element's data-goatcounter attribute, set when the
// page is built; a build without one sends nothing. The script is loaded
// async, sends one fire-and-forget request and swallows every failure, so
// it can never delay or break the page.
(function () {
  "use strict";
  try {
    var script = document.currentScript || document.querySelector("script[data-goatcounter]");
    if (!script) return;
    var endpoint = (script.getAttribute("data-goatcounter") || "").trim();
    if (!/^https?:\/\//i.test(endpoint)) return;

    var settings = {};
    try {
      settings = JSON.parse(script.getAttribute("data-goatcounter-settings") || "{}") || {};
    } catch (e) {
      settings = {};
    }
    if (!settings.allow_local && /^(localhost|127\.|\[?::1\]?$|0\.0\.0\.0)/.test(location.hostname)) return;
    if (document.visibilityState === "prerender") return;

    var query = {
      p: location.pathname + location.search.replace(/([?&])token=[^&]*&?/, "$1").replace(/[?&]$/, ""),
      t: document.title,
      r: document.referrer,
      s: [window.screen.width, window.screen.height, window.devicePixelRatio || 1].join(","),
      b: navigator.webdriver ? 150 : 0,
      rnd: Math.random().toString(36).slice(2),
    };
    var parts = [];
    for (var key in query) {
      parts.push(encodeURIComponent(key) + "=" + encodeURIComponent(query[key]));
    }
    var url = endpoint + (endpoint.indexOf("?") < 0 ? "?" : "&") + parts.join("&");

    if (navigator.sendBeacon && navigator.sendBeacon(url)) return;
    var image = new Image();
    image.onerror = image.onload = function () {};
    image.src = url;
  } catch (e) {
    // Counting is never worth an error on the page.
  }
})();
