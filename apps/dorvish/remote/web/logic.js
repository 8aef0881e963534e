// The page's pure logic: number texts, quick-frame patching, view rules, meter ballistics,
// needle position, spectrum smoothing. No DOM here, so node --test reaches all of it.
var KvdLogic = (function () {
  'use strict';

  function isNum(v) { return typeof v === 'number' && isFinite(v); }

  // One decimal, "--.-" for null.
  function fmt1(v) { return isNum(v) ? v.toFixed(1) : '--.-'; }

  // Correlation: two decimals with an explicit "+" from 0 up, "--" when unknown.
  function fmtCorr(c, ok) {
    if (!ok || !isNum(c)) return '--';
    return (c >= 0 ? '+' : '') + c.toFixed(2);
  }

  // A quick frame replaces the levels of the current frame when the channel format matches.
  function applyQuick(frame, quick) {
    if (!frame || !quick || frame.fmt !== quick.fmt) return false;
    frame.ch = quick.ch;
    frame.pairs = quick.pairs;
    frame.vu = quick.vu;
    if (frame.loud) frame.loud.tp = quick.tp;
    return true;
  }

  // Sorts a parsed message: "full", "quick" or null for something that is not a frame.
  function kindOf(msg) {
    if (!msg || typeof msg !== 'object') return null;
    return 'lv' in msg ? 'quick' : 'full';
  }

  function parse(text) {
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  var VIEW_KEYS = ['loud', 'level', 'vu', 'spec'];
  var DEFAULT_VIEWS = { loud: true, level: true, vu: false, spec: true };

  function readViews(stored) {
    var v = stored && typeof stored === 'object' ? stored : null;
    var out = {};
    var any = false;
    VIEW_KEYS.forEach(function (k) {
      out[k] = v && typeof v[k] === 'boolean' ? v[k] : DEFAULT_VIEWS[k];
      any = any || out[k];
    });
    return any ? out : Object.assign({}, DEFAULT_VIEWS);
  }

  // A view button toggles its section, but the last shown one stays on.
  function toggleView(views, key) {
    var next = Object.assign({}, views);
    var shown = VIEW_KEYS.filter(function (k) { return views[k]; });
    if (views[key] && shown.length === 1) return next;
    next[key] = !views[key];
    return next;
  }

  // Grid of the shown sections: two columns (one for a single section); with exactly three
  // shown and the spectrum among them, the spectrum spans the row.
  function gridOf(views) {
    var shown = VIEW_KEYS.filter(function (k) { return views[k]; });
    return { shown: shown, columns: shown.length === 1 ? 1 : 2, specSpans: shown.length === 3 && views.spec };
  }

  // Live while a frame exists and the last data is under 2.5 s old.
  function connectionState(hasFrame, lastData, now) {
    if (!hasFrame) return 'waiting';
    return now - lastData < 2500 ? 'live' : 'lost';
  }

  function overlayText(state) {
    if (state === 'waiting') return 'Connecting to Dorvish\u2026';
    if (state === 'lost') return 'Connection lost. Reconnecting\u2026';
    return '';
  }

  // Captions of the four sections.
  function captions(f, host) {
    var l = f.loud || {};
    var tilt = isNum(f.spec && f.spec.tilt) ? f.spec.tilt : 0;
    return {
      loud: 'TARGET ' + l.targetName + ' ' + l.target + ' LUFS \u00b7 TP ' + l.tpLimit,
      level: f.fmt + ' \u00b7 ' + (isNum(f.sr) ? (f.sr / 1000).toFixed(1) : '--.-') + ' KHZ',
      vu: '0 VU = ' + f.vuRef + ' DBFS',
      spec: 'TILT ' + (tilt >= 0 ? '+' : '') + tilt + ' DB/OCT',
      source: f.name ? f.name : host
    };
  }

  // "hot" above target + 1, "ok" from target - 1 up to target + 1.
  function loudClass(v, target) {
    if (!isNum(v) || !isNum(target)) return '';
    if (v > target + 1) return 'hot';
    if (v >= target - 1) return 'ok';
    return '';
  }

  function loudScale(target) {
    var t = isNum(target) ? target : -14;
    return { lo: Math.min(-40, Math.floor((t - 22) / 6) * 6), hi: Math.max(0, t + 8) };
  }

  // Level peak hold: a new peak above the hold replaces it; otherwise it ages and after 2 s
  // falls 18 dB per second, down to 1 dB below the scale.
  function holdStep(hold, pk, dt, floor) {
    var p = isNum(pk) ? pk : -200;
    if (!hold) hold = { v: -200, age: 0 };
    if (p > hold.v) return { v: p, age: 0 };
    var age = hold.age + dt;
    var v = hold.v;
    if (age > 2) v = Math.max(v - 18 * dt, floor - 1);
    return { v: v, age: age };
  }

  // VU needle: position p of the amplitude between -20 and +3 VU, and its angle in degrees.
  function needle(vu) {
    var v = isNum(vu) ? vu : -60;
    var lo = Math.pow(10, -20 / 20), hi = Math.pow(10, 3 / 20);
    var p = (Math.pow(10, v / 20) - lo) / (hi - lo);
    p = Math.max(-0.02, Math.min(1.03, p));
    return { p: p, angle: 180 * (1.25 + 0.5 * p) };
  }

  var SPEED_TAU = [0.55, 0.22, 0.07];

  function tauOf(speed) {
    return typeof speed === 'number' && speed >= 0 && speed <= 2 && Math.floor(speed) === speed ? SPEED_TAU[speed] : 0.22;
  }

  // Spectrum columns: tilt added to each (null as -200 without tilt), then a smoothed level and
  // a hold per column; both restart from -200 when the column count changes.
  function spectrumStep(state, columns, spec, dt) {
    var n = columns ? columns.length : 0;
    if (!state || state.level.length !== n) {
      state = { level: new Array(n).fill(-200), hold: new Array(n).fill(-200), age: new Array(n).fill(0) };
    }
    var lo = spec.lo || 20, hi = spec.hi || 20000, tilt = isNum(spec.tilt) ? spec.tilt : 0;
    var tau = tauOf(spec.speed);
    var fall = 1 - Math.exp(-dt / tau), rise = 1 - Math.exp(-dt / (tau / 4));
    for (var c = 0; c < n; c++) {
      var f = lo * Math.pow(hi / lo, (c + 0.5) / n);
      var v = isNum(columns[c]) ? columns[c] + tilt * Math.log2(f / 1000) : -200;
      var cur = state.level[c];
      cur += (v - cur) * (v > cur ? rise : fall);
      state.level[c] = cur;
      if (cur >= state.hold[c]) {
        state.hold[c] = cur;
        state.age[c] = 0;
      } else {
        state.age[c] += dt;
        if (state.age[c] > 2) state.hold[c] = Math.max(state.hold[c] - 18 * dt, cur);
      }
    }
    return state;
  }

  // Height of a level on the spectrum plot from y0 (+6 dB) down to y0 + ph (-range dB).
  function specY(v, range, y0, ph) { return y0 + (6 - v) / (range + 6) * ph; }

  // Vintage scratches: seed = (seed * 1103515245 + 12345) masked to 31 bits.
  function rng(seed) {
    var s = seed >>> 0;
    return function () {
      s = Number((BigInt(s) * 1103515245n + 12345n) & 0x7fffffffn);
      return s / 2147483647;
    };
  }

  function ledFactor(i) {
    var x = Math.sin(12.9898 * i) * 43758.5453;
    return 0.62 + 0.38 * (x - Math.floor(x));
  }

  var THIRDS = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
                2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000];

  // Vintage spectrum LEDs: the largest smoothed value of either channel among the columns from
  // fc / 1.122 up to (not including) fc * 1.122.
  function thirdOctaves(levels, spec) {
    var lo = spec.lo || 20, hi = spec.hi || 20000;
    return THIRDS.map(function (fc) {
      var best = -200;
      levels.forEach(function (lv) {
        var n = lv.length;
        for (var c = 0; c < n; c++) {
          var f = lo * Math.pow(hi / lo, (c + 0.5) / n);
          if (f >= fc / 1.122 && f < fc * 1.122) best = Math.max(best, lv[c]);
        }
      });
      return best;
    });
  }

  return {
    fmt1: fmt1, fmtCorr: fmtCorr, applyQuick: applyQuick, kindOf: kindOf, parse: parse, readViews: readViews,
    toggleView: toggleView, gridOf: gridOf, connectionState: connectionState, overlayText: overlayText,
    captions: captions, loudClass: loudClass, loudScale: loudScale, holdStep: holdStep, needle: needle,
    tauOf: tauOf, spectrumStep: spectrumStep, specY: specY, rng: rng, ledFactor: ledFactor, thirdOctaves: thirdOctaves,
    THIRDS: THIRDS
  };
})();
if (typeof module !== 'undefined') module.exports = KvdLogic;
