// Page logic against a fake framework API and a fake document built from the real index.html.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { buildDocument, load, read, deferred, settle } = require('./harness');

async function startPage(opts = {}) {
  const doc = buildDocument(read('index.html'));
  doc.getElementById('curve').rect = opts.canvas || { width: 260, height: 100 };
  const calls = [];
  const analyses = [];
  const listeners = {};
  const dockCalls = [];
  let dragHandler = null;
  let busyTest = null;
  let onTop = opts.alwaysOnTop !== undefined ? opts.alwaysOnTop : true;
  const kv = {
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      if (cmd === 'load_settings') {
        return opts.loadFails ? Promise.reject('kaputt') : Promise.resolve(opts.stored ?? null);
      }
      if (cmd === 'save_settings') return opts.saveFails ? Promise.reject('voll') : Promise.resolve(null);
      if (cmd === 'analyze') {
        const d = deferred();
        analyses.push({ path: args.path, ...d });
        return d.promise;
      }
      return Promise.reject('command ' + cmd + ' not found');
    },
    listen(name, fn) { listeners[name] = fn; return Promise.resolve(() => {}); },
    window: {
      isAlwaysOnTop: () => Promise.resolve(onTop),
      setAlwaysOnTop: (on) => {
        calls.push({ cmd: 'setAlwaysOnTop', args: on });
        if (opts.pinFails) return Promise.reject('nein');
        onTop = on;
        return Promise.resolve();
      },
      close: () => { calls.push({ cmd: 'close' }); return Promise.resolve(); },
    },
    webview: { onDragDropEvent(fn) { dragHandler = fn; return Promise.resolve(() => {}); } },
  };
  const dock = {
    init() { dockCalls.push('init'); return opts.dockFails ? Promise.reject(new Error('no')) : Promise.resolve(); },
    reveal() { dockCalls.push('reveal'); },
    dragEnter() { dockCalls.push('dragEnter'); },
    dragEnd() { dockCalls.push('dragEnd'); },
    measured() { dockCalls.push('measured'); },
    set busy(fn) { busyTest = fn; },
  };
  const ctx = load(['app.js'], { document: doc, kv, dock, devicePixelRatio: opts.ratio || 1 });
  await ctx.app.started;
  const $ = (id) => doc.getElementById(id);
  return {
    ctx, doc, $, calls, analyses, listeners, dockCalls,
    busy: () => busyTest(),
    drag: (payload) => dragHandler({ event: 'drag-drop', payload }),
    async drop(...paths) { dragHandler({ event: 'drag-drop', payload: { type: 'drop', paths } }); await settle(); },
    async answer(i, report) { analyses[i].resolve(report); await settle(); },
    async fail(i, text) { analyses[i].reject(text); await settle(); },
    async change(id, prop, value) { $(id)[prop] = value; $(id).dispatch('change'); await settle(); },
    saved: () => calls.filter((c) => c.cmd === 'save_settings').map((c) => c.args),
    shown: () => ['empty', 'result', 'list'].filter((id) => !$(id).hidden),
    cls: (id) => ['ok', 'warn', 'bad'].find((c) => $(id).classList.contains(c)) || '',
  };
}

const report = (over = {}) => ({
  file_name: 'x.wav', integrated: -14.0, lra: 5.2, true_peak: -1.5, sample_peak: -2.0,
  max_short_term: -12.0, max_momentary: -10.0, curve: [-20, -15, -14, -16],
  sample_rate: 48000, channels: 2, duration_secs: 10.0, ...over,
});

// Records of the canvas: stroked paths and drawn texts.
function canvasRecord(ctx2d) {
  const strokes = [];
  const texts = [];
  let path = [];
  for (const e of ctx2d.log) {
    if (e.call === 'beginPath') path = [];
    else if (e.call === 'moveTo' || e.call === 'lineTo') path.push(e.args);
    else if (e.call === 'stroke') strokes.push({ path, style: e.style });
    else if (e.call === 'fillText') texts.push({ text: e.args[0], x: e.args[1], y: e.args[2], style: e.style });
  }
  return { strokes, texts };
}

