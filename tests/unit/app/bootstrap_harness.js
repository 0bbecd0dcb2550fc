// Runs the bootstrap script on a small stand-in of a page (document, window,
// location, mutation observer) and checks one scenario of its behaviour.
//
//   node bootstrap_harness.js SCRIPT_FILE VALUES_JSON SCENARIO
//
// VALUES_JSON holds the values the script was filled with: {base, platform,
// domain}. Prints "ok SCENARIO" and exits 0, or prints what differed and
// exits 1.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const [scriptPath, valuesJson, scenario] = process.argv.slice(2);
const script = fs.readFileSync(scriptPath, "utf8");
const values = JSON.parse(valuesJson);
const cookie = "hv_desktop=1; path=/; max-age=31536000; secure; samesite=lax";

class FakeElement {
  constructor(page, tag, attributes = {}, parent = null) {
    this.page = page;
    this.tag = tag;
    this.attributes = attributes;
    this.parent = parent;
    this.classes = new Set();
    this.classList = { add: (...names) => names.forEach((name) => this.classes.add(name)) };
  }

  // Only the selector the script uses.
  closest(selector) {
    assert.equal(selector, "a[href]");
    for (let element = this; element; element = element.parent) {
      if (element.tag === "a" && "href" in element.attributes) return element;
    }
    return null;
  }

  getAttribute(name) {
    return name in this.attributes ? this.attributes[name] : null;
  }

  // As in an HTML page: the resolved address, or the attribute itself when
  // it does not resolve. SVG links carry an object instead.
  get href() {
    const raw = this.attributes.href;
    if (this.tag !== "a") return undefined;
    if (this.attributes.svg) return { baseVal: raw, animVal: raw };
    try {
      return new URL(raw, this.page.window.location.href).href;
    } catch {
      return raw;
    }
  }
}

function run_page({ address = `https://web.${values.domain}/admin`, root = true, observer_fails = false,
                    cookie_refused = false } = {}) {
  const location = new URL(address);
  const page = { listeners: [], observers: [], opened: [], cookies: [] };
  const document = {
    documentElement: null,
    addEventListener(type, listener, options) {
      page.listeners.push({ type, listener, options });
    },
    set cookie(text) {
      if (cookie_refused) throw new Error("cookies are refused here");
      page.cookies.push(text);
    },
  };
  class MutationObserver {
    constructor(callback) {
      if (observer_fails) throw new Error("no observers here");
      this.callback = callback;
      this.connected = false;
      page.observers.push(this);
    }
    observe(target, options) {
      this.target = target;
      this.options = options;
      this.connected = true;
    }
    disconnect() {
      this.connected = false;
    }
  }
  const window = {
    document,
    location: { href: location.href, hostname: location.hostname },
    MutationObserver,
    URL,
    open(href, target) {
      page.opened.push([href, target]);
    },
  };
  window.window = window;
  page.window = window;
  page.document = document;
  if (root) document.documentElement = new FakeElement(page, "html");
  page.keys_before = new Set(Object.keys(window));
  vm.runInContext(script, vm.createContext(window));
  return page;
}

function add_root(page) {
  page.document.documentElement = new FakeElement(page, "html");
  return page.document.documentElement;
}

function fire(page, type, event) {
  for (const { type: listening, listener } of page.listeners) {
    if (listening === type) listener.call(page.document, event);
  }
}

