"use strict";
// The page draws only what the host sends (TW.render, TW.patch) and calls the
// host's operations through Api. Every text from the host, file names above
// all, is set as text, never parsed as markup.
(function () {
  var OPS = ["page_ready", "choose_folder", "debug_log", "dropped_in_page", "cancel", "start_over", "reveal",
             "check_updates", "get_settings", "set_project", "create_project", "rename_project", "delete_project",
             "save_settings", "restore_text", "reset_stand_ins", "copy_text", "feedback_preview", "send_feedback",
             "clear_feedback"];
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

  function drawProject(pro) {
    pro = pro || {};
    text($("project-label"), pro.project_name ? "Project: " + pro.project_name : "");
  }

  function drawFeedback(pro) {
    var fb = (pro || {}).feedback;
    if (!fb || !fb.status) return;
    say("feedback-message", { ok: fb.status === "ok", message: fb.message });
  }

  function render(snap) {
    drawProject(snap.pro);
    drawFeedback(snap.pro);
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

  // The settings sheet. Everything it shows comes from the host's records
  // and is set as text; what the user types goes only to the operation it
  // is for.
  var sheet = { rec: null };

  function say(id, answer, fallback) {
    var el = $(id);
    var bad = answer && answer.ok === false;
    el.className = bad ? "message bad" : "message";
    text(el, answer && answer.message ? answer.message : (fallback || ""));
  }

  function option(value, label) {
    var o = document.createElement("option");
    o.value = value;
    text(o, label);
    return o;
  }

  function ruleItem(rule, meta) {
    var li = document.createElement("li");
    var line = document.createElement("div"); line.className = "line";
    var kind = document.createElement("select"); kind.className = "rule-kind";
    meta.kinds.forEach(function (k) { kind.appendChild(option(k.id, k.label)); });
    kind.value = rule.kind || "replace";
    var words = document.createElement("input"); words.type = "text"; words.className = "rule-text";
    words.placeholder = "Words"; words.value = rule.text || "";
    var to = document.createElement("input"); to.type = "text"; to.className = "rule-to";
    to.placeholder = "Put instead"; to.value = rule.to || "";
    var etype = document.createElement("select"); etype.className = "rule-etype";
    meta.hide_types.forEach(function (t) { etype.appendChild(option(t.id, t.label)); });
    etype.value = rule.etype || "PERSON";
    var remove = document.createElement("button"); remove.type = "button"; remove.className = "rule-remove";
    text(remove, "Remove");
    function shape() {
      to.hidden = kind.value !== "replace";
      etype.hidden = kind.value !== "hide";
    }
    kind.addEventListener("change", shape);
    remove.addEventListener("click", function () { li.parentNode.removeChild(li); });
    shape();
    [kind, words, to, etype, remove].forEach(function (el) { line.appendChild(el); });
    li.appendChild(line);
    return li;
  }

  function drawSettings(rec) {
    if (!rec || rec.ok === false) return;
    sheet.rec = rec;
    var meta = rec.meta || { categories: [], styles: [], hide_types: [], kinds: [] };
    var select = $("project-select");
    select.textContent = "";
    (rec.projects || []).forEach(function (p) { select.appendChild(option(p.id, p.name)); });
    select.value = rec.current;
    var current = (rec.projects || []).filter(function (p) { return p.id === rec.current; })[0];
    $("project-name").value = current ? current.name : "";
    $("delete-project").disabled = rec.current === "default";
    var opts = rec.options || {};
    var cats = $("category-list");
    cats.textContent = "";
    meta.categories.forEach(function (c) {
      var label = document.createElement("label");
      var box = document.createElement("input"); box.type = "checkbox"; box.value = c.id;
      box.checked = (opts.categories_on || []).indexOf(c.id) >= 0;
      label.appendChild(box);
      label.appendChild(document.createTextNode(" " + c.label));
      cats.appendChild(label);
    });
    var style = $("style-select");
    style.textContent = "";
    meta.styles.forEach(function (st) { style.appendChild(option(st.id, st.label)); });
    style.value = opts.style || "realistic";
    $("report-check").checked = !!opts.report;
    var list = $("rule-list");
    list.textContent = "";
    (opts.rules || []).forEach(function (r) { list.appendChild(ruleItem(r, meta)); });
  }

  function sheetView() {
    var rules = [];
    Array.prototype.forEach.call($("rule-list").children, function (li) {
      rules.push({ kind: li.querySelector(".rule-kind").value, text: li.querySelector(".rule-text").value,
                   to: li.querySelector(".rule-to").value, etype: li.querySelector(".rule-etype").value });
    });
    var on = [];
    Array.prototype.forEach.call($("category-list").querySelectorAll("input"), function (box) {
      if (box.checked) on.push(box.value);
    });
    return { rules: rules, categories_on: on, style: $("style-select").value, report: $("report-check").checked };
  }

  function currentId() { return sheet.rec ? sheet.rec.current : "default"; }

  function projectAnswer(answer) {
    if (answer && answer.ok !== false) drawSettings(answer);
    say("project-message", answer);
    return answer;
  }

  function openSettings() {
    ["project-message", "settings-message", "restore-message", "reset-message"].forEach(function (id) { say(id, null); });
    $("sheet").hidden = false;
    return window.Api.get_settings().then(drawSettings);
  }

  $("open-settings").addEventListener("click", openSettings);
  $("close-settings").addEventListener("click", function () { $("sheet").hidden = true; });
  $("project-select").addEventListener("change", function () {
    return window.Api.set_project($("project-select").value).then(projectAnswer);
  });
  $("create-project").addEventListener("click", function () {
    return window.Api.create_project($("project-name").value).then(projectAnswer);
  });
  $("rename-project").addEventListener("click", function () {
    return window.Api.rename_project(currentId(), $("project-name").value).then(projectAnswer);
  });
  $("delete-project").addEventListener("click", function () {
    return window.Api.delete_project(currentId()).then(projectAnswer);
  });
  $("add-rule").addEventListener("click", function () {
    if (!sheet.rec) return;
    var li = ruleItem({ kind: "replace" }, sheet.rec.meta);
    $("rule-list").appendChild(li);
    li.querySelector(".rule-text").focus();
  });
  $("save-settings").addEventListener("click", function () {
    return window.Api.save_settings(currentId(), sheetView()).then(function (answer) {
      say("settings-message", answer, "Saved. The next folder uses these settings.");
    });
  });
  $("restore").addEventListener("click", function () {
    return window.Api.restore_text(currentId(), $("restore-in").value).then(function (answer) {
      if (answer && answer.ok !== false) $("restore-out").value = answer.text;
      say("restore-message", answer);
    });
  });
  $("copy-restored").addEventListener("click", function () {
    var out = $("restore-out");
    return window.Api.copy_text(out.value).then(function (took) {
      if (took) { say("restore-message", { message: "Copied." }); return; }
      // Where the host cannot reach the clipboard the text stays selected
      // for the user's own copy keys.
      out.focus();
      out.select();
      say("restore-message", { message: "The text is selected: copy it with your keyboard." });
    });
  });
  $("reset-stand-ins").addEventListener("click", function () {
    return window.Api.reset_stand_ins().then(function (answer) {
      say("reset-message", answer, answer && answer.project ? "“" + answer.project + "” has new stand-ins from the next run on." : "");
    });
  });

  function feedbackKind() {
    var picked = document.querySelector("input[name=feedback-kind]:checked");
    return picked ? picked.value : "";
  }
  function openFeedback() {
    say("feedback-message", null);
    $("feedback").hidden = false;
    return window.Api.clear_feedback();
  }
  $("open-feedback").addEventListener("click", openFeedback);
  $("close-feedback").addEventListener("click", function () { $("feedback").hidden = true; });
  $("feedback-attach").addEventListener("change", function () {
    var box = $("feedback-preview");
    if (!$("feedback-attach").checked) { box.hidden = true; return; }
    return window.Api.feedback_preview().then(function (lines) {
      text(box, lines || "No run has finished yet, so there is nothing to add.");
      box.hidden = false;
    });
  });
  $("send-feedback").addEventListener("click", function () {
    return window.Api.send_feedback(feedbackKind(), $("feedback-text").value, $("feedback-attach").checked)
      .then(function (answer) { say("feedback-message", answer); });
  });

  window.TW = { render: render, patch: patch, openSettings: openSettings, openFeedback: openFeedback };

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
