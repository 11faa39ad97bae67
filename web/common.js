// Shared helpers of the administration pages: query fields, the command runner and the script
// functions the commands answer with (addInfo, setURL, setBackURL and the channel tree's).

// Query-string fields of this page. The values may have been encoded from UTF-8 or from the
// GB2312 pages the commands answer with, so each value is read as UTF-8 when it is valid UTF-8
// and as GBK otherwise.
function queryFields() {
  var fields = {};
  var text = window.location.search.replace(/^\?/, '');
  if (!text) return fields;
  text.split('&').forEach(function (pair) {
    if (!pair) return;
    var eq = pair.indexOf('=');
    var name = eq < 0 ? pair : pair.substring(0, eq);
    var value = eq < 0 ? '' : pair.substring(eq + 1);
    fields[decodeBytes(name)] = decodeBytes(value);
  });
  return fields;
}

function decodeBytes(encoded) {
  var bytes = [];
  for (var i = 0; i < encoded.length; i++) {
    var c = encoded.charAt(i);
    if (c === '+') {
      bytes.push(32);
    } else if (c === '%' && /^[0-9a-fA-F]{2}$/.test(encoded.substr(i + 1, 2))) {
      bytes.push(parseInt(encoded.substr(i + 1, 2), 16));
      i += 2;
    } else {
      var code = encoded.charCodeAt(i);
      if (code < 128) bytes.push(code);
      else new TextEncoder().encode(c).forEach(function (b) { bytes.push(b); });
    }
  }
  var array = new Uint8Array(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(array);
  } catch (e) {
    return new TextDecoder('gbk').decode(array);
  }
}

// The character set of a response (the commands answer GB2312).
function responseDecoder(response) {
  var charset = /charset=([^;]+)/i.exec(response.headers.get('Content-Type') || '');
  return new TextDecoder(charset ? charset[1].trim() : 'gbk');
}

// The headers every command request carries: the session's token (given at sign-in in the
// TavroToken cookie) shows that the request comes from these pages.
function commandHeaders() {
  var found = /(?:^|;\s*)TavroToken=([^;]*)/.exec(document.cookie);
  return found && found[1] ? { 'X-Tavro-Token': decodeURIComponent(found[1]) } : {};
}

// An address whose query these scripts built (encodeURIComponent gives UTF-8), declared so.
function declareUtf8(url) {
  if (/[?&]_charset_=/.test(url)) return url;
  return url + (url.indexOf('?') < 0 ? '?' : '&') + '_charset_=UTF-8';
}

// Reads an XML command answer (raw, without its style sheet) as a document.
function fetchXml(url) {
  var options = { credentials: 'same-origin', cache: 'no-store', headers: commandHeaders() };
  return fetch(declareUtf8(url), options).then(function (r) {
    return r.arrayBuffer().then(function (buffer) {
      var text = responseDecoder(r).decode(buffer);
      if (isSignedOutAnswer(r, text)) {
        sessionEnded();
        throw new Error('请先登入');
      }
      if (text.indexOf('/cms/other/errorBack.asp') >= 0) throw new Error(errorBackText(text));
      return new DOMParser().parseFromString(text.replace(/^<\?xml[^>]*\?>/, ''), 'text/xml');
    });
  });
}

function errorBackText(html) {
  var holder = document.createElement('div');
  holder.innerHTML = html.replace(/<script[\s\S]*?<\/script>/gi, '');
  var d = holder.querySelector('[name=Description]');
  var s = holder.querySelector('[name=Source]');
  return (d ? d.value : '') + (s ? '（' + s.value + '）' : '');
}

// The records of a records element as arrays of field texts, without the closing empty record.
function xmlRecords(doc) {
  var rows = [];
  doc.querySelectorAll('records > record').forEach(function (record) {
    var fields = Array.prototype.map.call(record.querySelectorAll('field'), function (f) {
      return f.textContent;
    });
    if (fields.length === 1 && fields[0] === '') return;
    rows.push(fields);
  });
  return rows;
}

function xmlText(doc, selector) {
  var node = doc.querySelector(selector);
  return node ? node.textContent : '';
}

// ---- The progress view and the functions command answers call ----

function progressView() {
  var view = document.getElementById('progress');
  if (!view) {
    view = document.createElement('div');
    view.id = 'progress';
    document.body.insertBefore(view, document.body.firstChild);
  }
  view.className = 'progress';
  view.hidden = false;
  return view;
}

