// Test harness for the page scripts: a small fake document built from the real index.html,
// a recording canvas, a fake clock, and a loader that runs the real scripts in a vm context.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '..');
const read = (name) => fs.readFileSync(path.join(WEB, name), 'utf8');

// ---- fake clock -------------------------------------------------------------------------

class FakeClock {
  constructor(start = 1000000) {
    this.now = start;
    this.timers = new Map();
    this.seq = 0;
  }
  setTimeout(fn, ms = 0) {
    const id = ++this.seq;
    this.timers.set(id, { at: this.now + Math.max(0, ms), fn, every: 0 });
    return id;
  }
  setInterval(fn, ms) {
    const id = ++this.seq;
    this.timers.set(id, { at: this.now + ms, fn, every: ms });
    return id;
  }
  clear(id) { this.timers.delete(id); }
  pending() { return this.timers.size; }
  // Runs every timer due up to now + ms in time order, letting promise chains settle in between.
  async advance(ms) {
    const end = this.now + ms;
    for (;;) {
      await settle();
      let nextId = null, next = null;
      for (const [id, t] of this.timers) {
        if (t.at <= end && (next === null || t.at < next.at || (t.at === next.at && id < nextId))) {
          next = t; nextId = id;
        }
      }
      if (next === null) break;
      this.now = next.at;
      if (next.every > 0) next.at += next.every; else this.timers.delete(nextId);
      next.fn();
    }
    this.now = end;
    await settle();
  }
  globals() {
    const clock = this;
    const FakeDate = function (...a) { return a.length ? new Date(...a) : new Date(clock.now); };
    FakeDate.now = () => clock.now;
    return {
      setTimeout: (fn, ms) => clock.setTimeout(fn, ms),
      clearTimeout: (id) => clock.clear(id),
      setInterval: (fn, ms) => clock.setInterval(fn, ms),
      clearInterval: (id) => clock.clear(id),
      Date: FakeDate,
    };
  }
}

async function settle() {
  for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r));
}

// ---- fake document ----------------------------------------------------------------------

class ClassList {
  constructor(el) { this.el = el; this.set = new Set(); }
  add(...c) { c.forEach((x) => this.set.add(x)); }
  remove(...c) { c.forEach((x) => this.set.delete(x)); }
  contains(c) { return this.set.has(c); }
  toggle(c, force) {
    const on = force === undefined ? !this.set.has(c) : !!force;
    if (on) this.set.add(c); else this.set.delete(c);
    return on;
  }
  toString() { return [...this.set].join(' '); }
}

class Node {
  constructor(doc) { this.ownerDocument = doc; this.parentNode = null; this.children = []; }
}

class TextNode extends Node {
  constructor(doc, text) { super(doc); this.nodeType = 3; this.data = String(text); }
  get textContent() { return this.data; }
}

