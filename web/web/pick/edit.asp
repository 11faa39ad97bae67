<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>采集规则</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/run.css">
<script src="/cms/common.js"></script>
</head>
<body class="run">
<h1 id="heading">新增采集规则</h1>
<p><a href="/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl">返回采集规则</a></p>
<p class="hint">每个字段用“开始标记”和“结束标记”截取两者之间的内容；勾选“正则”时标记按正则表达式使用，否则按原文匹配（空白可匹配任意空白）。</p>
<form id="ruleForm" class="rule">
  <input type="hidden" name="Action" value="ADD">
  <input type="hidden" name="PickID" value="">
  <div id="groups"></div>
  <div class="buttons">
    <button type="submit" id="saveRule">保存规则</button>
  </div>
  <fieldset id="tester">
    <legend>测试当前规则（不保存，不入库）</legend>
    <p class="hint">测试使用上面正在编辑的内容，依次显示每一步的结果。</p>
    <label class="inline">显示文章数 <input type="number" name="TestNum" value="2" min="1" max="20"></label>
    <button type="button" data-step="1">1. 列表区域</button>
    <button type="button" data-step="2">2. 找到的链接</button>
    <button type="button" data-step="3">3. 标题、内容和图片</button>
  </fieldset>
</form>
<div id="progress" hidden></div>
<script>
(function () {
  // The rule's stored fields, grouped as the rule is used: list page, links, article page.
  var groups = [
    { title: '列表页', fields: [
      { name: 'SiteName', label: '网站名称', required: true },
      { name: 'SiteUrl', label: '网站地址', placeholder: 'http://www.example.com/' },
      { name: 'PickUrl', label: '列表页地址', placeholder: 'http://www.example.com/news/list.html', required: true },
      { name: 'ChannelID', label: '存入频道', kind: 'channel' },
      { name: 'StateAfterPick', label: '采集后', kind: 'state' }] },
    { title: '列表区域', hint: '列表页中包含全部文章链接的那一段。', markers: ['Index'] },
    { title: '文章链接', hint: '列表区域中每一篇文章的地址；前缀和后缀加在截取的地址前后。', markers: ['Item'], fields: [
      { name: 'ItemUrlFront', label: '链接前缀' }, { name: 'ItemUrlBack', label: '链接后缀' }] },
    { title: '文章页：标题、时间', markers: ['Title', 'Time'] },
    { title: '文章页：作者、来源', markers: ['Author', 'Source'] },
    { title: '文章页：内容', markers: ['Content'] },
    { title: '内容替换', hint: '把内容中第一处匹配的文字换成新的文字（可为空）。', fields: [
      { name: 'OldContent', label: '要替换的文字', kind: 'area', flag: true },
      { name: 'NewContent', label: '替换为', kind: 'area' }] },
    { title: '分页', hint: '多页文章的“下一页”链接；留空表示文章只有一页。', markers: ['NextUrl'] },
    { title: '图片', hint: '文章内容中的图片地址在测试第 3 步列出；是否把图片保存到本站，在规则列表中采集时选择（“保存远程图片”）。' }
  ];
  var markerNames = { Index: '列表区域', Item: '链接', Title: '标题', Time: '时间', Author: '作者',
                      Source: '来源', Content: '内容', NextUrl: '下一页链接' };
  var holder = document.getElementById('groups');
  function field(f) {
    var id = f.name;
    var html = '<div class="field"><label for="' + id + '">' + escapeHtml(f.label) + '</label>';
    if (f.kind === 'area') {
      html += '<textarea id="' + id + '" name="' + id + '" rows="2"></textarea>';
    } else if (f.kind === 'channel') {
      html += '<select id="' + id + '" name="' + id + '"></select>';
    } else if (f.kind === 'state') {
      html += '<select id="' + id + '" name="' + id + '"><option value="0">只存入数据库</option>' +
        '<option value="1">生成文章页</option><option value="2">生成并发布</option></select>';
    } else {
      html += '<input type="text" id="' + id + '" name="' + id + '"' +
        (f.placeholder ? ' placeholder="' + escapeHtml(f.placeholder) + '"' : '') +
        (f.required ? ' required' : '') + '>';
    }
    if (f.flag) {
      html += '<label class="flag"><input type="checkbox" data-flag="' + id + 'IsRegExp"> 正则</label>';
    }
    return html + '</div>';
  }
  groups.forEach(function (g) {
    var html = '<fieldset><legend>' + escapeHtml(g.title) + '</legend>';
    if (g.hint) html += '<p class="hint">' + escapeHtml(g.hint) + '</p>';
    (g.markers || []).forEach(function (m) {
      ['Start', 'End'].forEach(function (part) {
        html += field({ name: m + part, label: markerNames[m] + (part === 'Start' ? '开始标记' : '结束标记'),
                        kind: 'area', flag: true });
      });
    });
    (g.fields || []).forEach(function (f) { html += field(f); });
    holder.insertAdjacentHTML('beforeend', html + '</fieldset>');
  });
  var form = document.getElementById('ruleForm');

  // The fields as the commands read them: every flag "True" or "False".
  function ruleFields() {
    var fields = new FormData(form);
    form.querySelectorAll('input[data-flag]').forEach(function (box) {
      fields.set(box.dataset.flag, box.checked ? 'True' : 'False');
    });
    return fields;
  }

  var channels = fetchXml('/cms/call/XMLChannel.ListXML').then(function (doc) {
    var select = document.getElementById('ChannelID');
    xmlRecords(doc).forEach(function (r) {
      var option = document.createElement('option');
      option.value = r[0];
      option.textContent = r[1] + '（' + r[0] + '）';
      select.appendChild(option);
    });
  }).catch(function (err) { addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>'); });

  var q = queryFields();
  var pickId = parseInt(q.PickID || '0', 10) || 0;
  if (pickId) {
    document.getElementById('heading').textContent = '修改采集规则';
    form.Action.value = 'UPDATE';
    form.PickID.value = String(pickId);
    Promise.all([fetchXml('/cms/call/XMLPick.Rule?PickID=' + pickId), channels]).then(function (r) {
      var rule = r[0].documentElement;
      Array.prototype.forEach.call(rule.children, function (node) {
        var box = form.querySelector('input[data-flag="' + node.tagName + '"]');
        if (box) { box.checked = node.textContent === 'True'; return; }
        var input = form.elements[node.tagName];
        if (input && input.type !== 'hidden') input.value = node.textContent;
      });
    }).catch(function (err) { addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>'); });
  }

  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var fields = ruleFields();
    fields.delete('TestNum');
    runCommand('/cms/call/ActionPick.SavaConfig', fields);
  });

  // A test step shows the answer's progress lines, and its text when it wrote no line.
  form.querySelectorAll('button[data-step]').forEach(function (button) {
    button.addEventListener('click', function () {
      var view = progressView();
      view.innerHTML = '<div class="info"><strong>测试第 ' + button.dataset.step + ' 步</strong></div>';
      var answer = document.getElementById('answer');
      if (answer) answer.innerHTML = '';
      var testNum = form.TestNum.value || '1';
      runCommand('/cms/call/ActionPick.PickTest?Step=' + button.dataset.step + '&TestNum=' +
                 encodeURIComponent(testNum), ruleFields()).then(function () {
        var rest = document.getElementById('answer');
        var text = rest ? rest.textContent.trim() : '';
        if (text) addInfo('<span class="font_error">' + escapeHtml(text) + '</span>');
        if (view.querySelectorAll('.info').length === 1 && !text) addInfo('（没有结果）');
        view.dataset.step = button.dataset.step;
      });
    });
  });
})();
</script>
</body>
</html>
