// Dock controller against a fake window API and a fake clock.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { FakeClock, buildDocument, load, read, settle } = require('./harness');

const mon = (x, y, w, h, work) => ({
  name: `m${x},${y}`,
  position: { x, y },
  size: { width: w, height: h },
  ...(work === null ? {} : { workArea: work ? { position: { x: work[0], y: work[1] }, size: { width: work[2], height: work[3] } }
                                            : { position: { x, y }, size: { width: w, height: h } } }),
});

function makeDock({ monitors, win, ratio = 1, cursor = { x: -9999, y: -9999 } }) {
  const clock = new FakeClock();
  const doc = buildDocument(read('index.html'));
  const w = {
    ...win, moves: [], moved: [], centred: 0, failSet: 0, failCursor: false, failSize: false,
    cursor: { ...cursor },
  };
  const emitMoved = () => w.moved.forEach((fn) => fn({ event: 'moved', payload: { x: w.x, y: w.y } }));
  const kv = {
    window: {
      outerPosition: async () => ({ x: w.x, y: w.y }),
      outerSize: async () => {
        if (w.failSize) throw new Error('size');
        return { width: w.w, height: w.h };
      },
      setPosition: async (x, y) => {
        if (w.failSet > 0 && w.moves.length + 1 >= w.failSet) throw new Error('set');
        w.x = x; w.y = y;
        w.moves.push([x, y]);
        clock.setTimeout(emitMoved, 1);  // the window system reports moves a little later
      },
      center: async () => {
        w.centred++;
        const m = monitors[0];
        w.x = m.position.x + Math.round((m.size.width - w.w) / 2);
        w.y = m.position.y + Math.round((m.size.height - w.h) / 2);
      },
      onMoved: async (fn) => { w.moved.push(fn); return () => {}; },
    },
    monitors: async () => monitors,
    cursorPosition: async () => {
      if (w.failCursor) throw new Error('cursor');
      return { ...w.cursor };
    },
  };
  const ctx = load(['dock.js'], { document: doc, kv, devicePixelRatio: ratio, ...clock.globals() });
  const dock = ctx.dock;
  return {
    dock, clock, w, doc,
    body: (c) => doc.body.classList.contains(c),
    state: () => dock.state,
    userMove: (x, y) => { w.x = x; w.y = y; emitMoved(); },
    emitMoved,
  };
}

const HD = [mon(0, 0, 1920, 1080)];

test('edge detection at start across monitors, ratios and work areas', async () => {
  const A = mon(0, 0, 1920, 1080), B = mon(1920, 0, 1920, 1080);
  const cases = [
    // name, monitors, ratio, window, side, collapsed
    ['ratio 2: 28 px from the right edge docks', [mon(0, 0, 3840, 2160, [0, 0, 3840, 2120])], 2, [3840 - 600 - 28, 200, 600, 780], 'right', false],
    ['ratio 2: 29 px from the right edge does not', [mon(0, 0, 3840, 2160, [0, 0, 3840, 2120])], 2, [3840 - 600 - 29, 200, 600, 780], null, false],
    ['ratio 2: partly beyond the right edge docks', [mon(0, 0, 3840, 2160)], 2, [3840 - 590, 200, 600, 780], 'right', false],
    ['ratio 2: 34 px on screen counts as tucked', [mon(0, 0, 3840, 2160)], 2, [3840 - 34, 200, 600, 780], 'right', true],
    ['ratio 2: 35 px on screen is docked in', [mon(0, 0, 3840, 2160)], 2, [3840 - 35, 200, 600, 780], 'right', false],
    ['ratio 1: 14 px from the left edge docks', HD, 1, [14, 100, 300, 390], 'left', false],
    ['ratio 1: 15 px from the left edge does not', HD, 1, [15, 100, 300, 390], null, false],
    ['ratio 1: 18 px on screen at the left is tucked', HD, 1, [-282, 100, 300, 390], 'left', true],
    ['ratio 1: 19 px on screen at the left is in', HD, 1, [-281, 100, 300, 390], 'left', false],
    ['shared edge, left monitor side', [A, B], 1, [1920 - 300, 100, 300, 390], null, false],
    ['shared edge, right monitor side', [A, B], 1, [1920, 100, 300, 390], null, false],
    ['outer right edge of two', [A, B], 1, [3840 - 300, 100, 300, 390], 'right', false],
    ['outer left edge of two', [A, B], 1, [0, 100, 300, 390], 'left', false],
    ['neighbour without vertical overlap does not block', [A, mon(1920, 1080, 1920, 1080)], 1, [1620, 100, 300, 390], 'right', false],
    ['vertical centre below every monitor', HD, 1, [1620, 1000, 300, 390], null, false],
    ['vertical centre on the bottom bound', HD, 1, [1620, 1080 - 195, 300, 390], 'right', false],
    ['work area with a panel on the left', [mon(0, 0, 1920, 1080, [60, 0, 1860, 1080])], 1, [70, 100, 300, 390], 'left', false],
    ['monitor without a work area uses the whole monitor', [mon(0, 0, 1920, 1080, null)], 1, [1620, 100, 300, 390], 'right', false],
  ];
  for (const [name, monitors, ratio, [x, y, w, h], side, collapsed] of cases) {
    const d = makeDock({ monitors, ratio, win: { x, y, w, h } });
    await d.dock.init();
    assert.equal(d.state().side, side, name);
    assert.equal(d.state().collapsed, collapsed, name);
    assert.equal(d.body('tucked'), collapsed, name);
    assert.equal(d.body('dock-right'), side === 'right', name);
    assert.equal(d.body('dock-left'), side === 'left', name);
    assert.equal(d.w.centred, 0, name);
  }
});

