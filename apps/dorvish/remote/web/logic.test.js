// node --test: the remote page's pure logic.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const L = require('./logic.js');

test('numbers show one decimal and null as --.-', () => {
  const cases = [[-18.04, '-18.0'], [0, '0.0'], [null, '--.-'], [undefined, '--.-'], [-23.96, '-24.0'], [5, '5.0']];
  for (const [v, text] of cases) assert.strictEqual(L.fmt1(v), text, String(v));
  const corr = [[0.5, true, '+0.50'], [0, true, '+0.00'], [-0.25, true, '-0.25'], [0.9, false, '--'], [null, true, '--']];
  for (const [c, ok, text] of corr) assert.strictEqual(L.fmtCorr(c, ok), text, String(c));
});

test('a quick frame patches the levels only while the format matches', () => {
  const full = () => ({ seq: 5, fmt: 'STEREO', ch: [{ n: 'L' }], pairs: [], vu: [-20, -20], loud: { tp: -3, m: -14 } });
  const quick = { lv: 1, seq: 6, fmt: 'STEREO', tp: -1.5, ch: [{ n: 'L', pk: -2 }], pairs: [{ a: 'L' }], vu: [-10, -11] };
  const f = full();
  assert.strictEqual(L.applyQuick(f, quick), true);
  assert.deepStrictEqual(f.ch, quick.ch);
  assert.deepStrictEqual(f.vu, [-10, -11]);
  assert.strictEqual(f.loud.tp, -1.5);
  assert.strictEqual(f.loud.m, -14);
  assert.strictEqual(f.seq, 5);
  const other = full();
  assert.strictEqual(L.applyQuick(other, Object.assign({}, quick, { fmt: '5.1' })), false);
  assert.deepStrictEqual(other.vu, [-20, -20]);
  assert.strictEqual(L.applyQuick(null, quick), false);
  assert.strictEqual(L.kindOf(L.parse('{"lv":1}')), 'quick');
  assert.strictEqual(L.kindOf(L.parse('{"v":1}')), 'full');
  assert.strictEqual(L.kindOf(L.parse('not json')), null);
});

test('the last shown view cannot be switched off and three with the spectrum span it', () => {
  let v = L.readViews(null);
  assert.deepStrictEqual(v, { loud: true, level: true, vu: false, spec: true });
  assert.deepStrictEqual(L.readViews({ loud: false, level: false, vu: false, spec: false }), v);
  assert.deepStrictEqual(L.readViews('junk'), v);
  const cases = [
    [{ loud: true, level: true, vu: false, spec: true }, true, 2],
    [{ loud: true, level: true, vu: true, spec: false }, false, 2],
    [{ loud: true, level: false, vu: false, spec: true }, false, 2],
    [{ loud: true, level: true, vu: true, spec: true }, false, 2],
    [{ loud: false, level: false, vu: false, spec: true }, false, 1],
  ];
  for (const [views, spans, columns] of cases) {
    const g = L.gridOf(views);
    assert.strictEqual(g.specSpans, spans, JSON.stringify(views));
    assert.strictEqual(g.columns, columns, JSON.stringify(views));
  }
  v = { loud: false, level: false, vu: false, spec: true };
  assert.deepStrictEqual(L.toggleView(v, 'spec'), v);
  assert.strictEqual(L.toggleView(v, 'vu').vu, true);
  assert.strictEqual(L.toggleView({ loud: true, level: false, vu: false, spec: true }, 'spec').spec, false);
});

test('the connection is live for 2.5 s after the last data', () => {
  const cases = [[false, 0, 100, 'waiting'], [true, 1000, 3499, 'live'], [true, 1000, 3500, 'lost']];
  for (const [has, last, now, state] of cases) assert.strictEqual(L.connectionState(has, last, now), state);
  assert.strictEqual(L.overlayText('waiting'), 'Connecting to Dorvish\u2026');
  assert.strictEqual(L.overlayText('lost'), 'Connection lost. Reconnecting\u2026');
  assert.strictEqual(L.overlayText('live'), '');
});

