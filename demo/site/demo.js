// Shared by the demo's pages: the bridge to Halvane desktop, the JSON API of
// the demo service, the page header and (in tour mode) remote steps.
(function () {
  "use strict";
  var ipc = window.__HALVANE_IPC__;

  function call(name, args) {
    if (!ipc) return Promise.reject("This page is not in Halvane desktop's main window: window.__HALVANE_IPC__ is missing.");
    return ipc.invoke(name, args || {});
  }

  // The demo service's token for this run, which its control requests carry.
  function demoToken() {
    var meta = document.querySelector('meta[name="demo-token"]');
    return meta ? meta.content : "";
  }

  function api(path, body) {
    var options = { cache: "no-store", headers: { "X-Demo-Token": demoToken() } };
    if (body !== undefined) {
      options.method = "POST";
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    return fetch(path, options).then(function (r) {
      if (r.status === 204) return null;
      return r.json();
    });
  }

  function esc(value) {
    return String(value == null ? "" : value).replace(/[&<>"']/g, function (c) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c];
    });
  }

  // Shows a command's answer or its refusal sentence in an element.
  function say(element, text, good) {
    if (typeof element === "string") element = document.getElementById(element);
    element.textContent = text;
    element.className = "result " + (good === false ? "warn" : good ? "ok" : "");
  }

  var links = [["/admin", "Home"], ["/admin/attendance", "Attendance"], ["/admin/present", "Presentation"],
    ["/admin/windows", "Windows and downloads"]];

  function header() {
    var bar = document.createElement("header");
    bar.className = "bar";
    var html = '<img src="/static/logo.png" alt=""><strong>Grace Community (demo)</strong>';
    links.forEach(function (l) {
      html += '<a href="' + l[0] + '"' + (location.pathname === l[0] ? ' class="here"' : "") + ">" + l[1] + "</a>";
    });
    html += '<span class="service" id="serviceState"></span>';
    bar.innerHTML = html;
    document.body.insertBefore(bar, document.body.firstChild);
  }

  function state() {
    return api("/api/state");
  }

  // Tour mode: a script that takes screenshots tells the main window's page
  // what to do next ("go", "click", "invoke"), one step at a time.
  function tour() {
    if (window.opener) return;
    setInterval(function () {
      api("/api/tour").then(function (step) {
        if (!step) return;
        if (step.do === "go" && typeof step.to === "string") {
          // Only to a page of this demo.
          var to = new URL(step.to, location.origin);
          if (step.to.charAt(0) === "/" && to.origin === location.origin) location.href = to.href;
        }
        if (step.do === "click") {
          var target = document.querySelector(step.selector);
          if (target) target.click();
        }
        if (step.do === "invoke") call(step.name, step.args).catch(function () {});
      }).catch(function () {});
    }, 400);
  }

  window.demo = { ipc: ipc, call: call, api: api, esc: esc, say: say, state: state };

  document.addEventListener("DOMContentLoaded", function () {
    if (document.body.dataset.header !== "none") header();
    state().then(function (s) {
      var el = document.getElementById("serviceState");
      if (el) el.textContent = (ipc ? "In Halvane desktop" : "In a browser") + " · service online";
      if (s.tour) tour();
    }).catch(function () {});
  });
})();
