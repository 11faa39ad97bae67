<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>列表条件</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/site-setup.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1 id="title">新增条件</h1>
<p class="trail"><a href="/cms/xml/other/condition/list.asp">列表条件</a> › <span id="trailName">新增</span></p>
<div id="progress" hidden></div>
<form id="conditionForm" method="post" action="/cms/call/ActionCondition.Insert">
  <input type="hidden" name="CMasterID" id="CMasterID" value="0">
  <input type="hidden" name="CMasterChannelID" id="CMasterChannelID" value="0">
  <table class="form">
    <tr><th><label for="CMasterName">名称</label></th><td><input type="text" id="CMasterName" name="CMasterName" required></td></tr>
    <tr><th><label for="CMasterDescription">说明</label></th><td><input type="text" id="CMasterDescription" name="CMasterDescription" class="wide"></td></tr>
  </table>
  <h2>文章字段</h2>
  <p class="hint">只有填写了的条件会保存；每个条件用“并且/或者”接在前面的条件后面。</p>
  <div class="table-wrap">
  <table class="terms" id="standardTerms">
    <tr class="head"><th>连接</th><th>字段</th><th>条件</th></tr>
  </table>
  </div>
  <h2>自定义字段</h2>
  <input type="hidden" name="rsArrIndexCount" id="rsArrIndexCount" value="0">
  <p class="hint" id="noCustom">本站还没有自定义字段。</p>
  <div class="table-wrap">
  <table class="terms" id="customTerms">
    <tr class="head"><th>连接</th><th>字段</th><th>条件</th></tr>
  </table>
  </div>
  <button type="submit" id="save">保存</button>
</form>

