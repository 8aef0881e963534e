// Script interface of the shell, injected into the page before its own scripts run.
// Calls go to the native side as script messages and come back as one JSON envelope
// {"ok":true,"value":...} or {"ok":false,"error":"..."}; app and window events arrive
// through __kvEmit. Values from the native side are plain data, never code or markup.
(function () {
  'use strict';
  const channel = window.webkit.messageHandlers.kv;
  const listeners = new Map();  // event name -> Set of handlers

  function call(kind, name, args) {
    return channel.postMessage({ kind: kind, name: name, args: args === undefined ? {} : args })
      .then(function (text) {
        const envelope = JSON.parse(text);
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      }, function (e) {
        throw (e && typeof e.message === 'string') ? e.message : String(e);
      });
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const set = listeners.get(event);
    const entry = function (payload) { handler({ event: event, payload: payload }); };
    set.add(entry);
    return Promise.resolve(function unlisten() { set.delete(entry); });
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try { handler(payload); } catch (e) { console.error(e); }
    }
  }

  const win = (op, args) => call('window', op, args);

  const api = {
    invoke: (cmd, args) => call('invoke', cmd, args),
    listen: listen,
    window: Object.freeze({
      close: () => win('close'),
      isAlwaysOnTop: () => win('is_always_on_top'),
      setAlwaysOnTop: (on) => win('set_always_on_top', { on: !!on }),
      outerPosition: () => win('outer_position'),
      outerSize: () => win('outer_size'),
      setPosition: (x, y) => win('set_position', { x: x, y: y }),
      center: () => win('center'),
      startDragging: () => win('start_dragging'),
      scaleFactor: () => win('scale_factor'),
      onMoved: (handler) => listen('kv://moved', handler),
    }),
    webview: Object.freeze({
      onDragDropEvent: (handler) => listen('kv://drag-drop', handler),
    }),
    monitors: () => win('monitors'),
    cursorPosition: () => win('cursor_position'),
  };

  Object.defineProperty(window, 'kv', { value: Object.freeze(api), enumerable: true });
  Object.defineProperty(window, '__kvEmit', { value: emit });

  // Elements carrying the drag-region marker move the window when pressed (not their
  // children: the title bar's buttons stay buttons).
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || e.detail > 1) return;
    const target = e.target;
    if (target && target.hasAttribute && target.hasAttribute('data-kv-drag-region')) {
      e.preventDefault();
      win('start_dragging').catch(function () {});
    }
  }, true);
})();