test('values with one decimal round halves away from zero', async () => {
  const p = await startPage();
  const cases = [[-14.25, '-14.3'], [14.25, '14.3'], [-14.24, '-14.2'], [-0.04, '0.0'], [0, '0.0'],
                 [-60, '-60.0'], [null, '–'], [undefined, '–']];
  for (const [v, want] of cases) assert.equal(p.ctx.app.fmt1(v), want, String(v));
});

test('target judgement: value class and deviation line', async () => {
  const cases = [
    // target, integrated, value class, deviation line
    ['-14', -14.04, 'ok', 'genau auf Ziel (-14)'],
    ['-14', -15.3, 'warn', '1.3 dB zu leise (Ziel -14)'],
    ['-14', -10.0, 'bad', '4.0 dB zu laut (Ziel -14)'],
    ['-14', -13.0, 'ok', '1.0 dB zu laut (Ziel -14)'],
    ['-14', -17.0, 'warn', '3.0 dB zu leise (Ziel -14)'],
    ['-23', -26.2, 'bad', '3.2 dB zu leise (Ziel -23)'],
    ['-9', -9.05, 'ok', '0.1 dB zu leise (Ziel -9)'],
  ];
  for (const [target, integrated, cls, line] of cases) {
    const p = await startPage({ stored: { showTarget: true, target } });
    await p.drop('/m/a.wav');
    await p.answer(0, report({ integrated }));
    const what = target + ' ' + integrated;
    assert.equal(p.$('r-int').textContent, p.ctx.app.fmt1(integrated), what);
    assert.equal(p.cls('r-int'), cls, what);
    assert.equal(p.$('r-delta').textContent, line, what);
    assert.equal(p.cls('r-delta'), '', 'the line itself stays uncoloured: ' + what);
  }
});

test('without the target the value is uncoloured and there is no deviation line', async () => {
  const p = await startPage();
  await p.drop('/m/a.wav');
  await p.answer(0, report({ integrated: -5 }));
  assert.equal(p.$('r-int').textContent, '-5.0');
  assert.equal(p.cls('r-int'), '');
  assert.equal(p.$('r-delta').textContent, '');
});

test('a file without integrated loudness reads too quiet, even with the target on', async () => {
  const p = await startPage({ stored: { showTarget: true } });
  await p.drop('/m/quiet.wav');
  await p.answer(0, report({ integrated: null, true_peak: null, lra: null, curve: [] }));
  assert.equal(p.$('r-int').textContent, '–');
  assert.equal(p.cls('r-int'), '');
  assert.equal(p.$('r-delta').textContent, 'zu leise oder zu kurz');
  assert.equal(p.cls('r-delta'), 'warn');
  assert.equal(p.$('r-tp').textContent, '–');
  assert.equal(p.$('curve').hidden, true);
});

test('true peak colours in the detail box and the list note', async () => {
  for (const [tp, cls] of [[-0.5, 'warn'], [0.2, 'bad'], [-1.0, ''], [-0.99, 'warn'], [0, 'warn']]) {
    const p = await startPage();
    await p.drop('/m/a.wav');
    await p.answer(0, report({ true_peak: tp }));
    assert.equal(p.$('r-tp').textContent, p.ctx.app.fmt1(tp));
    assert.equal(p.cls('r-tp'), cls, 'detail ' + tp);
    p.$('to-list').click();
    await p.drop('/m/b.wav');
    const note = p.$('rows').elementChildren[0].elementChildren.find((e) => e.classList.contains('tp'));
    assert.equal(note.textContent, 'TP ' + p.ctx.app.fmt1(tp));
    assert.equal(['warn', 'bad'].find((c) => note.classList.contains(c)) || '', cls, 'list ' + tp);
  }
});