function click(page, target, prevented = false) {
  const event = {
    type: "click",
    target,
    defaultPrevented: prevented,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
  fire(page, "click", event);
  return event;
}

function link(page, href, extra = {}) {
  return new FakeElement(page, "a", { href, ...extra });
}

const marked = (element) =>
  element.classes.has("hv-desktop") && element.classes.has(`hv-${values.platform}`) && element.classes.size === 2;

// Each row: the link's address, and the address expected in window.open, or
// null when the click is left to the page. `page` and `target` vary the rest.
const click_rows = [
  { name: "outside https", href: "https://example.org/page", opens: "https://example.org/page" },
  { name: "outside http", href: "http://example.org/", opens: "http://example.org/" },
  { name: "upper-case outside", href: "HTTPS://EXAMPLE.ORG/X", opens: "https://example.org/X" },
  { name: "look-alike without the dot", href: `https://evil${values.domain}/`, opens: `https://evil${values.domain}/` },
  { name: "service domain as a prefix", href: `https://${values.domain}.evil.test/`,
    opens: `https://${values.domain}.evil.test/` },
  { name: "other subdomain of the service", href: `https://give.${values.domain}/fund`, opens: null },
  { name: "bare service domain", href: `https://${values.domain}/`, opens: null },
  { name: "same host, relative", href: "/people", opens: null },
  { name: "same host name, other port", page: "http://localhost:3000/", href: "http://localhost:5000/x", opens: null },
  { name: "mailto", href: "mailto:office@example.org", opens: null },
  { name: "tel", href: "tel:+4712345678", opens: null },
  { name: "javascript", href: "javascript:void(0)", opens: null },
  { name: "unparsable address", href: "http://[", opens: null },
  { name: "already cancelled by the page", href: "https://example.org/", prevented: true, opens: null },
  { name: "click inside the link", href: "https://example.org/in", target: "child", opens: "https://example.org/in" },
  { name: "element outside any link", href: "https://example.org/", target: "plain", opens: null },
  { name: "target without closest", href: "https://example.org/", target: "text", opens: null },
  { name: "no target", href: "https://example.org/", target: "none", opens: null },
  { name: "svg link", href: "https://example.org/svg", svg: true, opens: "https://example.org/svg" },
  { name: "outside link on an embedded page", page: "halvane://localhost/index.html", href: "https://example.org/",
    opens: "https://example.org/" },
];

function click_target(page, row) {
  const anchor = link(page, row.href, row.svg ? { svg: true } : {});
  switch (row.target) {
    case "child": return new FakeElement(page, "span", {}, anchor);
    case "plain": return new FakeElement(page, "div");
    case "text": return { nodeType: 3 };
    case "none": return null;
    default: return anchor;
  }
}

const scenarios = {
  globals_and_nothing_else() {
    const page = run_page();
    assert.equal(page.window.__HALVANE_URL__, values.base);
    assert.equal(page.window.__HALVANE_DESKTOP__, true);
    assert.equal(page.window.__HALVANE_PLATFORM__, values.platform);
    const added = Object.keys(page.window).filter((key) => !page.keys_before.has(key)).sort();
    assert.deepEqual(added, ["__HALVANE_DESKTOP__", "__HALVANE_PLATFORM__", "__HALVANE_URL__"]);
  },

  classes_on_an_existing_root() {
    const page = run_page();
    assert.ok(marked(page.document.documentElement));
    assert.equal(page.observers.length, 0);
    assert.equal(page.listeners.filter((l) => l.type === "DOMContentLoaded").length, 0);
  },

  classes_when_the_root_arrives_later() {
    const page = run_page({ root: false });
    assert.equal(page.observers.length, 1);
    const [observer] = page.observers;
    assert.equal(observer.target, page.document);
    assert.deepEqual({ ...observer.options }, { childList: true });

    observer.callback([]);  // a change before the root exists
    assert.ok(observer.connected);

    const root = add_root(page);
    observer.callback([]);
    assert.ok(marked(root));
    assert.ok(!observer.connected, "the observer stops after the first success");
    fire(page, "DOMContentLoaded", {});
    assert.ok(marked(root), "marking again is harmless");
  },

  classes_on_domcontentloaded_when_no_observer() {
    const page = run_page({ root: false, observer_fails: true });
    const root = add_root(page);
    fire(page, "DOMContentLoaded", {});
    assert.ok(marked(root));
  },

  cookie_on_the_service_domain_and_its_subdomains() {
    for (const host of [values.domain, `web.${values.domain}`, `a.b.${values.domain}`]) {
      assert.deepEqual(run_page({ address: `https://${host}/` }).cookies, [cookie], host);
    }
  },

  no_cookie_elsewhere() {
    for (const address of [`https://evil${values.domain}/`, `https://${values.domain}.evil.test/`,
                           "http://localhost:3000/", "halvane://localhost/index.html",
                           "http://halvane.localhost/index.html", "https://example.org/"]) {
      assert.deepEqual(run_page({ address }).cookies, [], address);
    }
  },

  refused_cookie_is_ignored() {
    const page = run_page({ address: `https://web.${values.domain}/`, cookie_refused: true });
    assert.ok(marked(page.document.documentElement), "the script ran to its end");
    assert.equal(page.listeners.filter((l) => l.type === "click").length, 1);
  },

  click_listener_in_capture_phase() {
    const clicks = run_page().listeners.filter((l) => l.type === "click");
    assert.equal(clicks.length, 1);
    const options = clicks[0].options;
    assert.ok(options === true || (options && options.capture === true));
  },

  clicks() {
    for (const row of click_rows) {
      const page = run_page(row.page ? { address: row.page } : {});
      const event = click(page, click_target(page, row), Boolean(row.prevented));
      if (row.opens === null) {
        assert.deepEqual(page.opened, [], row.name);
        assert.equal(event.defaultPrevented, Boolean(row.prevented), row.name);
      } else {
        assert.deepEqual(page.opened, [[row.opens, "_blank"]], row.name);
        assert.equal(event.defaultPrevented, true, row.name);
      }
    }
  },
};

if (!(scenario in scenarios)) {
  console.log(`unknown scenario ${scenario}`);
  process.exit(2);
}
try {
  scenarios[scenario]();
  console.log(`ok ${scenario}`);
} catch (error) {
  console.log(`not ok ${scenario}: ${error.message}`);
  process.exit(1);
}
