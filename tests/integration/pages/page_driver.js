// Injected by the offline page's tests before any script of the page runs,
// at every document start of the window. It gives the test two handles:
//
// __test_clock: the page's time. Date and the timer functions are replaced
// by a clock that stands still until the test moves it with advance(ms),
// which runs every timer that falls due on the way, in order. The clock
// starts at __TEST_CLOCK_START__ (local time), or at the time that the test
// left in sessionStorage under "halvane-test-now" before a reload.
//
// __test_bridge: the command bridge as the page sees it. fail(name, text)
// replaces the answer of the next call of that command with a rejection
// carrying `text`; the call itself still reaches the program, so a failed
// answer can follow a stored entry, as a lost reply would. calls lists the
// names of the commands the page has called.
(function () {
  "use strict";
  var RealDate = Date;
  var realSetTimeout = setTimeout.bind(window);
  var kept = null;
  try { kept = sessionStorage.getItem("halvane-test-now"); } catch (e) { kept = null; }
  var now = new RealDate(kept || __TEST_CLOCK_START__).getTime();

  function FakeDate() {
    var args = Array.prototype.slice.call(arguments);
    if (!(this instanceof FakeDate)) return new RealDate(now).toString();
    var made = args.length === 0 ? new RealDate(now) : new (Function.prototype.bind.apply(RealDate, [null].concat(args)))();
    Object.setPrototypeOf(made, FakeDate.prototype);
    return made;
  }
  FakeDate.prototype = Object.create(RealDate.prototype);
  FakeDate.prototype.constructor = FakeDate;
  FakeDate.now = function () { return now; };
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  window.Date = FakeDate;

  var timers = new Map();
  var nextId = 1;
  function schedule(fn, delay, args, every) {
    var id = nextId++;
    var wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { due: now + wait, every: every ? Math.max(1, wait) : 0, fn: fn, args: args, order: id });
    return id;
  }
  window.setTimeout = function (fn, delay) { return schedule(fn, delay, Array.prototype.slice.call(arguments, 2), false); };
  window.setInterval = function (fn, delay) { return schedule(fn, delay, Array.prototype.slice.call(arguments, 2), true); };
  window.clearTimeout = window.clearInterval = function (id) { timers.delete(id); };

  function nextDue(limit) {
    var found = null;
    timers.forEach(function (t, id) {
      if (t.due <= limit && (!found || t.due < found.t.due || (t.due === found.t.due && t.order < found.t.order))) {
        found = { id: id, t: t };
      }
    });
    return found;
  }

  window.__test_clock = {
    now: function () { return now; },
    // Moves the clock forward, running each timer that falls due on the way.
    advance: function (ms) {
      var target = now + ms;
      for (var guard = 0; guard < 100000; guard++) {
        var due = nextDue(target);
        if (!due) break;
        now = due.t.due;
        if (due.t.every) due.t.due += due.t.every; else timers.delete(due.id);
        if (typeof due.t.fn === "function") due.t.fn.apply(window, due.t.args);
      }
      now = target;
      return now;
    },
    // Makes the next load of this window start at another local time.
    startNextLoadAt: function (text) { sessionStorage.setItem("halvane-test-now", text); },
    pending: function () { return timers.size; },
    realSetTimeout: realSetTimeout
  };

  var planned = new Map();  // command name -> texts of the answers to replace
  var doomed = new Map();   // call id -> text to answer with
  var calls = [];
  window.__test_bridge = {
    calls: calls,
    fail: function (name, text) {
      if (!planned.has(name)) planned.set(name, []);
      planned.get(name).push(text);
    }
  };
  document.addEventListener("halvane-ipc-request", function (event) {
    // A request is "<id>\n<name as JSON>\n<arguments as JSON>".
    var parts = String(event.detail).split("\n");
    var request;
    try { request = { id: Number(parts[0]), name: JSON.parse(parts[1]) }; } catch (e) { return; }
    calls.push(request.name);
    var texts = planned.get(request.name);
    if (texts && texts.length) doomed.set(request.id, texts.shift());
  });
  document.addEventListener("halvane-ipc-response", function (event) {
    var reply;
    try { reply = JSON.parse(String(event.detail)); } catch (e) { return; }
    if (!reply || !doomed.has(reply.id)) return;
    var text = doomed.get(reply.id);
    doomed.delete(reply.id);
    event.stopImmediatePropagation();
    document.dispatchEvent(new CustomEvent("halvane-ipc-response",
      { detail: JSON.stringify({ id: reply.id, ok: false, error: text }) }));
  });
})();