// One progress line (HTML) of a running command.
function addInfo(html) {
  var view = progressView();
  var line = document.createElement('div');
  line.className = 'info';
  line.dataset.shown = String(performance.now());
  line.innerHTML = html;
  view.appendChild(line);
  view.scrollTop = view.scrollHeight;
}

// Where the editor goes when the command is done: a link under the progress lines.
function setBackURL(url) {
  var view = progressView();
  var link = document.createElement('a');
  link.href = url;
  link.id = 'backURL';
  link.className = 'button';
  link.textContent = '完成，返回';
  view.appendChild(link);
}

function setURL(url) {
  window.location.href = url;
}

// The channel tree of the main page, or a stand-in that does nothing when this page is shown
// on its own.
function channelTree() {
  try {
    if (window.top !== window && window.top.deeptree) return window.top.deeptree;
    if (window.deeptree) return window.deeptree;
  } catch (e) { /* another site's frame */ }
  var none = function () { return null; };
  return { FindNode: none, AddChild: none, UpdateNode: none, DeleteChild: none, Up: none,
           Down: none, Select: none, Reload: none };
}

// What "parent" means to a command's script: the answers were written for a frame below the
// main page (parent.leftFrame.deeptree) or for a dialog (parent.dialogArguments, parent.close).
function commandParent() {
  var frames = { deeptree: channelTree() };
  return {
    leftFrame: frames,
    close: function () { closeDialog(); },
    dialogArguments: {
      parent: { leftFrame: frames },
      document: { ActionForm: { submit: function () { window.location.reload(); } } }
    }
  };
}

function closeDialog() {
  var dialog = document.querySelector('dialog[open]');
  if (dialog) dialog.close();
}

function runScript(code) {
  // The error-back answer of a command run in place: shown on this page, so that the form
  // keeps what was typed.
  var errorForm = document.querySelector('#answer #ActionForm');
  if (errorForm && /ActionForm\.submit\(\)/.test(code)) {
    var value = function (name) {
      var field = errorForm.querySelector('[name=' + name + ']');
      return field ? field.value : '';
    };
    showErrorBox(value('Description'), value('Source'), value('Number'));
    errorForm.remove();
    return;
  }
  /* jshint evil:true */
  new Function('parent', code).call(window, commandParent());
}

// Runs a command: posts the fields (or gets url when fields is null) and carries out its
// answer piece by piece as it arrives, so progress lines show while the command runs.
function runCommand(url, fields) {
  var options = { credentials: 'same-origin', cache: 'no-store', headers: commandHeaders() };
  if (fields) {
    var body = new URLSearchParams();
    body.append('_charset_', 'UTF-8');
    fields.forEach(function (value, name) {
      if (typeof value === 'string') body.append(name, value);
    });
    options.method = 'POST';
    options.body = body;
  }
  var oldError = document.getElementById('errorBox');
  if (oldError) oldError.remove();
  var holder = document.getElementById('answer');
  if (!holder) {
    holder = document.createElement('div');
    holder.id = 'answer';
    holder.hidden = true;
    document.body.appendChild(holder);
  }
  return fetch(url, options).then(function (response) {
    if (isSignedOutAnswer(response, '')) {
      sessionEnded();
      return false;
    }
    if (response.redirected) {
      window.location.href = response.url;
      return false;
    }
    var decoder = responseDecoder(response);
    var type = response.headers.get('Content-Type') || '';
    if (!response.ok || !/html/i.test(type)) {
      return response.arrayBuffer().then(function (buffer) {
        var text = decoder.decode(buffer);
        if (isSignedOutAnswer(response, text)) {
          sessionEnded();
          return;
        }
        if (!response.ok) {
          addInfo('<span class="font_error">' + response.status + ' ' +
                  text.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim() + '</span>');
        } else {
          addInfo(text.replace(/&/g, '&amp;').replace(/</g, '&lt;'));
        }
      });
    }
    var reader = response.body.getReader();
    var pending = '';
    // When each piece of the answer arrived (page clock), for whoever wants to know.
    var run = runCommand.last = { url: url, pieces: [], done: null };
    function carryOut(final) {
      while (true) {
        var start = pending.search(/<script[^>]*>/i);
        if (start < 0) {
          if (final || pending.indexOf('<') < 0) {
            if (pending.trim()) holder.insertAdjacentHTML('beforeend', pending);
            pending = '';
          }
          return;
        }
        if (start > 0) {
          holder.insertAdjacentHTML('beforeend', pending.substring(0, start));
          pending = pending.substring(start);
        }
        var open = /<script[^>]*>/i.exec(pending)[0];
        var end = pending.indexOf('</script>');
        if (end < 0) return;
        var code = pending.substring(open.length, end);
        pending = pending.substring(end + '</script>'.length);
        runScript(code);
      }
    }
    function pump() {
      return reader.read().then(function (part) {
        if (part.done) {
          run.done = performance.now();
          pending += decoder.decode();
          carryOut(true);
          return;
        }
        run.pieces.push(performance.now());
        pending += decoder.decode(part.value, { stream: true });
        carryOut(false);
        return pump();
      });
    }
    return pump();
  }).catch(function (err) {
    addInfo('<span class="font_error">' + String(err).replace(/</g, '&lt;') + '</span>');
  });
}

