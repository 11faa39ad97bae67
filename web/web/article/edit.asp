<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>编辑文章</title>
<link rel="stylesheet" href="/cms/vendor/quill/quill.snow.css">
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
<!-- The visual editor (npm package quill, installed by scripts/setup); without it the pages are
     edited as source in their text areas. -->
<script src="/cms/vendor/quill/quill.js"></script>
</head>
<body class="editor">
<p class="trail" id="trail"></p>
<h1 id="heading">新增文章</h1>
<p id="childrenNote" class="note" hidden></p>
<p id="releasedNote" class="note" hidden>这篇文章已经发布，发布后的文章不能修改：请先在文章列表里取消发布。</p>
<div id="progress" hidden></div>
<form id="articleForm" method="post" action="/cms/call/ActionArticle.Insert" data-command>
  <input type="hidden" name="ChannelID" id="ChannelID">
  <input type="hidden" name="ArticleID" id="ArticleID" disabled>
  <input type="hidden" name="comeUrl" id="comeUrl" disabled>
  <input type="hidden" name="UploadPath" id="UploadPath">
  <input type="hidden" name="count" id="count" value="1">
  <table class="form">
    <tr><th><label for="Title">标题</label></th><td><input type="text" id="Title" name="Title" required class="wide"></td></tr>
    <tr data-field="Author"><th><label for="Author">作者</label></th><td><input type="text" id="Author" name="Author"></td></tr>
    <tr data-field="Source"><th><label for="Source">来源</label></th><td><input type="text" id="Source" name="Source"></td></tr>
    <tr data-field="SourcePath"><th><label for="SourcePath">来源地址</label></th><td><input type="text" id="SourcePath" name="SourcePath" class="wide"></td></tr>
    <tr data-field="Keywords"><th><label for="Keywords">关键字</label></th><td><input type="text" id="Keywords" name="Keywords" class="wide"></td></tr>
    <tr data-field="Summary"><th><label for="Summary">摘要</label></th><td><textarea id="Summary" name="Summary" rows="3" class="wide"></textarea></td></tr>
    <tr data-field="ImagePath"><th><label for="ImagePath">标题图片</label></th><td><input type="text" id="ImagePath" name="ImagePath" class="wide"></td></tr>
    <tr><th>属性</th><td>
      <label data-field="IsIndexShow" class="inline"><input type="checkbox" id="IsIndexShow" name="IsIndexShow" value="1" checked> 在首页显示</label>
      <label data-field="IsTop" class="inline"><input type="checkbox" id="IsTop" name="IsTop" value="1"> 置顶</label>
      <label data-field="IsCommend" class="inline"><input type="checkbox" id="IsCommend" name="IsCommend" value="1"> 推荐</label>
      <label class="inline"><input type="checkbox" name="IsSaveImg" value="1"> 保存远程图片</label>
    </td></tr>
    <tr><th><label for="CorrelationIDs">相关文章</label></th><td><input type="text" id="CorrelationIDs" name="CorrelationIDs" placeholder="文章编号，用逗号分隔"></td></tr>
    <tbody id="customFields"></tbody>
  </table>
  <h2>正文 <small>（每一页单独填写，发布时按页生成）</small></h2>
  <p class="editor-bar"><button type="button" id="sourceView" aria-pressed="false" hidden>源代码</button>
    <a id="preview" class="button" target="_blank" rel="noopener" hidden>预览</a>
    <span id="previewNote" class="hint" hidden>预览显示最近一次保存的内容。</span></p>
  <p id="noEditor" class="note" hidden>可视化编辑器没有安装（在服务器上运行 scripts/setup 安装），正文在下面的文本框里按 HTML 源代码编辑。</p>
  <div id="pages"></div>
  <p><button type="button" id="addPage">增加一页</button> <button type="button" id="removePage">删除最后一页</button></p>
  <p class="actions"><button type="submit" id="save">保存</button>
    <button type="button" id="back">返回列表</button></p>
</form>
<h2>上传文件</h2>
<form id="uploadForm" method="post" enctype="multipart/form-data" target="uploadFrame" accept-charset="UTF-8">
  <input type="hidden" name="_charset_">
  <input type="file" name="file1" id="file1">
  <select id="uploadType"><option value="img">图片</option><option value="file">文件</option>
    <option value="flash">动画</option><option value="media">媒体</option></select>
  <label class="inline"><input type="checkbox" name="simg" value="true" id="simg"> 生成缩略图<span id="thumbWidth"></span></label>
  <input type="hidden" name="Swidth" id="Swidth">
  <input type="hidden" name="ReName" value="true">
  <button type="submit" id="upload">上传</button>
  <span id="uploaded"></span>