test('captions, loudness colours and the loudness scale', () => {
  const f = { name: '', fmt: 'STEREO', sr: 48000, vuRef: -18, loud: { targetName: 'EBU', target: -23, tpLimit: -1 }, spec: { tilt: 4.5 } };
  const c = L.captions(f, 'studio:8470');
  assert.strictEqual(c.loud, 'TARGET EBU -23 LUFS \u00b7 TP -1');
  assert.strictEqual(c.level, 'STEREO \u00b7 48.0 KHZ');
  assert.strictEqual(c.vu, '0 VU = -18 DBFS');
  assert.strictEqual(c.spec, 'TILT +4.5 DB/OCT');
  assert.strictEqual(c.source, 'studio:8470');
  assert.strictEqual(L.captions(Object.assign({}, f, { name: '<b>x</b>' }), 'h').source, '<b>x</b>');
  assert.strictEqual(L.captions(Object.assign({}, f, { spec: { tilt: -1.5 } }), 'h').spec, 'TILT -1.5 DB/OCT');
  const classes = [[-21.9, 'hot'], [-22, 'ok'], [-22.1, 'ok'], [-23, 'ok'], [-24, 'ok'], [-24.1, ''], [null, '']];
  for (const [v, cls] of classes) assert.strictEqual(L.loudClass(v, -23), cls, String(v));
  assert.deepStrictEqual(L.loudScale(-14), { lo: -40, hi: 0 });
  assert.deepStrictEqual(L.loudScale(-23), { lo: -48, hi: 0 });
  assert.deepStrictEqual(L.loudScale(-5), { lo: -40, hi: 3 });
  assert.deepStrictEqual(L.loudScale(-36), { lo: -60, hi: 0 });
});

test('the VU needle follows the amplitude from -20 to +3 VU', () => {
  const cases = [[-20, 0, 225], [3, 1, 315], [-60, -0.02, 180 * (1.25 - 0.01)], [10, 1.03, 180 * (1.25 + 0.515)], [null, -0.02, 180 * (1.25 - 0.01)]];
  for (const [v, p, angle] of cases) {
    const n = L.needle(v);
    assert.ok(Math.abs(n.p - p) < 1e-9, `${v}: ${n.p}`);
    assert.ok(Math.abs(n.angle - angle) < 1e-6, `${v}: ${n.angle}`);
  }
  const zero = L.needle(0).p;
  assert.ok(Math.abs(zero - (1 - 0.1) / (Math.pow(10, 0.15) - 0.1)) < 1e-12);
});

test('spectrum columns smooth with a quarter rise time, hold for 2 s and restart on a new count', () => {
  const spec = { lo: 20, hi: 20000, speed: 2, tilt: 0 };
  let s = L.spectrumStep(null, [-20, null], spec, 0.01);
  const rise = 1 - Math.exp(-0.01 / (0.07 / 4));
  assert.ok(Math.abs(s.level[0] - (-200 + 180 * rise)) < 1e-9);
  assert.strictEqual(s.level[1], -200);
  for (let i = 0; i < 200; i++) s = L.spectrumStep(s, [-20, null], spec, 0.01);
  assert.ok(Math.abs(s.level[0] + 20) < 1e-6);
  s = L.spectrumStep(s, [-80, null], spec, 0.05);
  assert.ok(Math.abs(s.level[0] - (-20 - 60 * (1 - Math.exp(-0.05 / 0.07)))) < 1e-9);
  assert.ok(Math.abs(s.hold[0] + 20) < 1e-6);  // still held
  for (let i = 0; i < 40; i++) s = L.spectrumStep(s, [-80, null], spec, 0.05);  // 2 s
  assert.ok(s.hold[0] < -20.5 && s.hold[0] >= s.level[0]);
  const fresh = L.spectrumStep(s, [-20, -20, -20], spec, 0.01);
  assert.strictEqual(fresh.level.length, 3);
  assert.ok(fresh.hold.every((h) => h <= -20));
  assert.strictEqual(L.tauOf(undefined), 0.22);
  assert.strictEqual(L.tauOf(2), 0.07);
  // Tilt adds tilt x log2(f / 1 kHz) to each column: one column spanning 20 Hz..20 kHz sits at 632 Hz.
  const t = L.spectrumStep(null, [0], { lo: 20, hi: 20000, speed: 2, tilt: 3 }, 10);
  assert.ok(Math.abs(t.level[0] - 3 * Math.log2(Math.sqrt(20 * 20000) / 1000)) < 1e-6);
});

