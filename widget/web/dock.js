// Dock controller: parks the window at the left or right edge of a screen and tucks it
// away until only a strip stays visible. It only moves the window, never resizes it.
'use strict';

var dock = (function () {
  const SNAP = 14;          // logical px: this close to a work-area edge counts as at the edge
  const STRIP = 16;         // logical px left on screen while tucked away
  const LEAVE_DELAY = 900;  // ms after the mouse left before sliding away
  const POLL = 120;         // ms between cursor checks while docked
  const STEPS = 8;
  const STEP_PAUSE = 14;
  const QUIET = 250;        // moved events this soon after a slide are the slide's own
  const SETTLE = 350;       // after the user's last move, before looking for an edge
  const HOLD = 4000;        // the window stays in this long after a measurement

  const st = {
    side: null,
    area: null,
    collapsed: false,
    animating: false,
    dragging: false,
    busy: () => false,
    holdUntil: 0,
    lastInside: 0,
    poll: null,
    moveTimer: null,
    slideSeq: 0,
  };

  const now = () => Date.now();
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const ratio = () => (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const win = () => kv.window;
  const body = () => document.body;

  function settingsOpen() {
    const panel = document.getElementById('settings');
    return !!panel && !panel.hidden;
  }

  async function windowRect() {
    const [p, s] = await Promise.all([win().outerPosition(), win().outerSize()]);
    return { x: p.x, y: p.y, w: s.width, h: s.height };
  }

  async function monitorList() {
    const list = await kv.monitors();
    return list.map((m) => {
      const full = { x: m.position.x, y: m.position.y, w: m.size.width, h: m.size.height };
      const wa = m.workArea;
      const work = wa ? { x: wa.position.x, y: wa.position.y, w: wa.size.width, h: wa.size.height }
                      : { ...full };
      return { full, work };
    });
  }

  // The screen edge a window rectangle sits at, or null. An edge shared with a neighbouring
  // monitor never counts: the tucked-away part would show up on the other screen.
  function findEdge(g, monitors, pixelRatio) {
    const snap = SNAP * pixelRatio;
    const cy = g.y + g.h / 2;
    for (const m of monitors) {
      const full = m.full;
      if (cy < full.y || cy > full.y + full.h) continue;
      const r = m.work;
      const neighbourAt = (x) => monitors.some((o) => o !== m &&
        x >= o.full.x && x < o.full.x + o.full.w &&
        o.full.y < full.y + full.h && o.full.y + o.full.h > full.y);
      if (g.x + g.w >= r.x + r.w - snap && g.x < r.x + r.w && !neighbourAt(full.x + full.w)) {
        return { side: 'right', area: r };
      }
      if (g.x <= r.x + snap && g.x + g.w > r.x && !neighbourAt(full.x - 1)) {
        return { side: 'left', area: r };
      }
    }
    return null;
  }

  async function slideTo(x) {
    const token = ++st.slideSeq;
    st.animating = true;
    try {
      const from = await win().outerPosition();
      for (let i = 1; i <= STEPS; i++) {
        const t = i / STEPS;
        const ease = 1 - Math.pow(1 - t, 3);
        await win().setPosition(Math.round(from.x + (x - from.x) * ease), from.y);
        await sleep(STEP_PAUSE);
      }
    } catch (_) {
      // a failed step ends the slide; the quiet time still runs out
    } finally {
      setTimeout(() => { if (st.slideSeq === token) st.animating = false; }, QUIET);
    }
  }

  async function collapse() {
    if (!st.side || st.collapsed) return;
    st.collapsed = true;
    body().classList.add('tucked');
    const strip = Math.round(STRIP * ratio());
    const side = st.side, area = st.area;
    let width;
    try { width = (await win().outerSize()).width; } catch (_) { return; }
    await slideTo(side === 'right' ? area.x + area.w - strip : area.x - width + strip);
  }

  async function expand() {
    if (!st.side || !st.collapsed) return;
    st.collapsed = false;
    body().classList.remove('tucked');
    st.lastInside = now();
    const side = st.side, area = st.area;
    let width;
    try { width = (await win().outerSize()).width; } catch (_) { return; }
    await slideTo(side === 'right' ? area.x + area.w - width : area.x);
  }

  function setSide(edge) {
    st.side = edge ? edge.side : null;
    st.area = edge ? edge.area : null;
    body().classList.toggle('dock-left', st.side === 'left');
    body().classList.toggle('dock-right', st.side === 'right');
    if (!st.side) {
      st.collapsed = false;
      body().classList.remove('tucked');
    }
    if (st.poll !== null) clearInterval(st.poll);
    st.poll = st.side ? setInterval(pollOnce, POLL) : null;
    st.lastInside = now();
  }

  async function pollOnce() {
    if (!st.side || st.animating) return;
    let cursor, g;
    try {
      [cursor, g] = await Promise.all([kv.cursorPosition(), windowRect()]);
    } catch (_) {
      return;
    }
    if (!st.side || st.animating) return;
    const inside = cursor.x >= g.x && cursor.x < g.x + g.w && cursor.y >= g.y && cursor.y < g.y + g.h;
    if (st.collapsed) {
      if (inside) expand();
      return;
    }
    const held = st.dragging || st.busy() || now() < st.holdUntil || settingsOpen();
    if (inside || held) {
      st.lastInside = now();
      return;
    }
    if (now() - st.lastInside > LEAVE_DELAY) collapse();
  }

  function onMoved() {
    if (st.animating) return;
    if (st.moveTimer !== null) clearTimeout(st.moveTimer);
    st.moveTimer = setTimeout(settle, SETTLE);
  }

  async function settle() {
    st.moveTimer = null;
    if (st.animating) return;
    let g, monitors;
    try {
      [g, monitors] = await Promise.all([windowRect(), monitorList()]);
    } catch (_) {
      return;
    }
    const edge = findEdge(g, monitors, ratio());
    if (edge && st.collapsed && edge.side === st.side) return;  // still tucked away
    st.collapsed = false;
    body().classList.remove('tucked');
    setSide(edge);
  }

  const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

  async function init() {
    await win().onMoved(onMoved);
    const g = await windowRect();
    const monitors = await monitorList();
    let current = g;
    if (!monitors.some((m) => overlaps(g, m.full))) {
      await win().center();
      current = await windowRect();
    }
    const edge = findEdge(current, monitors, ratio());
    if (!edge) return;
    setSide(edge);
    const strip = Math.round(STRIP * ratio()) + 2;
    const onScreen = edge.side === 'right' ? edge.area.x + edge.area.w - current.x
                                          : current.x + current.w - edge.area.x;
    if (onScreen <= strip) {
      st.collapsed = true;
      body().classList.add('tucked');
    }
  }

  return {
    init,
    reveal() { st.lastInside = now(); return expand(); },
    dragEnter() { st.dragging = true; return expand(); },
    dragEnd() { st.dragging = false; st.lastInside = now(); },
    measured() { st.holdUntil = now() + HOLD; },
    set busy(test) { st.busy = typeof test === 'function' ? test : () => false; },
    // read-only view for diagnostics and tests
    get state() {
      return { side: st.side, area: st.area, collapsed: st.collapsed, animating: st.animating,
               dragging: st.dragging, holdUntil: st.holdUntil, lastInside: st.lastInside };
    },
    findEdge,
  };
})();