test('a window on no connected monitor is centred at start', async () => {
  const d = makeDock({ monitors: HD, win: { x: 2500, y: 100, w: 300, h: 390 } });
  await d.dock.init();
  assert.equal(d.w.centred, 1);
  assert.deepEqual([d.w.x, d.w.y], [810, 345]);
  assert.equal(d.state().side, null);
});

async function dockedRight(opts = {}) {
  const d = makeDock({ monitors: HD, win: { x: 1620, y: 100, w: 300, h: 390 }, ...opts });
  await d.dock.init();
  assert.equal(d.state().side, 'right');
  return d;
}

const eased = (from, to) => Array.from({ length: 8 }, (_, k) => {
  const t = (k + 1) / 8;
  return Math.round(from + (to - from) * (1 - Math.pow(1 - t, 3)));
});

test('the window slides away after the mouse left, in eight eased steps', async () => {
  const d = await dockedRight();
  await d.clock.advance(900);
  assert.equal(d.w.moves.length, 0, 'not before 900 ms');
  await d.clock.advance(120);
  assert.equal(d.state().collapsed, true, 'by the next poll after 900 ms');
  assert.equal(d.body('tucked'), true);
  await d.clock.advance(400);
  assert.deepEqual(d.w.moves.map((m) => m[0]), eased(1620, 1904));
  assert.ok(d.w.moves.every((m) => m[1] === 100));
  assert.equal(d.state().animating, false, 'quiet time ended');

  // A late moved event of the slide leaves the window tucked away at the same edge.
  d.emitMoved();
  await d.clock.advance(400);
  assert.equal(d.state().collapsed, true);
  assert.equal(d.state().side, 'right');

  // The cursor over the strip brings it back, flush against the edge.
  d.w.cursor = { x: 1910, y: 300 };
  await d.clock.advance(120);
  assert.equal(d.state().collapsed, false);
  assert.equal(d.body('tucked'), false);
  await d.clock.advance(400);
  assert.equal(d.w.x, 1620);
  assert.deepEqual(d.w.moves.slice(8).map((m) => m[0]), eased(1904, 1620));
});

test('a left dock at pixel ratio 2 leaves 32 physical pixels on screen', async () => {
  const d = makeDock({ monitors: [mon(0, 0, 3840, 2160, [0, 48, 3840, 2112])], ratio: 2, win: { x: 0, y: 200, w: 600, h: 780 } });
  await d.dock.init();
  assert.equal(d.state().side, 'left');
  await d.clock.advance(1500);
  assert.equal(d.w.x, -600 + 32);
  d.dock.reveal();
  await d.clock.advance(400);
  assert.equal(d.w.x, 0);
});

