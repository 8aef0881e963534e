// Page logic: settings, title bar, drop handling, rendering and the loudness curve.
// Everything from outside (file names, error texts) goes into the document as text only.
'use strict';

var app = (function () {
  const DEFAULTS = { showTarget: false, target: '-14', showCurve: true, showDetails: true };

  let settings = { ...DEFAULTS };
  let entries = [];
  let view = 'detail';
  let selected = 0;

  const $ = (id) => document.getElementById(id);

  // One decimal, halves away from zero; null (or a non-number) is an en dash.
  function fmt1(v) {
    if (typeof v !== 'number' || !Number.isFinite(v)) return '–';
    const r = Math.sign(v) * Math.round(Math.abs(v) * 10) / 10;
    return (r === 0 ? 0 : r).toFixed(1);
  }

  const targetText = (t) => String(Number(t));

  function targetClass(value) {
    if (!settings.showTarget || typeof value !== 'number') return '';
    const d = Math.abs(Number(settings.target) - value);
    return d <= 1 ? 'ok' : d <= 3 ? 'warn' : 'bad';
  }

  function deviationText(value) {
    const target = Number(settings.target);
    const d = Math.abs(target - value);
    if (d < 0.05) return 'genau auf Ziel (' + targetText(settings.target) + ')';
    return fmt1(d) + ' dB zu ' + (value < target ? 'leise' : 'laut') +
           ' (Ziel ' + targetText(settings.target) + ')';
  }

  function peakClass(tp) {
    if (typeof tp !== 'number') return '';
    return tp > 0 ? 'bad' : tp > -1 ? 'warn' : '';
  }

  function baseName(path) {
    const s = String(path);
    const i = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
    return s.slice(i + 1);
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function setClass(el, cls) {
    el.classList.remove('ok', 'warn', 'bad');
    if (cls) el.classList.add(cls);
  }

  function durationText(secs) {
    const s = Math.max(0, Number(secs) || 0);
    const m = Math.floor(s / 60);
    const r = Math.floor(s - m * 60);
    return m + ':' + String(r).padStart(2, '0');
  }

  // Vertical scale of the curve: a fixed 30 LU window ending 3 LU above the loudest value.
  function curveScale(curve, integrated, target) {
    let loudest = Math.max(-60, typeof integrated === 'number' ? integrated : -60,
                           typeof target === 'number' ? target : -60);
    for (const v of curve) if (v > loudest) loudest = v;
    const top = Math.ceil(loudest + 3);
    return { top, bottom: top - 30 };
  }

  function drawCurve(canvas, report, showTargetLine) {
    const rect = canvas.getBoundingClientRect();
    const cssW = Math.round(rect.width);
    const cssH = Math.round(rect.height);
    if (cssW <= 0 || cssH <= 0) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = cssW * ratio;
    canvas.height = cssH * ratio;
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, cssW, cssH);

    const css = getComputedStyle(document.documentElement);
    const colour = (name, fallback) => (css.getPropertyValue(name) || '').trim() || fallback;
    const accent = colour('--accent', '#3ee8f2');
    const text = colour('--text', '#d6d8dc');
    const warn = colour('--warn', '#ffb74a');
    const muted = colour('--muted', '#8c8f95');

    const curve = report.curve;
    const integrated = typeof report.integrated === 'number' ? report.integrated : null;
    const target = showTargetLine ? Number(settings.target) : null;
    const { top, bottom } = curveScale(curve, integrated, target);
    const w = cssW, h = cssH;
    const yOf = (v) => 4 + (top - Math.min(top, Math.max(bottom, v))) / 30 * (h - 8);
    const xOf = (i) => (curve.length > 1 ? i / (curve.length - 1) * w : 0);

    ctx.save();
    ctx.beginPath();
    roundRect(ctx, 0, 0, w, h, 8);
    ctx.fillStyle = 'rgba(255, 255, 255, 0.03)';
    ctx.fill();
    ctx.clip();

    ctx.beginPath();
    ctx.moveTo(0, h);
    curve.forEach((v, i) => ctx.lineTo(xOf(i), yOf(v)));
    ctx.lineTo(w, h);
    ctx.closePath();
    const grad = ctx.createLinearGradient(0, 0, 0, h);
    grad.addColorStop(0, withAlpha(accent, 0.35));
    grad.addColorStop(1, withAlpha(accent, 0.02));
    ctx.fillStyle = grad;
    ctx.fill();

    ctx.beginPath();
    curve.forEach((v, i) => (i === 0 ? ctx.moveTo(xOf(i), yOf(v)) : ctx.lineTo(xOf(i), yOf(v))));
    ctx.strokeStyle = accent;
    ctx.lineWidth = 1.4;
    ctx.lineJoin = 'round';
    ctx.stroke();

    ctx.font = '9px system-ui, sans-serif';
    const refLine = (value, strokeColour, label, atRight) => {
      const y = Math.round(yOf(value)) + 0.5;
      ctx.save();
      ctx.strokeStyle = strokeColour;
      ctx.fillStyle = strokeColour;
      ctx.lineWidth = 1;
      ctx.setLineDash([3, 3]);
      ctx.beginPath();
      ctx.moveTo(0, y);
      ctx.lineTo(w, y);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.textAlign = atRight ? 'right' : 'left';
      ctx.fillText(label, atRight ? w - 4 : 4, y < 12 ? y + 10 : y - 3);
      ctx.restore();
    };
    if (integrated !== null) refLine(integrated, withAlpha(text, 0.75), 'I ' + fmt1(integrated), false);
    if (target !== null) refLine(target, warn, 'Ziel ' + targetText(settings.target), true);

    ctx.fillStyle = muted;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(durationText(report.duration_secs), w - 4, h - 4);
    ctx.restore();
  }

  function roundRect(ctx, x, y, w, h, r) {
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  function withAlpha(hex, a) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
    if (!m) return hex;
    return 'rgba(' + parseInt(m[1], 16) + ', ' + parseInt(m[2], 16) + ', ' + parseInt(m[3], 16) + ', ' + a + ')';
  }

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function renderList() {
    const rows = $('rows');
    rows.replaceChildren();
    entries.forEach((entry, index) => {
      const row = el('div', 'row-item');
      const name = el('span', 'name', entry.name);
      name.title = entry.name;
      row.appendChild(name);
      if (entry.error !== undefined) {
        const bad = el('span', 'unreadable', 'nicht lesbar');
        bad.title = entry.error;
        row.appendChild(bad);
      } else {
        const report = entry.report;
        if (settings.showDetails && report && typeof report.true_peak === 'number') {
          const tp = el('span', 'tp', 'TP ' + fmt1(report.true_peak));
          setClass(tp, peakClass(report.true_peak));
          row.appendChild(tp);
        }
        const val = el('span', 'val');
        if (entry.pending) {
          val.textContent = '…';
        } else {
          const value = report ? report.integrated : null;
          val.appendChild(document.createTextNode(fmt1(value)));
          val.appendChild(el('span', 'unit', 'LUFS'));
          setClass(val, targetClass(value));
        }
        row.appendChild(val);
      }
      row.addEventListener('click', () => {
        selected = index;
        view = 'detail';
        render();
      });
      rows.appendChild(row);
    });
    const pending = entries.filter((e) => e.pending).length;
    $('l-count').textContent = pending > 0
      ? (entries.length - pending) + ' / ' + entries.length + ' gemessen …'
      : entries.length + ' Dateien';
  }

  function renderDetail() {
    const entry = entries[selected] !== undefined ? entries[selected] : entries[entries.length - 1];
    const report = entry.report;
    $('r-name').textContent = entry.name;
    $('r-name').title = entry.name;
    $('to-list').hidden = entries.length < 2;
    $('r-hint').hidden = entries.length >= 2;

    const curveShows = settings.showCurve && !!report && Array.isArray(report.curve) && report.curve.length > 1;
    const detailsShow = settings.showDetails && !!report;
    $('curve').hidden = !curveShows;
    $('details').hidden = !detailsShow;
    $('result').classList.toggle('compact', !curveShows && !settings.showDetails);

    const value = $('r-int');
    const delta = $('r-delta');
    delta.textContent = '';
    setClass(delta, '');
    setClass(value, '');

    if (entry.pending) {
      value.textContent = '…';
      delta.textContent = 'wird gemessen …';
      return;
    }
    if (entry.error !== undefined) {
      value.textContent = '✕';
      setClass(value, 'bad');
      delta.textContent = entry.error;
      setClass(delta, 'bad');
      return;
    }

    const integrated = typeof report.integrated === 'number' ? report.integrated : null;
    value.textContent = fmt1(integrated);
    if (integrated === null) {
      delta.textContent = 'zu leise oder zu kurz';
      setClass(delta, 'warn');
    } else if (settings.showTarget) {
      setClass(value, targetClass(integrated));
      delta.textContent = deviationText(integrated);
    }

    const tp = $('r-tp');
    tp.textContent = fmt1(report.true_peak);
    setClass(tp, peakClass(report.true_peak));
    $('r-lra').textContent = fmt1(report.lra);

    if (curveShows) drawCurve($('curve'), report, settings.showTarget);
  }

  function render() {
    const none = entries.length === 0;
    $('empty').hidden = !none;
    $('result').hidden = none || view !== 'detail';
    $('list').hidden = none || view !== 'list';
    if (none) return;
    renderList();
    if (view === 'detail') renderDetail();
  }

  function showControls() {
    $('opt-target').checked = !!settings.showTarget;
    $('opt-curve').checked = !!settings.showCurve;
    $('opt-details').checked = !!settings.showDetails;
    $('target').value = settings.target;
    $('target').disabled = !settings.showTarget;
  }

  function save() {
    Promise.resolve()
      .then(() => kv.invoke('save_settings', { ui: settings }))
      .catch(() => {});
  }

  async function analyzeAll(paths) {
    if (!Array.isArray(paths) || paths.length === 0) return;
    view = paths.length > 1 || (view === 'list' && entries.length > 0) ? 'list' : 'detail';
    const added = paths.map((p) => ({ path: p, name: baseName(p), pending: true }));
    entries.push(...added);
    if (view === 'detail') selected = entries.length - 1;
    render();
    for (const entry of added) {
      try {
        entry.report = await kv.invoke('analyze', { path: entry.path });
      } catch (e) {
        entry.error = errorText(e);
      }
      entry.pending = false;
      render();
    }
    dock.measured();
  }

  function onDragDrop(event) {
    const payload = event && event.payload !== undefined ? event.payload : event;
    switch (payload && payload.type) {
      case 'enter':
        document.body.classList.add('dragging');
        dock.dragEnter();
        break;
      case 'over':
        document.body.classList.add('dragging');
        break;
      case 'leave':
        document.body.classList.remove('dragging');
        dock.dragEnd();
        break;
      case 'drop':
        document.body.classList.remove('dragging');
        dock.dragEnd();
        analyzeAll(Array.isArray(payload.paths) ? payload.paths : []);
        break;
    }
  }

  function wireControls() {
    $('opt-target').addEventListener('change', () => {
      settings.showTarget = $('opt-target').checked;
      $('target').disabled = !settings.showTarget;
      save();
      render();
    });
    $('target').addEventListener('change', () => {
      settings.target = $('target').value;
      save();
      render();
    });
    $('opt-curve').addEventListener('change', () => {
      settings.showCurve = $('opt-curve').checked;
      save();
      render();
    });
    $('opt-details').addEventListener('change', () => {
      settings.showDetails = $('opt-details').checked;
      save();
      render();
    });
    $('gear').addEventListener('click', () => {
      const panel = $('settings');
      panel.hidden = !panel.hidden;
      $('gear').classList.toggle('on', !panel.hidden);
      render();
    });
    $('close').addEventListener('click', () => {
      Promise.resolve().then(() => kv.window.close()).catch(() => {});
    });
    $('pin').addEventListener('click', () => {
      const next = !$('pin').classList.contains('on');
      Promise.resolve()
        .then(() => kv.window.setAlwaysOnTop(next))
        .then(() => $('pin').classList.toggle('on', next))
        .catch(() => {});
    });
    $('clear').addEventListener('click', () => {
      entries = [];
      view = 'detail';
      selected = 0;
      render();
    });
    $('to-list').addEventListener('click', () => {
      view = 'list';
      render();
    });
  }

  async function start() {
    wireControls();
    showControls();
    try {
      const stored = await kv.invoke('load_settings');
      if (stored !== null && typeof stored === 'object' && !Array.isArray(stored)) {
        settings = { ...DEFAULTS, ...stored };
      }
    } catch (_) {
      // the defaults stay
    }
    showControls();
    render();
    try {
      $('pin').classList.toggle('on', !!(await kv.window.isAlwaysOnTop()));
    } catch (_) {
      // the pin keeps its state
    }
    try { await kv.webview.onDragDropEvent(onDragDrop); } catch (_) { /* no drops */ }
    dock.busy = () => entries.some((e) => e.pending);
    try { await dock.init(); } catch (_) { /* the page works without docking */ }
    try { await kv.listen('reveal', () => dock.reveal()); } catch (_) { /* no reveal */ }
    if (typeof ResizeObserver === 'function') {
      new ResizeObserver(() => render()).observe($('drop'));
    }
  }

  const started = document.readyState === 'loading'
    ? new Promise((resolve) => document.addEventListener('DOMContentLoaded', () => resolve(start())))
    : start();

  return {
    started,
    analyzeAll,
    render,
    get settings() { return settings; },
    get entries() { return entries; },
    get view() { return view; },
    fmt1, curveScale, durationText, targetClass, deviationText,
  };
})();
