#!/usr/bin/env node
// End-to-end test of the widget: starts its own Xvfb, runs build/bin/tamsel with a
// temporary HOME and the test control on standard input (TAMSEL_TEST_CONTROL=1), drops
// generated WAV files, reads the page, takes a screenshot of the window, and checks that
// the window geometry survives a restart. The tray needs a D-Bus session bus: the test
// starts a private one. With --without-session-bus it runs the widget with no bus address
// and no dbus-launch on PATH instead, where the widget must work without its tray. Exit 77
// (skipped) when Xvfb, the X tools or dbus-daemon are missing.
// Usage: widget_e2e.js <tamsel executable> <artifact folder> <drag source helper> [--without-session-bus]
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');

const [exe, artifacts, dragSource, mode] = process.argv.slice(2);
const withoutBus = mode === '--without-session-bus';
const SCREEN = { w: 1280, h: 1024 };
// How long any one awaited event may take. Every wait ends as soon as its event comes; the
// bound is generous because on a busy machine the widget's start alone (GTK and WebKit's
// helper processes, about two seconds of processor time) can take half a minute.
const WAIT_MS = 120000;

function have(tool, env = process.env) {
  return spawnSync('sh', ['-c', 'command -v "$1"', 'sh', tool], { env, stdio: 'ignore' }).status === 0;
}

// A folder of links to everything on PATH but `tool`, to stand for a PATH without it.
function pathWithout(tool, dir) {
  fs.mkdirSync(dir);
  for (const from of (process.env.PATH || '').split(':')) {
    let names;
    try { names = fs.readdirSync(from); } catch { continue; }
    for (const name of names) {
      if (name === tool || fs.existsSync(path.join(dir, name))) continue;  // the first on PATH wins
      fs.symlinkSync(path.join(from, name), path.join(dir, name));
    }
  }
  return dir;
}

function skip(reason) {
  console.log('SKIPPED: ' + reason);
  process.exit(77);
}

// ---- test audio -------------------------------------------------------------------------

function writeWav(file, { rate = 48000, seconds = 3, amplitude = 0.1, freq = 1000 } = {}) {
  const frames = Math.round(rate * seconds);
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(amplitude * 32767 * Math.sin(2 * Math.PI * freq * i / rate));
    data.writeInt16LE(v, i * 4);
    data.writeInt16LE(v, i * 4 + 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

// ---- X server ---------------------------------------------------------------------------

function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.w}x${SCREEN.h}x24`, '-nolisten', 'tcp'],
                    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), WAIT_MS);
    x.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ proc: x, display: ':' + text.trim() });
      }
    });
    x.on('exit', (code) => { clearTimeout(timer); reject(new Error('Xvfb ended with ' + code)); });
  });
}

// ---- D-Bus session bus ------------------------------------------------------------------

// A private session bus that activates no services, so that nothing of the machine's own
// desktop is started by the widget's libraries. Its socket is abstract: a path under the test's
// folder would outgrow the 107 bytes a socket path may have in a checkout deep enough.
function startSessionBus(dir) {
  const config = path.join(dir, 'session.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:abstract=tamsel-e2e-${process.pid}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  return new Promise((resolve, reject) => {
    const bus = spawn('dbus-daemon', ['--config-file=' + config, '--nofork', '--nopidfile', '--print-address'],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    let errors = '';
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not start: ' + errors)), WAIT_MS);
    bus.stderr.on('data', (d) => { errors += d; });
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ proc: bus, address: text.trim() });
      }
    });
    bus.on('exit', (code) => { clearTimeout(timer); reject(new Error('dbus-daemon ended with ' + code + ': ' + errors)); });
  });
}

// ---- programs under control --------------------------------------------------------------

// The lines a program writes on standard output, each taken once by the first wait that
// matches it.
class Lines {
  constructor(proc, what) {
    this.what = what;
    this.lines = [];
    this.waiters = [];
    this.log = '';
    this.proc = proc;
    let buf = '';
    proc.stdout.on('data', (d) => {
      buf += d;
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        this.log += line + '\n';
        this.lines.push(line);
        this.wake();
      }
    });
  }
  wake() {
    for (const w of [...this.waiters]) {
      const idx = this.lines.findIndex((l) => w.re.test(l));
      if (idx >= 0) {
        const [line] = this.lines.splice(idx, 1);
        this.waiters.splice(this.waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(line);
      }
    }
  }
  expect(re, ms = WAIT_MS) {
    return new Promise((resolve, reject) => {
      const w = { re, resolve };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error('timed out waiting for ' + re + '\n--- ' + this.what + ' output ---\n' + this.log));
      }, ms);
      this.waiters.push(w);
      this.wake();
    });
  }
}

class Widget extends Lines {
  constructor(env) {
    super(spawn(exe, [], { env, stdio: ['pipe', 'pipe', 'pipe'] }), 'widget');
    this.stderr = '';
    this.proc.stderr.setEncoding('utf8');
    this.proc.stderr.on('data', (d) => { this.log += d; this.stderr += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })));
  }
  send(line) { this.proc.stdin.write(line + '\n'); }
  async eval(body) {
    this.send('eval ' + body.replace(/\n/g, ' '));
    const line = await this.expect(/^eval-(ok|error) /);
    if (line.startsWith('eval-error ')) throw new Error('page script failed: ' + line.slice(11));
    return JSON.parse(line.slice(8));
  }
  async until(body, what, ms = WAIT_MS) {
    const end = Date.now() + ms;
    for (;;) {
      const v = await this.eval(body);
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what + '\n' + this.log);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  async geometry() {
    this.send('geometry');
    const [, x, y, w, h, vis] = /^geometry (-?\d+) (-?\d+) (\d+) (\d+) visible=(\d)/.exec(await this.expect(/^geometry /));
    return { x: +x, y: +y, w: +w, h: +h, visible: vis === '1' };
  }
  async started() {
    await this.expect(/^loaded$/);
    await this.until('return typeof app === "object" && app.started.then(() => true)', 'the page to start');
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function x11(display, cmd, args) {
  const r = spawnSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(cmd + ' failed: ' + r.stderr);
  return r.stdout;
}

// The widget's own top-level window: titled "Kelvane Tamsel" and mapped.
function widgetWindow(display) {
  const ids = x11(display, 'xdotool', ['search', '--onlyvisible', '--name', '^Kelvane Tamsel$']).trim().split(/\s+/);
  for (const id of ids) {
    const info = x11(display, 'xwininfo', ['-id', id]);
    const w = +/Width: (\d+)/.exec(info)[1];
    const h = +/Height: (\d+)/.exec(info)[1];
    if (w > 50 && h > 50) return { id, w, h };
  }
  throw new Error('widget window not found among ' + ids.join(' '));
}

// ---- the test ----------------------------------------------------------------------------

const t0 = Date.now();
const step = (what) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}`);