// Forms marked data-command run through runCommand instead of leaving the page.
document.addEventListener('submit', function (e) {
  var form = e.target;
  if (!form.hasAttribute('data-command')) return;
  e.preventDefault();
  var submitter = e.submitter || null;
  var question = (submitter && submitter.dataset.confirm) || form.dataset.confirm;
  if (question && !window.confirm(question)) return;
  var action = (submitter && submitter.getAttribute('formaction')) || form.getAttribute('action');
  var fields = new FormData(form);
  var run;
  if (form.method.toLowerCase() === 'get') {
    var query = new URLSearchParams(fields).toString();
    run = runCommand(declareUtf8(action + (action.indexOf('?') < 0 ? '?' : '&') + query), null);
  } else {
    run = runCommand(action, fields);
  }
  // data-after: "reload" or an address of this site to show once the command is done.
  var after = form.dataset.after;
  if (after) {
    run.then(function (left) {
      if (left === false || document.getElementById('ActionForm') ||
          document.getElementById('errorBox')) return;
      if (after === 'reload') window.location.reload();
      else if (after.charAt(0) === '/') window.location.href = after;
    });
  }
});

// Links marked data-command run their command in place (GET) after an optional question.
document.addEventListener('click', function (e) {
  var link = e.target.closest ? e.target.closest('a[data-command]') : null;
  if (!link) return;
  e.preventDefault();
  if (link.dataset.confirm && !window.confirm(link.dataset.confirm)) return;
  runCommand(link.href, null);
});

function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// ---- The session: an ended session takes the whole window to the sign-in page ----

// The address to come back to after signing in again: the page of the frame (or the window).
function sessionEnded() {
  var here = window.location.pathname + window.location.search;
  var from = /^\/cms\/default\.asp/i.test(here) ? '' : here;
  var target = '/cms/default.asp' + (from ? '?from=' + encodeURIComponent(from) : '');
  try {
    window.top.location.href = target;
  } catch (e) {
    window.location.href = target;
  }
}

// True when a command's answer says that nobody is signed in any more: the sign-in page (the
// host sends pages there) or the host's refusal of a command that needs a session.
function isSignedOutAnswer(response, text) {
  if (response.redirected && /\/cms\/default\.asp/i.test(response.url)) return true;
  return response.status === 403 && /请先登入/.test(text || '');
}

// What the signed-in account may do: { name, isSuper, ipur: [ids], apur: [ids],
// breviaryWidth }. One request per page.
var myRightsPromise = null;
function myRights() {
  if (!myRightsPromise) {
    myRightsPromise = fetchXml('/cms/call/XMLSystem.MyRights').then(function (doc) {
      var list = function (name) {
        return xmlText(doc, name).split(',').filter(function (s) { return s !== ''; });
      };
      return { name: xmlText(doc, 'AdminName'), isSuper: xmlText(doc, 'IsAdmin') === 'True',
               ipur: list('IPur'), apur: list('APur'),
               breviaryWidth: xmlText(doc, 'BreviaryWidth') };
    });
  }
  return myRightsPromise;
}

