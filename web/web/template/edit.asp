<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>编辑模板</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/site-setup.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1 id="title">新建模板</h1>
<p class="trail"><a href="/cms/xml/template/list.asp">模板</a> › <span id="trailName">新建</span></p>
<form id="templateForm">
  <input type="hidden" name="IsNew" id="IsNew" value="1">
  <table class="form">
    <tr><th><label for="FileName">文件名</label></th>
      <td>/templates/<input type="text" id="FileName" name="FileName" required placeholder="channel.html"></td></tr>
    <tr><th><label for="Kind">模板类型</label></th>
      <td><select id="Kind" name="Kind">
        <option value="index">站点首页模板</option>
        <option value="channel" selected>频道首页模板</option>
        <option value="detail">文章页模板</option>
        <option value="additive">附加页模板</option>
      </select></td></tr>
  </table>
  <div class="editor">
    <pre class="gutter" id="gutter" aria-hidden="true">1</pre>
    <textarea id="Content" name="Content" spellcheck="false" wrap="off" aria-label="模板内容"></textarea>
  </div>
  <p><span class="cursor" id="cursor">第 1 行，第 1 列</span> <span class="hint">以站点代码页 <span id="codePage">GB2312</span> 保存</span></p>
  <ul class="findings" id="findings" hidden></ul>
  <button type="submit" id="save">保存</button>
  <label class="inline" id="ignoreLabel" hidden><input type="checkbox" name="IgnoreCheck" id="IgnoreCheck" value="1"> 忽略检查结果，仍然保存</label>
</form>
<div id="progress" hidden></div>

<h2>预览</h2>
<form id="previewForm">
  <label class="inline">用这个频道的内容 <select id="PreviewChannel"><option value="">（站点首页）</option></select></label>
  <button type="submit" id="preview">预览</button>
  <span class="hint">用当前编辑框里的文字和网站的真实内容生成页面，不写任何文件。</span>
</form>
<p id="previewError" class="font_error" hidden></p>
<iframe class="preview" id="previewFrame" sandbox="" title="预览" hidden></iframe>