test('the spectrum reaches the frame\'s level plus tilt within a second of animation, on the plot\'s own scale', () => {
  // The test server's frame: -12.7 dB at 1 kHz on the left and at 250 Hz on the right, 160
  // columns, tilt 1.5 dB per octave, range 90, speed 1.
  const spec = { lo: 20, hi: 20000, speed: 1, tilt: 1.5, range: 90 };
  const l = new Array(160).fill(null), r = new Array(160).fill(null);
  l[90] = -12.7;
  r[58] = -12.7;
  const centre = (c) => 20 * Math.pow(1000, (c + 0.5) / 160);
  // Rising, each frame closes 1 - e^(-dt / (tau / 4)) of the gap from -200: after T seconds of
  // animation e^(-T / 0.055) of it is left. One second leaves nothing to see; 0.2 s, about what
  // headless Chromium animates before its screenshot, leaves some 5 dB.
  for (const seconds of [1, 0.2]) {
    let sl = null, sr = null;
    for (let i = 0; i < Math.round(seconds * 60); i++) {
      sl = L.spectrumStep(sl, l, spec, 1 / 60);
      sr = L.spectrumStep(sr, r, spec, 1 / 60);
    }
    const left = Math.exp(-seconds / (0.22 / 4));
    const goalL = -12.7 + 1.5 * Math.log2(centre(90) / 1000), goalR = -12.7 + 1.5 * Math.log2(centre(58) / 1000);
    assert.ok(Math.abs(sl.level[90] - (goalL - (goalL + 200) * left)) < 1e-6, `${seconds} s: ${sl.level[90]}`);
    assert.ok(Math.abs(sr.level[58] - (goalR - (goalR + 200) * left)) < 1e-6, `${seconds} s: ${sr.level[58]}`);
  }
  // The plot's scale: +6 dB at the top, -range at the bottom, the 12 dB lines evenly spaced.
  const rows = [[6, 8], [-90, 8 + 400], [0, 8 + 400 * 6 / 96], [-12.7, 8 + 400 * 18.7 / 96]];
  for (const [v, y] of rows) assert.ok(Math.abs(L.specY(v, 90, 8, 400) - y) < 1e-9, `${v}: ${L.specY(v, 90, 8, 400)}`);
});

test('level holds fall 18 dB a second after 2 s and the vintage tables are fixed', () => {
  let h = L.holdStep(null, -6, 0.1, -60);
  assert.deepStrictEqual(h, { v: -6, age: 0 });
  h = L.holdStep(h, -30, 2.0, -60);
  assert.strictEqual(h.v, -6);
  h = L.holdStep(h, -30, 0.5, -60);
  assert.strictEqual(h.v, -15);
  h = L.holdStep(h, null, 100, -60);
  assert.strictEqual(h.v, -61);
  const r = L.rng(26 * 7919);
  const first = r();
  assert.ok(first >= 0 && first <= 1);
  assert.strictEqual(first, Number((BigInt(26 * 7919) * 1103515245n + 12345n) & 0x7fffffffn) / 2147483647);
  const f = L.ledFactor(3);
  assert.ok(f >= 0.62 && f <= 1);
  const bands = L.thirdOctaves([[0, -10], [-5, -40]], { lo: 20, hi: 20000 });
  assert.strictEqual(bands.length, 31);
});