// The roles an element may name in data-role: super (super administrator), channel (channel
// administrator of some channel), entry (any channel right: content entry, collection), any.
function hasRole(rights, role) {
  switch (role || 'any') {
    case 'super': return rights.isSuper;
    case 'channel': return rights.isSuper || rights.ipur.length > 0;
    case 'entry': return rights.isSuper || rights.ipur.length > 0 || rights.apur.length > 0;
    default: return true;
  }
}

// The right the account holds on a channel: 'super', 'AF001', 'AF002' or ''.
function channelRight(rights, id) {
  id = String(id);
  if (rights.isSuper) return 'super';
  if (rights.ipur.indexOf(id) >= 0) return 'AF001';
  if (rights.apur.indexOf(id) >= 0) return 'AF002';
  return '';
}

// Removes the elements marked data-role (or data-channel-right="AF001"/"super" for the
// channel of the page) that the account cannot use.
function applyRoles(root, channelID) {
  return myRights().then(function (rights) {
    (root || document).querySelectorAll('[data-role]').forEach(function (n) {
      if (!hasRole(rights, n.dataset.role)) n.remove();
    });
    if (channelID !== undefined) {
      var held = channelRight(rights, channelID);
      (root || document).querySelectorAll('[data-channel-right]').forEach(function (n) {
        var need = n.dataset.channelRight;
        var ok = held === 'super' || (need === 'AF001' && held === 'AF001') ||
                 (need === 'AF002' && held !== '');
        if (!ok) n.remove();
      });
    }
    return rights;
  });
}

// ---- Unsaved changes: pages with a form marked data-unsaved ask before they are left ----

var unsavedForms = [];
function watchUnsaved(form) {
  form.dataset.dirty = '';
  var mark = function () { form.dataset.dirty = '1'; };
  form.addEventListener('input', mark);
  form.addEventListener('change', mark);
  unsavedForms.push(form);
}
function hasUnsavedChanges() {
  return unsavedForms.some(function (f) { return f.dataset.dirty === '1'; });
}
function clearUnsaved() {
  unsavedForms.forEach(function (f) { f.dataset.dirty = ''; });
}
window.addEventListener('beforeunload', function (e) {
  if (!hasUnsavedChanges()) return undefined;
  e.preventDefault();
  e.returnValue = '';
  return '';
});
// The shell asks the frame before it navigates it (menu, tree, links of the shell).
window.tavroMayLeave = function () {
  if (!hasUnsavedChanges()) return true;
  if (!window.confirm('这一页有还没有保存的修改，离开会丢失它们。确定离开吗？')) return false;
  clearUnsaved();
  return true;
};

// ---- Channels: what a publishing run will meet ----

// The channel tree's rows (ChannelID, ChannelName, ParentID, Order_), once per page.
var channelRowsPromise = null;
function channelRows() {
  if (!channelRowsPromise) {
    channelRowsPromise = fetchXml('/cms/call/XMLChannel.ListXML').then(xmlRecords);
  }
  return channelRowsPromise;
}

// The number of articles filed directly in a channel (null when the list cannot be read).
function channelArticleCount(id) {
  return fetchXml('/cms/call/XMLArticle.List?arrBefore14=' + encodeURIComponent(id) +
                  '&arrAfter14=' + encodeURIComponent(id)).then(function (doc) {
    var records = doc.querySelector('records');
    return records ? parseInt(records.getAttribute('allCount') || '0', 10) : 0;
  }).catch(function () { return null; });
}

// { id, name, children: [rows], descendants: [ids], own: count, below: count of the
// descendants' articles (null when unknown) }.
function channelFacts(id) {
  id = String(id);
  return channelRows().then(function (rows) {
    var byParent = {};
    var name = '';
    rows.forEach(function (r) {
      (byParent[r[2]] = byParent[r[2]] || []).push(r);
      if (r[0] === id) name = r[1];
    });
    var descendants = [];
    (function walk(parent) {
      (byParent[parent] || []).forEach(function (r) { descendants.push(r[0]); walk(r[0]); });
    })(id);
    return Promise.all([channelArticleCount(id)].concat(descendants.map(channelArticleCount)))
      .then(function (counts) {
        var below = 0;
        counts.slice(1).forEach(function (c) { below = below === null || c === null ? null : below + c; });
        return { id: id, name: name, children: byParent[id] || [], descendants: descendants,
                 own: counts[0], below: below };
      });
  });
}