class Element extends Node {
  constructor(doc, tag, attrs = {}) {
    super(doc);
    this.nodeType = 1;
    this.tagName = tag.toUpperCase();
    this.id = attrs.id || '';
    this.hidden = 'hidden' in attrs;
    this.classList = new ClassList(this);
    if (attrs.class) attrs.class.split(/\s+/).filter(Boolean).forEach((c) => this.classList.add(c));
    this.title = attrs.title || '';
    this.listeners = {};
    this.checked = false;
    this.disabled = false;
    this.value = attrs.value || '';
    this.style = {};
    this.rect = { width: 0, height: 0 };
  }
  get className() { return this.classList.toString(); }
  set className(v) { this.classList.set = new Set(String(v).split(/\s+/).filter(Boolean)); }
  get textContent() { return this.children.map((c) => c.textContent).join(''); }
  set textContent(v) { this.replaceChildren(); if (String(v) !== '') this.appendChild(new TextNode(this.ownerDocument, v)); }
  // Any use of markup insertion is a fault in these scripts.
  set innerHTML(_) { throw new Error('innerHTML must not be used'); }
  get innerHTML() { throw new Error('innerHTML must not be used'); }
  set outerHTML(_) { throw new Error('outerHTML must not be used'); }
  insertAdjacentHTML() { throw new Error('insertAdjacentHTML must not be used'); }
  get elementChildren() { return this.children.filter((c) => c.nodeType === 1); }
  appendChild(child) {
    if (child.parentNode) child.parentNode.children = child.parentNode.children.filter((c) => c !== child);
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  replaceChildren(...nodes) {
    this.children.forEach((c) => { c.parentNode = null; });
    this.children = [];
    nodes.forEach((n) => this.appendChild(n));
  }
  addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
  dispatch(type, extra = {}) {
    (this.listeners[type] || []).forEach((fn) => fn({ type, target: this, ...extra }));
  }
  click() { this.dispatch('click'); }
  getBoundingClientRect() { return { x: 0, y: 0, left: 0, top: 0, width: this.rect.width, height: this.rect.height }; }
  getContext(kind) {
    if (this.tagName !== 'CANVAS' || kind !== '2d') return null;
    return (this.ctx ||= recordingContext());
  }
}

// Canvas 2d context that records method calls and property sets.
function recordingContext() {
  const log = [];
  const state = {};
  const target = { log, state };
  return new Proxy(target, {
    get(t, prop) {
      if (prop === 'log' || prop === 'state') return t[prop];
      if (prop in state) return state[prop];
      if (prop === 'createLinearGradient') {
        return (...args) => {
          const stops = [];
          log.push({ call: 'createLinearGradient', args, stops });
          return { addColorStop: (o, c) => stops.push([o, c]) };
        };
      }
      return (...args) => { log.push({ call: prop, args, style: { ...state } }); };
    },
    set(t, prop, value) { state[prop] = value; log.push({ set: prop, value }); return true; },
  });
}

function buildDocument(html) {
  const doc = {
    readyState: 'complete',
    byId: new Map(),
    listeners: {},
    createElement: (tag) => new Element(doc, tag),
    createTextNode: (text) => new TextNode(doc, text),
    getElementById(id) { return this.byId.get(id) || null; },
    addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); },
  };
  doc.documentElement = new Element(doc, 'html');
  doc.body = new Element(doc, 'body');
  // Every element with an id in the real document, with its tag, classes and hidden flag.
  const re = /<([a-z0-9]+)\b([^>]*)>/gi;
  let m;
  while ((m = re.exec(html)) !== null) {
    const attrs = {};
    const attrRe = /([a-z-]+)(?:="([^"]*)")?/gi;
    let a;
    while ((a = attrRe.exec(m[2])) !== null) attrs[a[1].toLowerCase()] = a[2] === undefined ? '' : a[2];
    if (attrs.id) {
      if (doc.byId.has(attrs.id)) throw new Error('duplicate id ' + attrs.id);
      doc.byId.set(attrs.id, new Element(doc, m[1], attrs));
    }
  }
  return doc;
}

// Custom properties of :root in the real style sheet.
function cssVariables() {
  const css = read('style.css');
  const root = /:root\s*{([^}]*)}/.exec(css)[1];
  const vars = {};
  for (const m of root.matchAll(/(--[a-z]+)\s*:\s*([^;]+);/g)) vars[m[1]] = m[2].trim();
  return vars;
}

// ---- loader -----------------------------------------------------------------------------

// Runs the named page scripts in one fresh context with the given globals.
function load(scripts, globals) {
  const vars = cssVariables();
  const ctx = {
    console,
    getComputedStyle: () => ({ getPropertyValue: (n) => vars[n] || '' }),
    ...globals,
  };
  ctx.window = ctx;
  ctx.globalThis = ctx;
  vm.createContext(ctx);
  for (const name of scripts) vm.runInContext(read(name), ctx, { filename: name });
  return ctx;
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

module.exports = { FakeClock, settle, buildDocument, load, read, deferred, cssVariables };
