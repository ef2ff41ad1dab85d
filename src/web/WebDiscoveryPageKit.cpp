/*
 * Decides which navigations count as the user's and which addresses may go to the default browser,
 * and supplies the touch script that goes in front of a page's own. That script follows a gesture
 * from its first touch to the click; a move, a second finger, a cancel or a recent scroll marks it
 * as no tap, and its closing events are then stopped.
 */
#include "web/WebDiscoveryPageKit.h"

#include "platform/net/WebURL.h"

namespace corvanel {

bool isUserNavigation(WebNavigationType type) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a type is added.
    switch (type) {
    case WebNavigationType::linkActivated:
    case WebNavigationType::formSubmitted:
    case WebNavigationType::backForward:
    case WebNavigationType::formResubmitted:
        return true;
    case WebNavigationType::reload:
    case WebNavigationType::typed:
    case WebNavigationType::redirect:
    case WebNavigationType::other:
        return false;
    }
    // Reached only by a value outside the enumerators, which then does not count as the user's.
    return false;
}

std::optional<QUrl> webDiscoveryHTTPURL(const std::optional<QUrl>& url) {
    if (!url || !isWebURL(*url))
        return std::nullopt;
    return url;
}

const QString& webDiscoverySwipeGestureScript() {
    // Listeners run in the capture phase on window, before the page's own.
    static const QString text = QStringLiteral(R"JS((() => {
  const MOVE_THRESHOLD = 10;
  const SCROLL_QUIET_WINDOW_MS = 150;
  let gestureStartX = 0;
  let gestureStartY = 0;
  let gestureInProgress = false;
  let gestureMoved = false;
  let gestureCancelled = false;
  let lastScrollAt = -Infinity;
  const beginGesture = (x, y) => {
    gestureStartX = x;
    gestureStartY = y;
    gestureInProgress = true;
    gestureMoved = false;
    gestureCancelled = false;
  };
  const touchPoint = (event) => {
    if (event.touches && event.touches.length > 0) {
      return event.touches[0];
    }
    if (event.changedTouches && event.changedTouches.length > 0) {
      return event.changedTouches[0];
    }
    return null;
  };
  const markMoved = (x, y) => {
    if (!gestureInProgress || gestureMoved) {
      return;
    }
    if (Math.hypot(x - gestureStartX, y - gestureStartY) > MOVE_THRESHOLD) {
      gestureMoved = true;
    }
  };
  const isTouchPointer = (event) => event.pointerType === 'touch';
  const recordScroll = () => {
    lastScrollAt = Date.now();
  };
  const isLikelyMisfire = () =>
    gestureMoved || gestureCancelled || Date.now() - lastScrollAt < SCROLL_QUIET_WINDOW_MS;
  const finishTouchGesture = (event) => {
    if (!gestureInProgress || !isLikelyMisfire()) {
      return;
    }
    event.stopImmediatePropagation();
    if (event.cancelable) {
      event.preventDefault();
    }
  };
  const passive = { capture: true, passive: true };
  const active = { capture: true, passive: false };
  window.addEventListener('touchstart', (event) => {
    const point = touchPoint(event);
    if (!point) {
      return;
    }
    beginGesture(point.clientX, point.clientY);
    if (event.touches && event.touches.length > 1) {
      gestureMoved = true;
    }
  }, passive);
  window.addEventListener('touchmove', (event) => {
    const point = touchPoint(event);
    if (!point) {
      return;
    }
    markMoved(point.clientX, point.clientY);
    if (event.touches && event.touches.length > 1) {
      gestureMoved = true;
    }
  }, passive);
  window.addEventListener('touchcancel', () => {
    if (gestureInProgress) {
      gestureCancelled = true;
    }
  }, passive);
  window.addEventListener('pointerdown', (event) => {
    if (isTouchPointer(event)) {
      beginGesture(event.clientX, event.clientY);
    }
  }, passive);
  window.addEventListener('pointermove', (event) => {
    if (!isTouchPointer(event)) {
      return;
    }
    markMoved(event.clientX, event.clientY);
    if (event.isPrimary === false) {
      gestureMoved = true;
    }
  }, passive);
  window.addEventListener('pointercancel', () => {
    if (gestureInProgress) {
      gestureCancelled = true;
    }
  }, passive);
  window.addEventListener('scroll', recordScroll, passive);
  document.addEventListener('scroll', recordScroll, passive);
  window.addEventListener('touchend', (event) => {
    finishTouchGesture(event);
  }, active);
  window.addEventListener('pointerup', (event) => {
    if (isTouchPointer(event)) {
      finishTouchGesture(event);
    }
  }, active);
  window.addEventListener('click', (event) => {
    if (!gestureInProgress) {
      return;
    }
    finishTouchGesture(event);
    gestureInProgress = false;
  }, active);
})();)JS");
    return text;
}

// The order matters: listeners on the same target and phase run in the order they were added, so
// the swipe text's come before those of the page script. Its closing semicolon keeps the next
// parenthesis from being read as a call.
QString webDiscoveryPageScript(const QString& pageScript) {
    return webDiscoverySwipeGestureScript() + pageScript;
}

}  // namespace corvanel