// The question to ask before publishing a whole channel, or '' when there is nothing to say.
function publishChannelQuestion(facts) {
  var name = '「' + facts.name + '」';
  if (facts.children.length) {
    var text = '频道' + name + '有 ' + facts.children.length + ' 个子频道（' +
      facts.children.map(function (r) { return r[1]; }).join('、') + '）。发布整个频道会发布子频道里的文章';
    if (facts.own) text += '；直接放在' + name + '里的 ' + facts.own + ' 篇文章不会被发布';
    if (facts.below === 0) text += '；子频道里还没有文章，发布会报告“提取记录集为空！”';
    return text + '。确定发布吗？';
  }
  if (facts.own === 0) {
    return '频道' + name + '里还没有文章，发布会报告“提取记录集为空！”。确定发布吗？';
  }
  return '';
}

// Forms and buttons marked data-publish-channel ask publishChannelQuestion first (the channel
// is the form's ChannelID field).
document.addEventListener('click', function (e) {
  var button = e.target.closest ? e.target.closest('[data-publish-channel]') : null;
  if (!button || button.dataset.asked === '1') return;
  var form = button.form;
  var id = form && form.ChannelID ? form.ChannelID.value : button.dataset.publishChannel;
  if (!id) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  channelFacts(id).then(function (facts) {
    var question = publishChannelQuestion(facts);
    if (question && !window.confirm(question)) return;
    button.dataset.asked = '1';
    button.click();
    button.dataset.asked = '';
  });
}, true);

// ---- Errors: a message for people first, the source and number under 详细信息 ----

// Texts of the system and the runtime that say little to an editor, with what they mean.
var errorMeanings = [
  [/类型不匹配/, '有一项应该填数字的内容填的不是数字。'],
  [/没有权限！?$/, '你的帐号没有做这件事的权限。'],
  [/没有登入$/, '登入已过期，请重新登入。'],
  [/提取记录集为空！?$/, '没有找到要处理的记录（例如频道里还没有文章）。'],
  [/溢出/, '填写的数字太大了。'],
];

// The human form of an error description: "operation-text" becomes "operation：text", with a
// plain explanation of runtime texts.
function humanError(description) {
  var text = String(description || '');
  var dash = text.indexOf('-');
  var operation = dash > 0 ? text.substring(0, dash) : '';
  var detail = dash > 0 ? text.substring(dash + 1) : text;
  for (var i = 0; i < errorMeanings.length; i++) {
    if (errorMeanings[i][0].test(detail)) {
      detail = errorMeanings[i][1];
      break;
    }
  }
  return (operation ? operation + '：' : '') + (detail || '发生了未知错误。');
}

// Shows an error on this page (above the form), with 返回 that closes it and goes back to the
// form; the buttons a command disabled are enabled again.
function showErrorBox(description, source, number) {
  var old = document.getElementById('errorBox');
  if (old) old.remove();
  var box = document.createElement('div');
  box.id = 'errorBox';
  box.className = 'error-box';
  box.setAttribute('role', 'alert');
  box.innerHTML = '<h1 class="font_error">发生错误</h1><p class="human" id="errorMessage"></p>' +
    '<details class="more"><summary>详细信息</summary><p>描述：<span id="Description"></span></p>' +
    '<p>来源：<span id="Source"></span></p><p class="number" hidden>编号：<span id="Number"></span></p></details>' +
    '<p><button type="button" id="back">返回</button></p>';
  box.querySelector('#errorMessage').textContent = humanError(description);
  box.querySelector('#Description').textContent = description || '';
  box.querySelector('#Source').textContent = source || '';
  if (number) {
    box.querySelector('#Number').textContent = number;
    box.querySelector('.number').hidden = false;
  }
  var progress = document.getElementById('progress');
  var h1 = document.querySelector('body > h1');
  var anchor = progress || (h1 ? h1.nextSibling : document.body.firstChild);
  anchor.parentNode.insertBefore(box, progress ? progress.nextSibling : anchor);
  document.querySelectorAll('form button:disabled, form input[type=submit]:disabled').forEach(function (b) {
    if (!b.dataset.keepDisabled) b.disabled = false;
  });
  box.querySelector('#back').addEventListener('click', function () {
    box.remove();
    var field = document.querySelector('form input:not([type=hidden]), form textarea');
    if (field) field.focus();
  });
  box.scrollIntoView({ block: 'start' });
  return box;
}