<script>
(function () {
  // The twelve standard terms the condition command reads (originField*1 to 12): the Article
  // column and the term kind (1 text, 2 dates, 3 numbers, 4 long text, 5 empty or not).
  var STANDARD = [
    ['Title', 1, '标题'], ['Author', 1, '作者'], ['Source', 1, '来源'], ['Keywords', 1, '关键字'],
    ['Summary', 4, '摘要'], ['Content', 4, '内容'], ['AddTime', 2, '添加时间'],
    ['PublicTime', 2, '发布时间'], ['Clicks', 3, '点击数'], ['ChannelID', 3, '频道编号'],
    ['ImagePath', 5, '标题图片'], ['IsCommend', 3, '推荐']
  ];
  // Custom field types to term kinds, as the command maps them.
  function kindOfType(type) {
    type = parseInt(type, 10);
    if (type === 1 || type === 9) return 1;
    if (type === 2 || type === 3) return 5;
    if (type >= 4 && type <= 7) return 4;
    if (type === 8) return 2;
    if (type === 10) return 3;
    return 0;
  }

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text) e.textContent = text;
    return e;
  }
  function option(select, value, text) {
    var o = el('option', { value: value }, text);
    select.appendChild(o);
    return o;
  }

  // One row: prefix "origin" or "Custom", number n, the field name, the kind and the label.
  function addRow(table, prefix, n, fieldName, typeValue, kind, label) {
    var p = prefix === 'origin' ? 'origin' : 'Custom';
    var tr = el('tr', { 'data-field': fieldName, 'data-kind': String(kind) });
    var join = el('select', { name: p + 'SQLType' + n, 'aria-label': label + '：连接' });
    option(join, 'and', '并且');
    option(join, 'or', '或者');
    tr.appendChild(el('td')).appendChild(join);
    var name = el('td', {}, label);
    name.appendChild(el('input', { type: 'hidden', name: p + 'FieldName' + n, value: fieldName }));
    name.appendChild(el('input', { type: 'hidden', name: p + 'FieldType' + n, value: String(typeValue) }));
    tr.appendChild(name);
    var td = el('td');
    var before = el('input', { type: 'hidden', name: p + 'BeforeValue' + n, value: '' });
    var after = el('input', { type: 'hidden', name: p + 'AfterValue' + n, value: '' });
    if (kind === 1 || kind === 4) {
      td.appendChild(document.createTextNode('包含 '));
      after = el('input', { type: 'text', name: p + 'AfterValue' + n, 'aria-label': label + '包含' });
      td.appendChild(before);
      td.appendChild(after);
    } else if (kind === 2) {
      td.appendChild(document.createTextNode('从 '));
      before = el('input', { type: 'date', name: p + 'BeforeValue' + n, 'aria-label': label + '从' });
      td.appendChild(before);
      td.appendChild(document.createTextNode(' 到 '));
      after = el('input', { type: 'date', name: p + 'AfterValue' + n, 'aria-label': label + '到' });
      td.appendChild(after);
    } else if (kind === 3 && fieldName === 'IsCommend') {
      before.value = '=';
      var yes = el('select', { name: p + 'AfterValue' + n, 'aria-label': label });
      option(yes, '', '不限');
      option(yes, '1', '是');
      option(yes, '0', '否');
      after = yes;
      td.appendChild(before);
      td.appendChild(yes);
    } else if (kind === 3) {
      var mode = el('select', { 'aria-label': label + '：比较', class: 'mode' });
      option(mode, 'range', '范围');
      option(mode, 'equal', '等于');
      before = el('input', { type: 'number', name: p + 'BeforeValue' + n, 'aria-label': label + '从' });
      after = el('input', { type: 'number', name: p + 'AfterValue' + n, 'aria-label': label + '到' });
      var equal = el('input', { type: 'hidden', value: '=' });
      var sep = el('span', {}, ' 到 ');
      mode.addEventListener('change', function () {
        var eq = mode.value === 'equal';
        before.hidden = eq;
        sep.textContent = eq ? ' ' : ' 到 ';
        // "=" in the lower bound asks for the value itself.
        if (eq) { before.removeAttribute('name'); equal.name = p + 'BeforeValue' + n; }
        else { before.name = p + 'BeforeValue' + n; equal.removeAttribute('name'); }
      });
      td.appendChild(mode);
      td.appendChild(document.createTextNode(' '));
      td.appendChild(before);
      td.appendChild(equal);
      td.appendChild(sep);
      td.appendChild(after);
      tr.mode = mode;
    } else if (kind === 5) {
      var has = el('select', { name: p + 'AfterValue' + n, 'aria-label': label });
      option(has, '', '不限');
      option(has, '1', '有');
      option(has, '0', '没有');
      after = has;
      td.appendChild(before);
      td.appendChild(has);
    }
    tr.appendChild(td);
    tr.fill = function (term) {
      join.value = /^or$/i.test(term.SQLType) ? 'or' : 'and';
      if (tr.mode && term.BeforeValue === '=') {
        tr.mode.value = 'equal';
        tr.mode.dispatchEvent(new Event('change'));
      } else if (before.type !== 'hidden') {
        before.value = /^\d{4}-\d{1,2}-\d{1,2}/.test(term.BeforeValue) ? isoDate(term.BeforeValue) : term.BeforeValue;
      }
      after.value = kind === 2 && term.AfterValue ? isoDate(term.AfterValue) : term.AfterValue;
    };
    table.appendChild(tr);
    return tr;
  }
  function isoDate(text) {
    var m = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(text.trim());
    if (!m) return text;
    return m[1] + '-' + ('0' + m[2]).slice(-2) + '-' + ('0' + m[3]).slice(-2);
  }

  var standardRows = {};
  STANDARD.forEach(function (s, i) {
    standardRows[s[0].toLowerCase()] = addRow(document.getElementById('standardTerms'), 'origin',
                                              i + 1, s[0], s[1], s[1], s[2]);
  });

  var fields = queryFields();
  var id = parseInt(fields.CMasterID || '0', 10) || 0;
  var form = document.getElementById('conditionForm');
  fetchXml('/cms/call/XMLCondition.ConditionView?CMasterID=' + id).then(function (doc) {
    var customRows = {};
    var n = 0;
    doc.querySelectorAll('CustomFields > Field').forEach(function (f) {
      var name = f.querySelector('FieldName').textContent;
      var type = f.querySelector('FieldType').textContent;
      var kind = kindOfType(type);
      if (!kind) return;
      var view = f.querySelector('FieldViewName').textContent;
      n += 1;
      customRows[name.toLowerCase() + '|' + kind] =
        addRow(document.getElementById('customTerms'), 'Custom', n, name, type, kind,
               view && view !== name ? view + '（' + name + '）' : name);
    });
    document.getElementById('rsArrIndexCount').value = n;
    document.getElementById('noCustom').hidden = n > 0;
    if (!id) return;
    document.getElementById('CMasterID').value = id;
    document.getElementById('CMasterName').value = xmlText(doc, 'Condition > CMasterName');
    document.getElementById('CMasterDescription').value = xmlText(doc, 'Condition > CMasterDescription');
    document.getElementById('title').textContent = '修改条件：' + xmlText(doc, 'Condition > CMasterName');
    document.getElementById('trailName').textContent = xmlText(doc, 'Condition > CMasterName');
    form.action = '/cms/call/ActionCondition.Update';
    doc.querySelectorAll('Terms > Term').forEach(function (t) {
      var term = {};
      Array.prototype.forEach.call(t.children, function (c) { term[c.tagName] = c.textContent; });
      var row = term.Source === '1'
        ? customRows[term.FieldName.toLowerCase() + '|' + term.FieldType]
        : standardRows[term.FieldName.toLowerCase()];
      if (row) row.fill(term);
    });
  }).catch(function (err) {
    addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>');
  });

  form.addEventListener('submit', function (e) {
    e.preventDefault();
    runCommand(form.getAttribute('action'), new FormData(form));
  });
})();
</script>
</body>
</html>