test('curve: scale, clamping, reference lines and duration', async () => {
  const p = await startPage({ stored: { showTarget: true, target: '-14' } });
  await p.drop('/m/song.wav');
  await p.answer(0, report({ integrated: -12.1, curve: [-50, -8.2, -20, -60], duration_secs: 125.9 }));
  assert.equal(p.$('curve').hidden, false);
  assert.deepEqual({ ...p.ctx.app.curveScale([-50, -8.2], -12.1, -14) }, { top: -5, bottom: -35 });
  const { strokes, texts } = canvasRecord(p.$('curve').ctx);
  const h = 100, w = 260;
  const y = (v) => 4 + (-5 - v) / 30 * (h - 8);
  const line = strokes.find((s) => s.style.lineWidth === 1.4);
  assert.ok(line, 'the curve line is stroked');
  assert.equal(line.path.length, 4);
  const want = [[0, h - 4], [w / 3, y(-8.2)], [2 * w / 3, y(-20)], [w, h - 4]];
  line.path.forEach(([x, yy], i) => {
    assert.ok(Math.abs(x - want[i][0]) < 1e-9 && Math.abs(yy - want[i][1]) < 1e-9, `point ${i}: ${x},${yy}`);
  });
  const dashed = strokes.filter((s) => s.style.lineWidth === 1);
  assert.deepEqual(dashed.map((s) => s.path[0][1]), [Math.round(y(-12.1)) + 0.5, Math.round(y(-14)) + 0.5]);
  const label = (t) => texts.find((x) => x.text === t);
  assert.deepEqual([label('I -12.1').x, label('I -12.1').y], [4, Math.round(y(-12.1)) + 0.5 - 3]);
  assert.deepEqual([label('Ziel -14').x, label('Ziel -14').y], [w - 4, Math.round(y(-14)) + 0.5 - 3]);
  assert.equal(label('Ziel -14').style.strokeStyle, '#ffb74a');
  assert.deepEqual([label('2:05').x, label('2:05').y], [w - 4, h - 4]);
});

test('curve: labels near the top go below the line; the backing store follows the pixel ratio', async () => {
  const p = await startPage({ ratio: 2, canvas: { width: 200.4, height: 56 } });
  await p.drop('/m/a.wav');
  await p.answer(0, report({ integrated: -11.5, curve: [-30, -20], duration_secs: 59.99 }));
  const c = p.$('curve');
  assert.deepEqual([c.width, c.height], [400, 112]);
  assert.ok(c.ctx.log.some((e) => e.call === 'setTransform' && e.args[0] === 2 && e.args[3] === 2));
  const { texts } = canvasRecord(c.ctx);
  const lineY = Math.round(4 + 3.5 / 30 * 48) + 0.5;
  assert.ok(lineY < 12);
  assert.equal(texts.find((t) => t.text === 'I -11.5').y, lineY + 10);
  assert.ok(texts.some((t) => t.text === '0:59'));
  assert.ok(!texts.some((t) => t.text.startsWith('Ziel')), 'no target line without showTarget');
});

test('curve visibility and the compact reading', async () => {
  const cases = [
    // settings, curve, canvas shown, details shown, compact
    [{ showCurve: true, showDetails: true }, [-20, -15], true, true, false],
    [{ showCurve: true, showDetails: true }, [-20], false, true, false],
    [{ showCurve: true, showDetails: false }, [], false, false, true],
    [{ showCurve: false, showDetails: false }, [-20, -15], false, false, true],
    [{ showCurve: false, showDetails: true }, [-20, -15], false, true, false],
  ];
  for (const [stored, curve, canvas, details, compact] of cases) {
    const p = await startPage({ stored });
    await p.drop('/m/a.wav');
    await p.answer(0, report({ curve }));
    const what = JSON.stringify([stored, curve]);
    assert.equal(!p.$('curve').hidden, canvas, what);
    assert.equal(!p.$('details').hidden, details, what);
    assert.equal(p.$('result').classList.contains('compact'), compact, what);
    if (!canvas) assert.equal(p.$('curve').ctx, undefined, 'nothing drawn: ' + what);
  }
});

