"use strict";
// The page draws only what the host sends (TW.render, TW.patch) and calls the
// host's operations through Api. Every text from the host, file names above
// all, is set as text, never parsed as markup.
(function () {
  var OPS = ["page_ready", "choose_folder", "debug_log", "dropped_in_page", "cancel", "start_over", "reveal",
             "check_updates"];
  // The host's bridge listens on this document only; answers come back as
  // events carrying JSON text.
  var pending = {}, nextId = 1;
  document.addEventListener("tw-reply", function (e) {
    var msg;
    try { msg = JSON.parse(e.detail); } catch (x) { return; }
    var call = pending[msg.id];
    if (!call) return;
    delete pending[msg.id];
    if (!msg.ok) { call.reject(new Error(msg.value)); return; }
    var value = null;
    try { value = JSON.parse(msg.value); } catch (x) { value = null; }
    call.resolve(value);
  });
  var api = {};
  OPS.forEach(function (op) {
    api[op] = function () {
      var args = Array.prototype.slice.call(arguments);
      var id = nextId++;
      return new Promise(function (resolve, reject) {
        pending[id] = { resolve: resolve, reject: reject };
        document.dispatchEvent(new CustomEvent("tw-call", { detail: JSON.stringify({ id: id, op: op, args: args }) }));
      });
    };
  });
  window.Api = api;

  function $(id) { return document.getElementById(id); }
  function text(el, value) { el.textContent = value == null ? "" : String(value); }
  var ICONS = { check: "\u2713", alert: "!", stop: "\u25A0" };
  // Only the rows in sight are elements: a folder of hundreds of thousands of
  // files keeps its records here and draws the few dozen the list shows, each
  // placed at its own height in a list as tall as all of them.
  var ROW_HEIGHT = 30, SPARE = 12;
  var rowsView = $("rows-view"), rowsEl = $("rows");
  var rowData = [], drawnFrom = 0, drawQueued = false;

  function fillRow(li, row) {
    row = row || {};
    li.className = "row s-" + (row.s || "wait");
    var name = li.children[1], result = li.children[2], count = li.children[3];
    text(name.firstChild, row.n);
    text(name.lastChild, row.d);
    text(result, row.r);
    text(count, row.c);
  }

  function newRow() {
    var li = document.createElement("li");
    var mark = document.createElement("span"); mark.className = "mark";
    var name = document.createElement("span"); name.className = "name";
    var n = document.createElement("span"); n.className = "file";
    var d = document.createElement("span"); d.className = "dir";
    name.appendChild(n); name.appendChild(d);
    var result = document.createElement("span"); result.className = "result";
    var count = document.createElement("span"); count.className = "count";
    li.appendChild(mark); li.appendChild(name); li.appendChild(result); li.appendChild(count);
    return li;
  }

  function drawRows() {
    drawQueued = false;
    rowsView.hidden = rowData.length === 0;
    rowsEl.style.height = (rowData.length * ROW_HEIGHT) + "px";
    var seen = Math.max(rowsView.clientHeight, window.innerHeight || 0);
    var from = Math.max(0, Math.floor(rowsView.scrollTop / ROW_HEIGHT) - SPARE);
    var to = Math.min(rowData.length, from + Math.ceil(seen / ROW_HEIGHT) + 2 * SPARE);
    while (rowsEl.children.length > to - from) rowsEl.removeChild(rowsEl.lastChild);
    while (rowsEl.children.length < to - from) rowsEl.appendChild(newRow());
    drawnFrom = from;
    for (var i = from; i < to; i++) {
      var li = rowsEl.children[i - from];
      li.style.top = (i * ROW_HEIGHT) + "px";
      fillRow(li, rowData[i]);
    }
  }

  function queueDraw() {
    if (drawQueued) return;
    drawQueued = true;
    window.requestAnimationFrame(drawRows);
  }
  rowsView.addEventListener("scroll", queueDraw);
  window.addEventListener("resize", queueDraw);

  function drawProgress(p) {
    if (!p) return;
    text($("progress-text"), p.text);
    var share = p.total > 0 ? Math.min(1, p.done / p.total) : 0;
    $("bar-fill").style.width = (share * 100).toFixed(1) + "%";
  }

  function drawSummary(s) {
    var box = $("summary");
    box.className = "summary tone-" + (s.tone || "ok");
    var icon = $("summary-icon");
    icon.className = "icon " + (s.icon || "check");
    text(icon, ICONS[s.icon] || "");
    text($("summary-title"), s.title);
    text($("summary-kinds"), s.kinds);
    $("summary-kinds").hidden = !s.kinds;
    var where = $("summary-where");
    where.textContent = "";
    if (s.where_name) {
      where.appendChild(document.createTextNode(s.where_prefix || ""));
      var strong = document.createElement("strong");
      text(strong, s.where_name);
      where.appendChild(strong);
      where.appendChild(document.createTextNode(s.where_suffix || ""));
    }
    where.hidden = !s.where_name;
    var list = $("notices");
    list.textContent = "";
    (s.notices || []).forEach(function (n) {
      var li = document.createElement("li");
      li.className = n.kind || "info";
      text(li, (n.text || "") + (n.more || ""));
      list.appendChild(li);
    });
    $("reveal").hidden = !s.can_reveal;
  }

  function render(snap) {
    if (snap.theme) document.documentElement.setAttribute("data-theme", snap.theme);
    var labels = snap.labels || {};
    if (labels.offline) text(document.querySelector(".offline"), labels.offline);
    if (labels.reveal) text($("reveal"), labels.reveal);
    var err = $("error");
    text(err, snap.error);
    err.className = snap.error_tone === "info" ? "error info" : "error";
    err.hidden = !snap.error;
    ["ready", "working", "done"].forEach(function (name) { $(name).hidden = snap.state !== name; });
    drawProgress(snap.progress);
    if (snap.state === "done" && snap.summary) drawSummary(snap.summary);
    rowData = (snap.rows || []).slice();
    rowsView.scrollTop = 0;
    drawRows();
  }

  function patch(p) {
    drawProgress(p.progress);
    var rows = p.rows || {}, grew = false;
    Object.keys(rows).forEach(function (key) {
      var pos = parseInt(key, 10);
      if (!(pos >= 0)) return;
      // A file the first listing did not hold arrives at a new position.
      while (rowData.length <= pos) { rowData.push(null); grew = true; }
      rowData[pos] = rows[key];
      var li = rowsEl.children[pos - drawnFrom];
      if (li && pos >= drawnFrom) fillRow(li, rows[key]);
    });
    if (grew) drawRows();
  }

  window.TW = { render: render, patch: patch };

  $("choose").addEventListener("click", function () { window.Api.choose_folder(); });
  $("cancel").addEventListener("click", function () { window.Api.cancel(); });
  $("start-over").addEventListener("click", function () { window.Api.start_over(); });
  $("reveal").addEventListener("click", function () { window.Api.reveal(); });

  var drop = $("drop");
  document.addEventListener("dragover", function (e) { e.preventDefault(); drop.classList.add("over"); });
  document.addEventListener("dragleave", function () { drop.classList.remove("over"); });
  document.addEventListener("drop", function (e) {
    // The host takes the paths from the toolkit; the page only says that
    // something arrived, and the view never opens what was dropped.
    e.preventDefault();
    drop.classList.remove("over");
    var dt = e.dataTransfer;
    var n = dt ? (dt.files && dt.files.length) || (dt.items && dt.items.length) || 0 : 0;
    window.Api.dropped_in_page(n);
  });

  window.Api.page_ready();
})();