</form>
<!-- The upload answer ends with history.back(): the frame starts on a page of its own so that
     going back stays inside it. -->
<iframe name="uploadFrame" id="uploadFrame" title="上传" src="/cms/other/blank.asp" hidden></iframe>
<script>
(function () {
  var SPLIT = '<!--Tavro:Split /-->';
  var fields = queryFields();
  var form = document.getElementById('articleForm');
  var pages = document.getElementById('pages');
  var channelID = fields.ChannelID || '';

  // Each page is a text area holding its HTML source, which is what the form sends. With the
  // visual editor a Quill editor shows it; the text area takes the editor's HTML only after an
  // edit there, so a page that is only looked at (or typed as source) is sent byte for byte.
  var Quill = window.Quill || null;
  var sourceMode = !Quill;
  var articleID = '';
  if (!Quill) document.getElementById('noEditor').hidden = false;
  else document.getElementById('sourceView').hidden = false;

  // The editor's HTML without its own markup: list items' UI spans, bullet lists as <ul>.
  function editorHtml(quill) {
    var root = quill.root.cloneNode(true);
    root.querySelectorAll('span.ql-ui').forEach(function (n) { n.remove(); });
    root.querySelectorAll('ol').forEach(function (ol) {
      var items = Array.prototype.slice.call(ol.children);
      var bullet = items.length && items.every(function (li) { return li.getAttribute('data-list') === 'bullet'; });
      items.forEach(function (li) { li.removeAttribute('data-list'); });
      if (!bullet) return;
      var ul = document.createElement('ul');
      while (ol.firstChild) ul.appendChild(ol.firstChild);
      ol.replaceWith(ul);
    });
    var html = root.innerHTML;
    return html === '<p><br></p>' ? '' : html;
  }
  function loadEditor(box) {
    box.quill.setContents([], 'silent');
    box.quill.clipboard.dangerouslyPasteHTML(0, box.textarea.value, 'silent');
    box.quill.history.clear();
    box.loaded = box.textarea.value;
    box.range = null;
  }
  function showMode() {
    Array.prototype.forEach.call(pages.children, function (box) {
      if (!box.quill) return;
      if (!sourceMode && box.loaded !== box.textarea.value) loadEditor(box);
      box.visual.hidden = sourceMode;
      box.textarea.hidden = !sourceMode;
    });
    var button = document.getElementById('sourceView');
    button.setAttribute('aria-pressed', sourceMode ? 'true' : 'false');
    button.textContent = sourceMode ? '可视化编辑' : '源代码';
  }
  document.getElementById('sourceView').addEventListener('click', function () {
    sourceMode = !sourceMode;
    showMode();
  });

  function addPage(text) {
    var n = pages.children.length + 1;
    var box = document.createElement('div');
    box.className = 'page';
    box.innerHTML = '<label for="Content' + n + '">第 ' + n + ' 页</label>' +
      '<textarea id="Content' + n + '" name="Content' + n + '" rows="10" class="wide"></textarea>';
    box.textarea = box.querySelector('textarea');
    box.textarea.value = text || '';
    box.page = n;
    pages.appendChild(box);
    if (Quill) {
      box.visual = document.createElement('div');
      box.visual.className = 'visual';
      box.visual.innerHTML = '<div class="quill" id="Visual' + n + '"></div>';
      box.appendChild(box.visual);
      box.quill = new Quill(box.visual.firstChild, {
        theme: 'snow',
        modules: {
          toolbar: {
            container: [[{ header: [2, 3, false] }], ['bold', 'italic', 'underline', 'link'],
                        [{ list: 'ordered' }, { list: 'bullet' }], ['image'], ['clean']],
            // The picture button goes to the upload form; the picture comes in at the cursor.
            handlers: { image: function () { editing = box; chooseUpload(); } },
          },
        },
      });
      box.quill.on('selection-change', function (range) {
        if (range) { box.range = range; editing = box; }
      });
      box.quill.on('text-change', function (delta, old, source) {
        if (source !== 'user') return;
        box.textarea.value = box.loaded = editorHtml(box.quill);
        form.dataset.dirty = '1';
      });
      loadEditor(box);
    }
    box.textarea.addEventListener('focus', function () { editing = box; });
    showPreviewLinks();
    showMode();
    document.getElementById('count').value = pages.children.length;
  }
  document.getElementById('addPage').addEventListener('click', function () { addPage(''); });
  document.getElementById('removePage').addEventListener('click', function () {
    if (pages.children.length > 1) pages.removeChild(pages.lastChild);
    document.getElementById('count').value = pages.children.length;
  });

  // The list the editor came from (with its filter), else the channel's list.
  var back = fields.back && /^\/cms\/xml\/article\/list\.asp\?/i.test(fields.back) ? fields.back : '';
  function listUrl(id) {
    return back || '/cms/xml/article/list.asp?arrBefore14=' + id + '&arrAfter14=' + id +
           '&xslPath=/cms/xsl/article/list.xsl';
  }

  // Enter in a one-line field never submits the article.
  form.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter') return;
    var t = e.target;
    if (t.tagName === 'INPUT' && !/^(submit|button|checkbox|radio)$/i.test(t.type)) e.preventDefault();
  });
  watchUnsaved(form);

  // The page being edited (its box) and its cursor: an uploaded picture goes in there.
  var editing = null;
  function chooseUpload() {
    document.getElementById('uploadType').value = 'img';
    var upload = document.getElementById('uploadForm');
    upload.scrollIntoView({ block: 'center' });
    document.getElementById('file1').focus();
  }

  // Preview of the saved article, page by page, in a window of its own (the answer is sandboxed).
  function showPreviewLinks() {
    if (!articleID) return;
    var base = '/cms/call/XMLArticle.Preview?ArticleID=' + encodeURIComponent(articleID);
    var link = document.getElementById('preview');
    link.href = base;
    link.hidden = false;
    document.getElementById('previewNote').hidden = false;
    Array.prototype.forEach.call(pages.children, function (box) {
      if (box.querySelector('a.page-preview')) return;
      var a = document.createElement('a');
      a.className = 'page-preview';
      a.target = '_blank';
      a.rel = 'noopener';
      a.href = base + '&Page=' + box.page;
      a.textContent = '预览这一页';
      box.querySelector('label').after(a);
    });
  }

  // The thumbnail is made at the width of the settings (系统设置: 缩略图宽度).
  myRights().then(function (rights) {
    var width = parseInt(rights.breviaryWidth, 10);
    if (width > 0) {
      document.getElementById('Swidth').value = String(width);
      document.getElementById('thumbWidth').textContent = '（宽 ' + width + ' 像素）';
    }
  }).catch(function () { /* the session ended */ });

  function customInput(row) {
    // FieldID, FieldName, FieldType, Attribute, FieldViewName, value
    var name = escapeHtml(row[1]);
    var value = row[5] || '';
    var options = (row[3] || '').split(/[|,]/).filter(function (o) { return o !== ''; });
    var html;
    switch (row[2]) {
      case '4':
        html = '<select name="' + name + '">' + options.map(function (o) {
          return '<option' + (o === value ? ' selected' : '') + '>' + escapeHtml(o) + '</option>';
        }).join('') + '</select>';
        break;
      case '5':
      case '6':
        var type = row[2] === '5' ? 'radio' : 'checkbox';
        var chosen = value.split(',');
        html = options.map(function (o) {
          return '<label class="inline"><input type="' + type + '" name="' + name + '" value="' +
            escapeHtml(o) + '"' + (chosen.indexOf(o) >= 0 ? ' checked' : '') + '> ' +
            escapeHtml(o) + '</label>';
        }).join(' ');
        break;
      case '7':
        html = '<textarea name="' + name + '" rows="4" class="wide">' + escapeHtml(value) + '</textarea>';
        break;
      default:
        html = '<input type="text" name="' + name + '" value="' + escapeHtml(value) + '" class="wide">';
    }
    return '<tr class="custom"><th>' + escapeHtml(row[4]) + '</th><td>' + html + '</td></tr>';
  }

  var query = fields.ArticleID ? 'ArticleID=' + encodeURIComponent(fields.ArticleID)
                               : 'ChannelID=' + encodeURIComponent(channelID);
  fetchXml('/cms/call/XMLArticle.Update?' + query).then(function (doc) {
    channelID = xmlText(doc, 'Channel > ChannelID');
    channelFacts(channelID).then(function (facts) {
      if (!facts.children.length) return;
      var note = document.getElementById('childrenNote');
      note.textContent = '频道「' + facts.name + '」有子频道（' +
        facts.children.map(function (r) { return r[1]; }).join('、') +
        '）：发布整个频道时只发布子频道里的文章，直接放在这个频道里的文章不会随频道发布。请考虑把文章加到子频道里。';
      note.hidden = false;
    }).catch(function () { /* no tree: nothing to say */ });
    document.getElementById('ChannelID').value = channelID;
    document.getElementById('trail').textContent = '频道：' + xmlText(doc, 'Channel > ChannelName');
    xmlText(doc, 'Channel > HideFields').split(',').forEach(function (name) {
      document.querySelectorAll('[data-field="' + name.trim() + '"]').forEach(function (n) {
        n.hidden = true;
      });
    });
    var custom = xmlRecords(doc).map(customInput).join('');
    document.getElementById('customFields').innerHTML = custom;
    var article = doc.querySelector('Article');
    if (!article) {
      var image = xmlText(doc, 'Channel > ImagePath');
      if (image && image.slice(-1) !== '/') image += '/';
      var stamp = new Date().toISOString().replace(/\D/g, '').slice(0, 14);
      document.getElementById('UploadPath').value = image + stamp + Math.floor(Math.random() * 1000);
      addPage('');
      return;
    }
    document.getElementById('heading').textContent = '修改文章';
    form.setAttribute('action', '/cms/call/ActionArticle.Update');
    ['ArticleID', 'comeUrl'].forEach(function (id) { document.getElementById(id).disabled = false; });
    document.getElementById('ArticleID').value = xmlText(article, 'ArticleID');
    document.getElementById('comeUrl').value = listUrl(channelID);
    ['Title', 'Author', 'Source', 'SourcePath', 'Keywords', 'Summary', 'ImagePath', 'UploadPath',
     'CorrelationIDs'].forEach(function (name) {
      document.getElementById(name).value = xmlText(article, name);
    });
    ['IsIndexShow', 'IsTop', 'IsCommend'].forEach(function (name) {
      document.getElementById(name).checked = xmlText(article, name) === '1';
    });
    articleID = xmlText(article, 'ArticleID');
    xmlText(article, 'Content').split(SPLIT).forEach(addPage);
    if (xmlText(article, 'IsRelease') === '1') {
      document.getElementById('releasedNote').hidden = false;
      document.getElementById('save').disabled = true;
      document.getElementById('save').dataset.keepDisabled = '1';
    }
  }).catch(function (err) {
    addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>');
  });

  // Uploads go into the article's upload folder; the answer calls UploadSaved with the address.
  document.getElementById('uploadForm').addEventListener('submit', function (e) {
    e.target.action = '/cms/call/UpFile.Action?_charset_=UTF-8&ImgPath=' +
      encodeURIComponent(document.getElementById('UploadPath').value) + '&type=' +
      document.getElementById('uploadType').value;
  });
  window.UploadSaved = function (address) {
    var isImage = /\.(gif|jpe?g|png|bmp|webp)$/i.test(address);
    var html = isImage ? '<img src="' + escapeHtml(address) + '">'
                       : '<a href="' + escapeHtml(address) + '">' + escapeHtml(address) + '</a>';
    var box = editing && editing.isConnected ? editing : pages.lastChild;
    if (!sourceMode && box.quill) {
      var quill = box.quill;
      var index = box.range ? box.range.index + box.range.length : quill.getLength() - 1;
      if (isImage) quill.insertEmbed(index, 'image', address, 'user');
      else quill.insertText(index, address, 'link', address, 'user');
      var next = index + (isImage ? 1 : address.length);
      quill.setSelection(next, 0, 'silent');
      box.range = { index: next, length: 0 };
    } else {
      insertSource(box.textarea, box === editing, html);
    }
    form.dataset.dirty = '1';
    if (isImage && !document.getElementById('ImagePath').value) {
      document.getElementById('ImagePath').value = address;
    }
    document.getElementById('uploaded').textContent = '已上传：' + address;
  };
  // In the source: at the text area's cursor on its own line, else at the end.
  function insertSource(page, atCursor, html) {
    var at = typeof page.selectionStart === 'number' && atCursor ? page.selectionEnd
                                                                 : page.value.length;
    var before = page.value.slice(0, at);
    var after = page.value.slice(at);
    var inserted = (before && !/\n$/.test(before) ? '\n' : '') + html;
    page.value = before + inserted + (after && !/^\n/.test(after) ? '\n' : '') + after;
    page.selectionStart = page.selectionEnd = at + inserted.length;
  }

  document.getElementById('back').addEventListener('click', function () {
    if (window.tavroMayLeave()) window.location.href = listUrl(channelID);
  });
  form.addEventListener('submit', function () {
    document.getElementById('save').disabled = true;
    clearUnsaved();
  });
})();
</script>
</body>
</html>