test('things that hold the window in', async () => {
  const cases = [
    ['settings panel open', (d) => { d.doc.getElementById('settings').hidden = false; }, (d) => { d.doc.getElementById('settings').hidden = true; }],
    ['measuring', (d) => { d.busyNow = true; d.dock.busy = () => d.busyNow; }, (d) => { d.busyNow = false; }],
    ['a file dragged over', (d) => d.dock.dragEnter(), (d) => d.dock.dragEnd()],
    ['cursor inside', (d) => { d.w.cursor = { x: 1700, y: 200 }; }, (d) => { d.w.cursor = { x: 0, y: 0 }; }],
  ];
  for (const [name, hold, release] of cases) {
    const d = await dockedRight();
    hold(d);
    await d.clock.advance(5000);
    assert.equal(d.state().collapsed, false, name);
    // Released 80 ms after the last poll that saw it held: it goes by the first poll more
    // than 900 ms after that one (or after the drag ended).
    release(d);
    await d.clock.advance(700);
    assert.equal(d.state().collapsed, false, name + ': not at once after release');
    await d.clock.advance(320);
    assert.equal(d.state().collapsed, true, name + ': slides away after release');
  }
});

test('after a measurement the window stays in for 4 seconds', async () => {
  const d = await dockedRight();
  await d.clock.advance(500);
  d.dock.measured();
  await d.clock.advance(4000 + 800);
  assert.equal(d.state().collapsed, false);
  await d.clock.advance(240);
  assert.equal(d.state().collapsed, true);
});

test('a file dragged onto the strip expands at once and keeps the window in', async () => {
  const d = await dockedRight();
  await d.clock.advance(1500);
  assert.equal(d.state().collapsed, true);
  d.dock.dragEnter();
  assert.equal(d.state().collapsed, false, 'expands without waiting for a poll');
  await d.clock.advance(3000);
  assert.equal(d.w.x, 1620);
  assert.equal(d.state().collapsed, false);
  d.dock.dragEnd();
  await d.clock.advance(1100);
  assert.equal(d.state().collapsed, true);
});

test('the user\'s moves: docking after settling, undocking, slides ignored', async () => {
  const d = makeDock({ monitors: HD, win: { x: 500, y: 100, w: 300, h: 390 } });
  await d.dock.init();
  assert.equal(d.state().side, null);
  d.userMove(1000, 100);
  await d.clock.advance(200);
  d.userMove(1615, 100);  // the drag goes on: the timer restarts
  await d.clock.advance(349);
  assert.equal(d.state().side, null);
  await d.clock.advance(1);
  assert.equal(d.state().side, 'right');
  assert.deepEqual({ ...d.state().area }, { x: 0, y: 0, w: 1920, h: 1080 });

  await d.clock.advance(1100);
  assert.equal(d.state().collapsed, true);
  // A move along the same edge while tucked away keeps it tucked.
  d.userMove(d.w.x, 400);
  await d.clock.advance(400);
  assert.equal(d.state().collapsed, true);
  // Dragged away from every edge: undocked, tab hidden, no more polling.
  d.userMove(700, 400);
  await d.clock.advance(400);
  assert.equal(d.state().side, null);
  assert.equal(d.state().collapsed, false);
  assert.equal(d.body('tucked'), false);
  assert.equal(d.body('dock-right'), false);
  assert.equal(d.clock.pending(), 0, 'no timers left');
});

test('failures: cursor reads skip polls, a failing slide ends early and still goes quiet', async () => {
  const d = await dockedRight();
  d.w.failCursor = true;
  await d.clock.advance(3000);
  assert.equal(d.state().collapsed, false, 'no collapse without cursor reads');
  d.w.failCursor = false;
  d.w.failSet = 3;
  await d.clock.advance(180);  // the poll at 3120 starts the slide; step 3 fails at 3148
  assert.equal(d.state().collapsed, true);
  assert.equal(d.w.moves.length, 2, 'the slide stopped at the failing step');
  assert.equal(d.state().animating, true);
  d.userMove(500, 100);  // within the quiet time: taken as the slide's own
  await d.clock.advance(250);
  assert.equal(d.state().animating, false);
  await d.clock.advance(400);
  assert.equal(d.state().side, 'right');
  d.userMove(510, 100);  // after the quiet time: the user's
  await d.clock.advance(400);
  assert.equal(d.state().side, null);
});

test('reveal on a docked-in window changes nothing but the leave timer', async () => {
  const d = await dockedRight();
  await d.clock.advance(800);
  d.dock.reveal();
  await d.clock.advance(800);
  assert.equal(d.state().collapsed, false);
  assert.equal(d.w.moves.length, 0);
  await d.clock.advance(240);
  assert.equal(d.state().collapsed, true);
});
