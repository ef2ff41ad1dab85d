/*
 * Holds the scripts that run inside the discovery pages. Each begins at once when the root element
 * exists and otherwise waits for DOMContentLoaded. The two podcast scripts watch the page and post
 * what they find to the app through named message handlers, while the radio script only hides
 * elements and posts nothing.
 */
#include "web/WebDiscoveryPageScripts.h"

namespace corvanel {

// pushState and replaceState fire no popstate, so both are wrapped; the original runs first, so
// that location.href is already the new address when it is reported. The kavioObserved mark
// prevents a second wrapping. lastLocation drops repeats: a pushState followed by pageshow at the
// same address posts once.
const QString& podcastApplePodcastsLocationScript() {
    static const QString text = QStringLiteral(R"JS(
(() => {
  const styleID = 'kavio-apple-podcasts-cleanup';
  const installStyle = () => {
    if (document.getElementById(styleID)) {
      return;
    }
    const style = document.createElement('style');
    style.id = styleID;
    style.textContent = '.player-bar, .banner-container { display: none !important; }';
    (document.head || document.documentElement).appendChild(style);
  };
  let lastLocation;
  const reportLocation = () => {
    const href = location.href;
    if (href === lastLocation) {
      return;
    }
    lastLocation = href;
    window.webkit?.messageHandlers?.)JS") + QLatin1String(kApplePodcastsLocationHandler) + QStringLiteral(R"JS(?.postMessage(href);
  };
  const observeHistory = (method) => {
    const previous = history[method];
    if (typeof previous !== 'function' || previous.kavioObserved) {
      return;
    }
    const wrapped = function (...args) {
      const result = previous.apply(this, args);
      reportLocation();
      return result;
    };
    wrapped.kavioObserved = true;
    history[method] = wrapped;
  };
  const start = () => {
    installStyle();
    new MutationObserver(installStyle).observe(document.documentElement, { childList: true, subtree: true });
    observeHistory('pushState');
    observeHistory('replaceState');
    window.addEventListener('popstate', reportLocation);
    window.addEventListener('pageshow', reportLocation);
    reportLocation();
  };
  if (document.documentElement) {
    start();
  } else {
    document.addEventListener('DOMContentLoaded', start, { once: true });
  }
})();)JS");
    // Joined once, on the first call. The literals break exactly where the handler name goes,
    // giving messageHandlers?.kavioApplePodcastsLocation?.postMessage(href), which does nothing
    // when the handler is absent.
    return text;
}

// rel is compared word by word and type without its parameters, so "Alternate home" with
// "application/rss+xml; charset=utf-8" matches. lastValue starts undefined, so the first run posts
// even an empty value; later runs post only a change. The handler must exist before the script
// runs, since this access is not optional.
const QString& podcastRSSComFeedScript() {
    static const QString text = QStringLiteral(R"JS(
(() => {
  let lastValue;
  const reportFeed = () => {
    const links = Array.from(document.querySelectorAll('link[rel][type][href]'));
    const feed = links.find((link) => {
      const rel = String(link.rel || '').toLowerCase().split(/\s+/);
      const type = String(link.type || '').toLowerCase().split(';')[0].trim();
      return rel.includes('alternate') && type === 'application/rss+xml';
    });
    const value = feed ? feed.href : '';
    if (value !== lastValue) {
      lastValue = value;
      window.webkit.messageHandlers.)JS") + QLatin1String(kPodcastFeedHandler) + QStringLiteral(R"JS(.postMessage(value);
    }
  };
  const startObserving = () => {
    reportFeed();
    const root = document.documentElement;
    if (!root) {
      return;
    }
    new MutationObserver(reportFeed).observe(root, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['href', 'rel', 'type'],
    });
  };
  if (document.documentElement) {
    startObserving();
  } else {
    document.addEventListener('DOMContentLoaded', startObserving, { once: true });
  }
  window.addEventListener('pageshow', reportFeed);
})();)JS");
    return text;
}

// Adding the style is itself a change that wakes the observer; the id test ends that round and
// also puts the style back if the page drops it.
const QString& radioTVCleanupScript() {
    static const QString text = QStringLiteral(R"JS(
(() => {
  const styleID = 'kavio-radio-tv-cleanup';
  const installStyle = () => {
    if (document.getElementById(styleID)) {
      return;
    }
    const style = document.createElement('style');
    style.id = styleID;
    style.textContent = '[data-kavio-export] { display: none !important; }';
    (document.head || document.documentElement).appendChild(style);
  };
  if (document.documentElement) {
    installStyle();
    new MutationObserver(installStyle).observe(document.documentElement, { childList: true, subtree: true });
  } else {
    document.addEventListener('DOMContentLoaded', installStyle, { once: true });
  }
})();)JS");
    return text;
}

}  // namespace corvanel