test('several files on an empty widget open the list and count up', async () => {
  const p = await startPage();
  assert.deepEqual(p.shown(), ['empty']);
  await p.drop('/a/one.wav', 'C:\\b\\two.flac', '/c/three.mp3');
  assert.deepEqual(p.shown(), ['list']);
  assert.equal(p.busy(), true);
  const rows = () => p.$('rows').elementChildren;
  assert.deepEqual(rows().map((r) => r.elementChildren[0].textContent), ['one.wav', 'two.flac', 'three.mp3']);
  assert.deepEqual(rows().map((r) => r.elementChildren.at(-1).textContent), ['…', '…', '…']);
  assert.equal(p.$('l-count').textContent, '0 / 3 gemessen …');
  assert.equal(p.analyses.length, 1, 'files are measured one after another');
  await p.answer(0, report({ integrated: -9.96 }));
  assert.equal(p.$('l-count').textContent, '1 / 3 gemessen …');
  assert.equal(rows()[0].elementChildren.at(-1).textContent, '-10.0LUFS');
  await p.fail(1, 'Format wird nicht unterstützt');
  assert.equal(p.analyses[2].path, '/c/three.mp3');
  assert.ok(!p.dockCalls.includes('measured'));
  await p.answer(2, report());
  assert.equal(p.$('l-count').textContent, '3 Dateien');
  assert.equal(p.busy(), false);
  assert.equal(p.dockCalls.filter((c) => c === 'measured').length, 1);
  const bad = rows()[1].elementChildren[1];
  assert.equal(bad.textContent, 'nicht lesbar');
  assert.equal(bad.title, 'Format wird nicht unterstützt');

  rows()[1].click();
  assert.deepEqual(p.shown(), ['result']);
  assert.equal(p.$('r-name').textContent, 'two.flac');
  assert.equal(p.$('r-int').textContent, '✕');
  assert.equal(p.cls('r-int'), 'bad');
  assert.equal(p.$('r-delta').textContent, 'Format wird nicht unterstützt');
  assert.equal(p.cls('r-delta'), 'bad');
  assert.equal(p.$('details').hidden, true);

  p.$('to-list').click();
  p.$('clear').click();
  assert.deepEqual(p.shown(), ['empty']);
  await p.drop('/a/again.wav');
  assert.deepEqual(p.shown(), ['result'], 'after clearing, one file opens the detail view');
});

test('single drops: detail follows the newest file; an open list stays open', async () => {
  const p = await startPage();
  await p.drop('/a/first.wav');
  assert.deepEqual(p.shown(), ['result']);
  assert.equal(p.$('r-int').textContent, '…');
  assert.equal(p.$('r-delta').textContent, 'wird gemessen …');
  assert.equal(p.$('to-list').hidden, true);
  assert.equal(p.$('r-hint').hidden, false);
  await p.answer(0, report());
  await p.drop('/a/second.wav');
  assert.deepEqual(p.shown(), ['result']);
  assert.equal(p.$('r-name').textContent, 'second.wav');
  assert.equal(p.$('r-name').title, 'second.wav');
  assert.equal(p.$('to-list').hidden, false);
  assert.equal(p.$('r-hint').hidden, true);
  await p.answer(1, report());
  p.$('to-list').click();
  assert.deepEqual(p.shown(), ['list']);
  await p.drop('/a/third.wav');
  assert.deepEqual(p.shown(), ['list']);
  assert.equal(p.$('rows').elementChildren.length, 3);
  await p.drop();
  assert.equal(p.$('rows').elementChildren.length, 3, 'a drop without paths does nothing');
});

test('file names and error texts are inserted as text, never as markup', async () => {
  const name = '<img src=x onerror="kv.invoke(1)">&amp;.wav';
  const error = '<b>Lesefehler: </b><script>x()</script>';
  const p = await startPage();
  await p.drop('/evil/' + name, '/evil/2.wav');
  await p.answer(0, report());
  await p.fail(1, error);
  const row0 = p.$('rows').elementChildren[0];
  assert.equal(row0.elementChildren[0].textContent, name);
  assert.equal(row0.elementChildren[0].elementChildren.length, 0);
  p.$('rows').elementChildren[1].click();
  assert.equal(p.$('r-delta').textContent, error);
  assert.equal(p.$('r-delta').elementChildren.length, 0);
  p.$('to-list').click();
  p.$('rows').elementChildren[0].click();
  assert.equal(p.$('r-name').textContent, name);
  assert.equal(p.$('r-name').elementChildren.length, 0);
  const src = read('app.js') + read('dock.js');
  for (const sink of ['innerHTML', 'outerHTML', 'insertAdjacentHTML', 'document.write', 'eval(', 'new Function']) {
    assert.ok(!src.includes(sink), 'page scripts never use ' + sink);
  }
});