<script>
(function () {
  var fields = queryFields();
  var form = document.getElementById('templateForm');
  var content = document.getElementById('Content');
  var gutter = document.getElementById('gutter');
  var name = document.getElementById('FileName');

  function lines() {
    var count = content.value.split('\n').length;
    var text = [];
    for (var i = 1; i <= count; i++) text.push(i);
    gutter.textContent = text.join('\n');
    gutter.scrollTop = content.scrollTop;
  }
  function cursor() {
    var before = content.value.substring(0, content.selectionStart).split('\n');
    document.getElementById('cursor').textContent =
      '第 ' + before.length + ' 行，第 ' + (before[before.length - 1].length + 1) + ' 列';
  }
  content.addEventListener('input', function () { lines(); cursor(); });
  content.addEventListener('scroll', function () { gutter.scrollTop = content.scrollTop; });
  ['keyup', 'click', 'focus'].forEach(function (e) { content.addEventListener(e, cursor); });
  // Tab writes a tab instead of leaving the editor.
  content.addEventListener('keydown', function (e) {
    if (e.key !== 'Tab' || e.shiftKey) return;
    e.preventDefault();
    var s = content.selectionStart;
    content.setRangeText('\t', s, content.selectionEnd, 'end');
    lines();
  });

  // Moves the cursor to a line and column (from 1) of the text.
  window.goTo = function (line, column) {
    var all = content.value.split('\n');
    var at = 0;
    for (var i = 0; i < line - 1 && i < all.length; i++) at += all[i].length + 1;
    at += Math.max(0, column - 1);
    content.focus();
    content.setSelectionRange(at, at);
    var lineHeight = parseFloat(getComputedStyle(content).lineHeight) || 20;
    content.scrollTop = Math.max(0, (line - 5) * lineHeight);
    cursor();
  };

  function editing(fileName) {
    name.value = fileName;
    name.readOnly = true;
    document.getElementById('IsNew').value = '0';
    document.getElementById('title').textContent = '编辑模板：' + fileName;
    document.getElementById('trailName').textContent = fileName;
    document.title = '编辑模板：' + fileName;
  }

  if (fields.FileName) {
    fetchXml('/cms/call/ActionTemplate.View?FileName=' + encodeURIComponent(fields.FileName))
      .then(function (doc) {
        editing(xmlText(doc, 'FileName'));
        content.value = xmlText(doc, 'Content');
        document.getElementById('codePage').textContent = xmlText(doc, 'CodePage');
        if (/detail|article/i.test(fields.FileName)) document.getElementById('Kind').value = 'detail';
        else if (/^index/i.test(fields.FileName)) document.getElementById('Kind').value = 'index';
        lines();
        content.dataset.loaded = '1';
      }).catch(function (err) { addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>'); });
  } else {
    content.value = '<html>\n<head>\n<meta charset="gb2312">\n<title><!--tavro:ChannelField FieldName=\'ChannelName\'/--></title>\n</head>\n<body>\n\n</body>\n</html>\n';
    lines();
    content.dataset.loaded = '1';
  }

  // The check's findings (lines of the answer "行:列 说明") become links to their place.
  function showFindings() {
    var list = document.getElementById('findings');
    list.innerHTML = '';
    var found = document.querySelectorAll('#progress .finding');
    found.forEach(function (f) {
      var li = document.createElement('li');
      var a = document.createElement('a');
      a.href = '#';
      a.textContent = '第 ' + f.dataset.line + ' 行第 ' + f.dataset.column + ' 列：' + f.dataset.message;
      a.addEventListener('click', function (e) {
        e.preventDefault();
        goTo(parseInt(f.dataset.line, 10), parseInt(f.dataset.column, 10));
      });
      li.appendChild(a);
      list.appendChild(li);
    });
    list.hidden = !found.length;
    document.getElementById('ignoreLabel').hidden = !found.length;
  }

  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var progress = document.getElementById('progress');
    progress.innerHTML = '';
    var data = new FormData(form);
    runCommand('/cms/call/ActionTemplate.Save', data).then(function () {
      showFindings();
      if (document.getElementById('saved')) {
        editing(name.value.trim());
        document.getElementById('IgnoreCheck').checked = false;
      }
    });
  });

  // Channels for the preview.
  fetchXml('/cms/call/XMLChannel.ListXML').then(function (doc) {
    var select = document.getElementById('PreviewChannel');
    xmlRecords(doc).forEach(function (r) {
      var o = document.createElement('option');
      o.value = r[0];
      o.textContent = r[1] + '（' + r[0] + '）';
      select.appendChild(o);
    });
    if (document.getElementById('Kind').value === 'channel' && select.options.length > 1) {
      select.selectedIndex = 1;
    }
  }).catch(function () { /* no channels: the home page only */ });

  document.getElementById('previewForm').addEventListener('submit', function (e) {
    e.preventDefault();
    var channel = document.getElementById('PreviewChannel').value;
    var body = new URLSearchParams();
    body.append('_charset_', 'UTF-8');
    body.append('Content', content.value);
    body.append('Kind', channel ? 'channel' : 'index');
    body.append('ChannelID', channel || '0');
    var frame = document.getElementById('previewFrame');
    var error = document.getElementById('previewError');
    fetch('/cms/call/ActionTemplate.Preview', {
      method: 'POST', body: body, credentials: 'same-origin', headers: commandHeaders()
    }).then(function (r) {
      return r.arrayBuffer().then(function (buffer) {
        var text = responseDecoder(r).decode(buffer);
        var infoScript = /<script[^>]*>\s*addInfo\('((?:[^'\\]|\\.)*)'\);?\s*<\/script>/gi;
        var page = text.replace(infoScript, '');
        if (!r.ok || !page.trim()) {
          var lines = [];
          text.replace(infoScript, function (m, line) {
            lines.push(line.replace(/\\(.)/g, '$1'));
            return '';
          });
          // Parsed as an inert document: only its text is shown.
          var said = new DOMParser().parseFromString(lines.join(' ') || text, 'text/html');
          error.textContent = '预览失败：' + said.body.textContent.trim();
          error.hidden = false;
          frame.hidden = true;
          return;
        }
        error.hidden = true;
        frame.hidden = false;
        frame.srcdoc = page;
      });
    });
  });
})();
</script>
</body>
</html>