async function main() {
  if (!exe || !artifacts || !dragSource) throw new Error('usage: widget_e2e.js <tamsel> <artifact folder> <drag source>');
  if (!have('Xvfb')) skip('Xvfb is not installed (package xvfb)');
  for (const tool of ['xdotool', 'xwininfo', 'xprop', 'import', 'convert']) {
    if (!have(tool)) skip(tool + ' is not installed (packages xdotool, x11-utils, imagemagick)');
  }
  if (!withoutBus && !have('dbus-daemon')) skip('dbus-daemon is not installed (package dbus-daemon): the tray needs a session bus');
  fs.mkdirSync(artifacts, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-'));
  const home = path.join(tmp, 'home');
  const runtime = path.join(tmp, 'run');
  fs.mkdirSync(home);
  fs.mkdirSync(runtime, { mode: 0o700 });
  // The widget's temporary files go here, so that none of them can outlive the test.
  const tmpdir = path.join(tmp, 'tmp');
  fs.mkdirSync(tmpdir);
  const trayFolders = () => fs.readdirSync(tmpdir).filter((n) => n.startsWith('tamsel-tray-')).sort();
  // Icon folders as a killed run leaves them: the one of a process that is gone is
  // removed at the next start, the one of a running process stays.
  const deadPid = spawnSync('true').pid;
  const stale = `tamsel-tray-${deadPid}-Ab12Cd`;
  const live = `tamsel-tray-${process.pid}-Ef34Gh`;
  for (const name of [stale, live]) {
    fs.mkdirSync(path.join(tmpdir, name));
    fs.writeFileSync(path.join(tmpdir, name, 'kelvane-tamsel-symbolic.png'), 'png');
  }
  const settingsFile = path.join(home, '.config', 'Kelvane Audio', 'Kelvane Tamsel', 'settings.json');

  const tone = path.join(tmp, 'tone.wav');
  writeWav(tone, { amplitude: 0.1 });  // a 1 kHz sine 20 dB below full scale
  const markupName = '<img src=x onerror="document.title=1">&amp;.wav';
  const markupFile = path.join(tmp, markupName);
  writeWav(markupFile, { seconds: 1, amplitude: 0.5 });
  const broken = path.join(tmp, 'broken.wav');
  fs.writeFileSync(broken, 'this is not audio at all, only <b>text</b>\n');

  // Without a display the app does not start, and says why.
  const noDisplay = spawnSync(exe, [], { env: { PATH: process.env.PATH, HOME: home }, encoding: 'utf8', timeout: WAIT_MS });
  assert.notEqual(noDisplay.status, 0);
  assert.match(noDisplay.stderr, /^error while starting Kelvane Tamsel/m);

  const widgets = [];
  const helpers = [];
  const xvfb = await startXvfb();
  helpers.push(xvfb.proc);
  const env = {
    PATH: process.env.PATH, HOME: home, DISPLAY: xvfb.display, XDG_RUNTIME_DIR: runtime, TMPDIR: tmpdir,
    LANG: 'C.UTF-8', TAMSEL_TEST_CONTROL: '1', NO_AT_BRIDGE: '1',
    // Mesa would keep a shader cache in the account's home (not HOME), written by WebKit's
    // processes up to their last moment.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  const start = async (withEnv = env) => { const w = new Widget(withEnv); widgets.push(w); await w.started(); return w; };

  // The X server takes each pointer event before xdotool ends; the programs see them in
  // that order, however late, so the steps below wait for what the programs report instead.
  const mouse = (...args) => { x11(xvfb.display, 'xdotool', args); };
  const moves = (points) => { for (const [x, y] of points) mouse('mousemove', String(x), String(y)); };
  // A window at (800, 300) that offers `file` for dragging; the widget must not be in its way.
  const startDragSource = async (file) => {
    const proc = spawn(dragSource, ['800', '300', file], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    helpers.push(proc);
    const source = new Lines(proc, 'drag source');
    await Promise.race([source.expect(/^ready$/),
      new Promise((resolve, reject) => proc.on('exit', (code) => reject(new Error('drag source ended with ' + code))))]);
    return source;
  };
  // Presses on the drag source and carries its file over the widget at (300, 300), each step
  // once the one before has been seen: X takes the pointer events at once, while a busy
  // drag source or widget may see them only much later.
  const dragOverWidget = async (w, source) => {
    mouse('mousemove', '870', '350');
    mouse('mousedown', '1');
    mouse('mousemove', '890', '365');  // past the drag threshold
    await source.expect(/^drag-begin$/);
    moves([[860, 350], [700, 400], [500, 450], [450, 500]]);
    await w.until(`return document.body.classList.contains('dragging')`, 'the drag to enter');
  };
  // ... and lets go there.
  const dragToWidget = async (w, source) => {
    await dragOverWidget(w, source);
    mouse('mouseup', '1');
    await source.expect(/^drag-end$/);
  };
  // At the left edge the window docks, so it is moved away first. A move made while the dock
  // slides the window away is taken as the slide's own and lost; with the mouse elsewhere the
  // docked window slides away about a second after the start, so the move waits until it has
  // (partly off the screen, and the slide's quiet time over).
  const moveTo300 = async (w) => {
    await w.until(`return dock.state.side === null ||
                   kv.window.outerPosition().then((p) => p.x < 0 && !dock.state.animating)`, 'the window to slide away');
    w.send('move 300 300');
    await w.expect(/^moved$/);
    await w.until(`return !document.body.classList.contains('dock-left') &&
                   kv.window.outerPosition().then((p) => p.x === 300 && p.y === 300)`, 'the move to undock');
  };
  // The reply to a drop of the tone: a -20 dBFS peak sine has a mean square of -23.01 dB per
  // channel, two channels +3.01 dB, K-weighting at 1 kHz about +0.69 dB, minus 0.691: close
  // to -20 LUFS.
  const checkToneReport = (report) => {
    assert.equal(report.file_name, 'tone.wav');
    assert.equal(report.sample_rate, 48000);
    assert.equal(report.channels, 2);
    assert.equal(report.duration_secs, 3.0);
    assert.ok(Math.abs(report.integrated - -20.0) < 0.3, 'integrated ' + report.integrated);
    assert.ok(report.curve.length > 20);
  };
  const warning = /^Kein Sitzungsbus, läuft ohne Tray-Symbol: (.+)$/mg;

  // Without a session bus the widget runs without its tray: it says so once, the window
  // opens and takes drops, and closing the window ends the app.
  const withoutSessionBus = async () => {
    const noBusEnv = { ...env, PATH: pathWithout('dbus-launch', path.join(tmp, 'bin')) };
    assert.equal(have('dbus-launch', noBusEnv), false, 'dbus-launch is not on PATH');
    assert.equal('DBUS_SESSION_BUS_ADDRESS' in noBusEnv, false);

    step('no session bus');
    const w = await start(noBusEnv);
    const g = await w.geometry();
    assert.deepEqual([g.w, g.h, g.visible], [300, 390, true], 'configured size, shown');
    for (const item of ['toggle', 'quit']) {
      w.send(item);
      await w.expect(new RegExp('^no menu item ' + item + '$'));
    }
    assert.equal((await w.geometry()).visible, true);
    assert.deepEqual(trayFolders(), [live, stale].sort(), 'no icon folder made, none cleaned up');

    step('drop without the tray');
    await moveTo300(w);
    await dragToWidget(w, await startDragSource(tone));
    await w.until('return app.entries.length === 1 && !app.entries[0].pending', 'the analyze reply');
    checkToneReport(await w.eval('return app.entries[0].report'));
    const said = [...w.stderr.matchAll(warning)];
    assert.equal(said.length, 1, 'one warning:\n' + w.stderr);
    console.log('warning: ' + said[0][0]);
    assert.match(said[0][1], /dbus-launch|DISPLAY|machine-id/, 'it says why');
    assert.doesNotMatch(w.stderr, /appindicator|dbusmenu/i, 'the indicator was never made');

    step('close without the tray');
    w.send('eval document.getElementById("close").click()');  // the window goes: no answer to wait for
    assert.deepEqual(await w.exited, { code: 0, signal: null });
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).window, { x: 300, y: 300, width: 300, height: 390 });
    console.log('ok: widget end to end without a session bus');
  };

  try {
    if (withoutBus) return await withoutSessionBus();

    const bus = await startSessionBus(tmp);
    helpers.push(bus.proc);
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;

    step('first start');
    // First start: no settings file, default size, shown.
    let w = await start();
    assert.equal([...w.stderr.matchAll(warning)].length, 0, 'the bus is found:\n' + w.stderr);
    let g = await w.geometry();
    assert.deepEqual([g.w, g.h, g.visible], [300, 390, true], 'configured size, shown');
    assert.equal(await w.eval('return kv.invoke("load_settings")'), null, 'no settings yet');
    const running = trayFolders();
    assert.equal(running.length, 2, 'the stale icon folder is gone, one of its own is made: ' + running);
    assert.ok(running.includes(live) && !running.includes(stale), running.join(' '));

    step('drop');
    // A WAV dragged from another window with the mouse and dropped is measured and its
    // reply shown.
    await moveTo300(w);
    // A slide after the move would show within this time on a quiet machine; a widget that
    // keeps still passes however busy the machine is.
    await sleep(400);
    assert.deepEqual(await w.eval('return kv.window.outerPosition()'), { x: 300, y: 300 }, 'no slide after the move');
    const source = await startDragSource(tone);
    // Into the widget and out again without letting go: only enter and leave reach the page.
    await dragOverWidget(w, source);
    moves([[700, 400], [860, 350], [880, 360]]);
    mouse('mouseup', '1');
    await w.until(`return !document.body.classList.contains('dragging')`, 'the drag to leave');
    // Now a real drop, once the cancelled drag has finished its way back.
    await source.expect(/^drag-end$/);
    assert.equal(await w.eval('return app.entries.length'), 0, 'nothing dropped');
    await dragToWidget(w, source);
    await w.until('return app.entries.length === 1 && !app.entries[0].pending', 'the analyze reply');
    assert.equal(await w.eval(`return document.body.classList.contains('dragging')`), false);
    const report = await w.eval('return app.entries[0].report');
    checkToneReport(report);
    const shown = await w.eval(`return { value: document.getElementById('r-int').textContent,
      name: document.getElementById('r-name').textContent,
      tp: document.getElementById('r-tp').textContent,
      curve: !document.getElementById('curve').hidden }`);
    // The one-decimal form itself is the page tests' business; here: the reply's values are shown.
    const [value, tp] = await w.eval(`return [app.fmt1(${report.integrated}), app.fmt1(${report.true_peak})]`);
    assert.deepEqual(shown, { value, name: 'tone.wav', tp, curve: true });

    step('screenshot');
    // Screenshot of the window: 300 x 390 and not blank.
    const win = widgetWindow(xvfb.display);
    assert.deepEqual([win.w, win.h], [300, 390]);
    // Always on top, no frame decorations, the configured minimum size.
    const props = x11(xvfb.display, 'xprop', ['-id', win.id, '_NET_WM_STATE', '_MOTIF_WM_HINTS', 'WM_NORMAL_HINTS']);
    assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/);
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0,/, 'decorations off');
    assert.match(props, /minimum size: 250 by 300/);
    const shot = path.join(artifacts, 'tamsel-widget.png');
    // Painting is asynchronous: the picture is taken after two frames, and again until it shows the page.
    let sw, sh, colours, deviation;
    for (const end = Date.now() + WAIT_MS; ;) {
      await w.eval('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true');
      x11(xvfb.display, 'import', ['-window', win.id, shot]);
      [sw, sh, colours, deviation] = x11(xvfb.display, 'convert',
        [shot, '-format', '%w %h %k %[fx:standard_deviation]', 'info:']).trim().split(' ').map(Number);
      if (colours > 50 || Date.now() > end) break;
      await sleep(200);
    }
    assert.deepEqual([sw, sh], [300, 390], 'screenshot size');
    assert.ok(colours > 50 && deviation > 0.05, `screenshot is not blank (${colours} colours, deviation ${deviation})`);

    step('markup');
    // Names and error texts from outside reach the page as text only.
    w.send('drop ' + JSON.stringify([markupFile, broken]));
    await w.until('return app.entries.length === 3 && app.entries.every((e) => !e.pending)', 'two more replies');
    const rows = await w.eval(`return [...document.getElementById('rows').children].map((r) => ({
      name: r.children[0].textContent, nameElements: r.children[0].children.length,
      status: r.children[1].textContent, title: r.children[1].title,
      elements: r.querySelectorAll('img, b, script').length }))`);
    assert.equal(rows.length, 3);
    assert.equal(rows[1].name, markupName);
    assert.equal(rows[1].nameElements, 0);
    assert.deepEqual([rows[2].status, rows[2].title], ['nicht lesbar', 'Format wird nicht unterstützt']);
    assert.ok(rows.every((r) => r.elements === 0), 'no markup from outside became elements');
    assert.equal(await w.eval('return document.title'), 'Kelvane Tamsel');

    step('csp');
    // Content-security policy and the asset scheme: inline script is refused, only the
    // four assets are served.
    const served = await w.eval(`
      const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      const codes = {};
      for (const p of ['/index.html', '/app.js', '/dock.js', '/style.css', '/', '/favicon.ico', '/index.htm',
                       '/app.js/', '/APP.JS', '/gen/app.js.br', '/../index.html', '/%2e%2e/etc/passwd']) {
        codes[p] = (await fetch(p)).status;
      }
      const r = await fetch('/index.html');
      return { inline: window.__inlineRan === true, codes, csp: r.headers.get('content-security-policy') };`);
    assert.equal(served.inline, false, 'inline script is blocked');
    assert.equal(served.csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
    for (const [p, code] of Object.entries(served.codes)) {
      const want = ['/index.html', '/app.js', '/dock.js', '/style.css'].includes(p) ||
                   p === '/../index.html' /* the browser resolves this to /index.html */ ? 200 : 404;
      assert.equal(code, want, p);
    }
    assert.equal(await w.eval('return kv.invoke("Analyze", { path: "/x" }).then(() => "ok", (e) => e)'),
                 'command Analyze not found');

    step('toggle');
    // Tray toggle: hides, then shows at the same place with a "reveal" for the page.
    await w.eval('window.__reveals = 0; await kv.listen("reveal", () => window.__reveals++); return true');
    w.send('move 333 222');
    await w.expect(/^moved$/);
    await w.until('return kv.window.outerPosition().then((p) => p.x === 333 && p.y === 222)', 'the move');
    w.send('toggle');
    await w.expect(/^toggled$/);
    assert.equal((await w.geometry()).visible, false);
    assert.equal(await w.eval('return window.__reveals'), 0);
    w.send('toggle');
    await w.expect(/^toggled$/);
    g = await w.geometry();
    assert.deepEqual([g.visible, g.x, g.y], [true, 333, 222], 'shown where it was hidden');
    await w.until('return window.__reveals === 1', 'the reveal event');

    step('quit');
    // A setting is saved; "Beenden" writes the geometry and exits with 0.
    await w.eval('document.getElementById("opt-target").click(); return true');
    await w.until(`return kv.invoke('load_settings').then((s) => s && s.showTarget === true)`, 'the saved setting');
    w.send('quit');
    assert.deepEqual(await w.exited, { code: 0, signal: null });
    assert.deepEqual(trayFolders(), [live], 'the icon folder goes with the app');
    const text = fs.readFileSync(settingsFile, 'utf8');
    assert.ok(text.endsWith('}') && !text.endsWith('\n'), 'file ends with the brace');
    const stored = JSON.parse(text);
    assert.deepEqual(stored.window, { x: 333, y: 222, width: 300, height: 390 });
    assert.deepEqual(stored.ui, { showCurve: true, showDetails: true, showTarget: true, target: '-14' });

    step('second start');
    // Second start: geometry and settings come back.
    w = await start();
    g = await w.geometry();
    assert.deepEqual([g.x, g.y, g.w, g.h], [333, 222, 300, 390]);
    assert.equal(await w.eval('return app.settings.showTarget'), true);
    // Closing from the page ends the app and writes the settings too.
    w.send('move 40 50');
    await w.expect(/^moved$/);
    await w.until('return kv.window.outerPosition().then((p) => p.x === 40)', 'the move');
    w.send('eval document.getElementById("close").click()');  // the window goes: no answer to wait for
    assert.deepEqual(await w.exited, { code: 0, signal: null });
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).window, { x: 40, y: 50, width: 300, height: 390 });

    step('tucked');
    // A stored size is applied before the position; a window stored tucked away at the
    // right edge starts collapsed, with the tab.
    fs.writeFileSync(settingsFile, JSON.stringify({ ui: null, window: { x: SCREEN.w - 18, y: 100, width: 320, height: 400 } }));
    w = await start();
    g = await w.geometry();
    assert.deepEqual([g.x, g.y, g.w, g.h], [SCREEN.w - 18, 100, 320, 400]);
    await w.until(`return document.body.classList.contains('tucked') && document.body.classList.contains('dock-right')`,
                  'the tucked state');
    w.send('quit');
    assert.equal((await w.exited).code, 0);

    step('centred');
    // A window stored on a monitor that is gone is centred by the page.
    fs.writeFileSync(settingsFile, JSON.stringify({ ui: null, window: { x: 5000, y: 3000, width: 300, height: 390 } }));
    w = await start();
    await w.until(`return kv.window.outerPosition().then((p) => p.x === ${(SCREEN.w - 300) / 2} && p.y === ${(SCREEN.h - 390) / 2})`,
                  'the centred window');
    // A polite end by signal (logout) also writes the settings.
    w.send('move 100 120');
    await w.expect(/^moved$/);
    await w.until('return kv.window.outerPosition().then((p) => p.x === 100)', 'the move');
    w.proc.kill('SIGTERM');
    assert.deepEqual(await w.exited, { code: 0, signal: null });
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).window, { x: 100, y: 120, width: 300, height: 390 });

    step('scale 2');
    // At scale 2 the window is 600 x 780 physical pixels; geometry is kept in physical pixels.
    fs.writeFileSync(settingsFile, JSON.stringify({ ui: null, window: { x: 400, y: 200, width: 600, height: 780 } }));
    const env2 = { ...env, GDK_SCALE: '2' };
    w = new Widget(env2);
    widgets.push(w);
    await w.started();
    g = await w.geometry();
    assert.deepEqual([g.x, g.y, g.w, g.h], [400, 200, 600, 780]);
    assert.equal(await w.eval('return window.devicePixelRatio'), 2);
    assert.deepEqual(await w.eval('return kv.window.outerSize()'), { width: 600, height: 780 });
    const monitors = await w.eval('return kv.monitors()');
    assert.deepEqual([monitors[0].size.width, monitors[0].size.height], [SCREEN.w, SCREEN.h]);
    w.send('move 402 300');
    await w.expect(/^moved$/);
    await w.until('return kv.window.outerPosition().then((p) => p.x === 402 && p.y === 300)', 'the move');
    w.send('quit');
    assert.equal((await w.exited).code, 0);
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).window, { x: 402, y: 300, width: 600, height: 780 });
    assert.deepEqual(trayFolders(), [live], 'no run left an icon folder behind');
    console.log('ok: widget end to end; screenshot at ' + shot);
  } finally {
    for (const p of widgets.map((w) => w.proc)) {
      if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
    }
    for (const p of helpers) {
      if (p.exitCode === null && p.signalCode === null) p.kill('SIGTERM');
    }
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