test('settings: defaults, overlay of the stored object, saving the whole object', async () => {
  let p = await startPage({ loadFails: true });
  assert.deepEqual({ ...p.ctx.app.settings }, { showTarget: false, target: '-14', showCurve: true, showDetails: true });
  assert.equal(p.$('target').disabled, true);
  assert.equal(p.$('opt-curve').checked, true);

  p = await startPage({ stored: { target: '-23', future: { a: 1 } } });
  assert.equal(p.$('target').value, '-23');
  assert.equal(p.$('opt-target').checked, false);
  assert.equal(p.$('opt-details').checked, true);
  await p.change('opt-target', 'checked', true);
  assert.equal(p.$('target').disabled, false);
  await p.change('target', 'value', '-16');
  await p.change('opt-curve', 'checked', false);
  await p.change('opt-details', 'checked', false);
  const saves = p.saved();
  assert.equal(saves.length, 4);
  assert.deepEqual(saves[3], { ui: { showTarget: true, target: '-16', showCurve: false, showDetails: false, future: { a: 1 } } });
  assert.equal(saves[0].ui.target, '-23');

  p = await startPage({ stored: null, saveFails: true });
  await p.change('opt-target', 'checked', true);
  assert.equal(p.ctx.app.settings.showTarget, true, 'a failed save still applies the setting');
});

test('a changed setting renders at once', async () => {
  const p = await startPage();
  await p.drop('/a/x.wav');
  await p.answer(0, report({ integrated: -20 }));
  assert.equal(p.cls('r-int'), '');
  await p.change('opt-target', 'checked', true);
  assert.equal(p.cls('r-int'), 'bad');
  assert.equal(p.$('r-delta').textContent, '6.0 dB zu leise (Ziel -14)');
  await p.change('target', 'value', '-23');
  assert.equal(p.cls('r-int'), 'warn');
  assert.equal(p.$('r-delta').textContent, '3.0 dB zu laut (Ziel -23)');
});

test('title bar: gear, pin and close', async () => {
  let p = await startPage({ alwaysOnTop: false });
  assert.equal(p.$('pin').classList.contains('on'), false, 'pin follows the window at start');
  p.$('pin').click();
  await settle();
  assert.equal(p.$('pin').classList.contains('on'), true);
  assert.deepEqual(p.calls.filter((c) => c.cmd === 'setAlwaysOnTop').map((c) => c.args), [true]);

  p = await startPage({ pinFails: true });
  p.$('pin').click();
  await settle();
  assert.equal(p.$('pin').classList.contains('on'), true, 'a failed change leaves the pin');

  p.$('gear').click();
  assert.equal(p.$('settings').hidden, false);
  assert.equal(p.$('gear').classList.contains('on'), true);
  p.$('gear').click();
  assert.equal(p.$('settings').hidden, true);
  assert.equal(p.$('gear').classList.contains('on'), false);

  p.$('close').click();
  await settle();
  assert.ok(p.calls.some((c) => c.cmd === 'close'));
});

test('drag events drive the body class and the dock controller', async () => {
  const p = await startPage();
  assert.deepEqual(p.dockCalls, ['init']);
  p.drag({ type: 'enter', paths: ['/a.wav'], position: { x: 1, y: 2 } });
  assert.equal(p.doc.body.classList.contains('dragging'), true);
  p.drag({ type: 'over', position: { x: 3, y: 4 } });
  p.drag({ type: 'leave' });
  assert.equal(p.doc.body.classList.contains('dragging'), false);
  p.drag({ type: 'enter', paths: [] });
  await p.drop('/a.wav');
  assert.equal(p.doc.body.classList.contains('dragging'), false);
  assert.deepEqual(p.dockCalls, ['init', 'dragEnter', 'dragEnd', 'dragEnter', 'dragEnd']);
  p.listeners.reveal({ event: 'reveal', payload: null });
  assert.equal(p.dockCalls.at(-1), 'reveal');
});

test('a failing dock start leaves the page working', async () => {
  const p = await startPage({ dockFails: true });
  assert.ok(p.listeners.reveal, 'reveal is still listened to');
  await p.drop('/a.wav');
  await p.answer(0, report({ integrated: -18.26 }));
  assert.equal(p.$('r-int').textContent, '-18.3');
});
