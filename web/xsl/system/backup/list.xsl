<?xml version="1.0" encoding="utf-8"?>
<!-- Backups and exported logs in /backup (ActionBackup.List): download, restore, delete; making a
     backup, compacting, exporting the log. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:include href="../../setup-head.xsl"/>
<xsl:template match="/node">
<xsl:variable name="file" select="DataBaseType = 'ACCESS'"/>
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">备份</xsl:with-param></xsl:call-template>
<body>
<h1>备份</h1>
<p id="result" class="saved" hidden="hidden"></p>
<div id="progress" hidden="hidden"></div>
<p>备份文件、导出的日志和归档文件都放在 <code>/backup/</code>，这个文件夹不能从网站访问，只能在这里下载。</p>
<div class="table-wrap">
<table class="list" id="backupList">
  <tr><th>文件名</th><th>大小</th><th>时间</th><th>操作</th></tr>
  <xsl:for-each select="Files/File">
    <tr data-name="{FileName}">
      <td><xsl:value-of select="FileName"/></td>
      <td class="number"><xsl:value-of select="Size"/></td>
      <td><xsl:value-of select="Modified"/></td>
      <td class="row-actions">
        <a class="download" href="/cms/call/ActionBackup.Download?FileName={FileName}" download="{FileName}">下载</a>
        <xsl:if test="$file and not(contains(FileName, '.txt')) and not(contains(FileName, '.xml'))">
          <button type="button" class="restore" data-path="{Path}">恢复</button>
        </xsl:if>
        <button type="button" class="delete" data-name="{FileName}">删除</button>
      </td>
    </tr>
  </xsl:for-each>
  <xsl:if test="not(Files/File)"><tr><td colspan="4">还没有备份文件。</td></tr></xsl:if>
</table>
</div>
<h2>备份数据库</h2>
<xsl:choose>
  <xsl:when test="$file">
    <form id="backupForm" data-run="/cms/call/SystemAction.BackUp">
      <input type="hidden" name="FilePath" value="/backup/"/>
      <label class="inline">文件名 <input type="text" name="filename" id="backupName" required="required"/></label>
      <button type="submit" id="makeBackup">备份</button>
    </form>
    <form id="compressForm" data-run="/cms/call/SystemAction.Compress">
      <button type="submit" id="compress">压缩数据库</button> <span class="hint">整理数据库文件，收回删除记录占用的空间</span>
    </form>
  </xsl:when>
  <xsl:otherwise>
    <p class="note" id="serverNote">本站使用 PostgreSQL 服务器数据库，请用服务器自己的工具备份和恢复（pg_dump / pg_restore）。这里仍可导出日志。</p>
  </xsl:otherwise>
</xsl:choose>
<h2>导出日志</h2>
<form id="logForm" data-run="/cms/call/SystemAction.BackUpLog">
  <input type="hidden" name="LogPath" value="/backup/"/>
  <label class="inline">导出此日期以前的日志 <input type="date" name="LastTime" id="LastTime" required="required"/></label>
  <label class="inline">文件名 <input type="text" name="FileName" id="logName" required="required"/></label>
  <label class="inline"><input type="checkbox" name="IsDelete" value="1"/> 导出后删除这些日志</label>
  <button type="submit" id="exportLog">导出</button>
</form>
<script>
(function () {
  var LIST = '/cms/xml/system/backup/list.asp';
  var result = document.getElementById('result');
  var done = queryFields().done;
  if (done) { result.textContent = done; result.hidden = false; }
  var now = new Date();
  var pad = function (n) { return ('0' + n).slice(-2); };
  var day = now.getFullYear() + '-' + pad(now.getMonth() + 1) + '-' + pad(now.getDate());
  var stamp = now.getFullYear() + pad(now.getMonth() + 1) + pad(now.getDate()) + '-' +
              pad(now.getHours()) + pad(now.getMinutes()) + pad(now.getSeconds());
  var backupName = document.getElementById('backupName');
  if (backupName) backupName.value = 'site-' + stamp + '.db';
  document.getElementById('LastTime').value = day;
  document.getElementById('logName').value = 'log-' + stamp + '.txt';

  // Runs a maintenance command; its message page becomes a line above this list.
  function run(url, fields) {
    var body = new URLSearchParams();
    body.append('_charset_', 'UTF-8');
    fields.forEach(function (v, k) { if (typeof v === 'string') body.append(k, v); });
    result.hidden = true;
    return fetch(url, { method: 'POST', body: body, credentials: 'same-origin',
                        headers: commandHeaders() }).then(function (r) {
      if (r.redirected) {
        var said = new URL(r.url).searchParams;
        var text = said.get('description') || said.get('Description');
        window.location.href = LIST + (text ? '?done=' + encodeURIComponent(text) : '');
        return;
      }
      return r.arrayBuffer().then(function (buffer) {
        var text = responseDecoder(r).decode(buffer);
        result.className = 'font_error';
        // An error answer is the error-back form with the Description field.
        result.textContent = text.indexOf('name="Description"') >= 0 ? errorBackText(text)
          : new DOMParser().parseFromString(text, 'text/html').body.textContent.trim();
        result.hidden = false;
      });
    });
  }
  document.querySelectorAll('form[data-run]').forEach(function (form) {
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      run(form.dataset.run, new FormData(form));
    });
  });
  document.querySelectorAll('button.restore').forEach(function (b) {
    b.addEventListener('click', function () {
      if (!window.confirm('用备份文件 ' + b.dataset.path + ' 恢复数据库吗？\n现在数据库里的内容会被这个备份替换。')) return;
      var f = new FormData();
      f.append('FilePath', b.dataset.path);
      run('/cms/call/SystemAction.ComeBack', f);
    });
  });
  document.querySelectorAll('button.delete').forEach(function (b) {
    b.addEventListener('click', function () {
      if (!window.confirm('确定删除 /backup/' + b.dataset.name + ' 吗？')) return;
      var f = new FormData();
      f.append('FileName', b.dataset.name);
      run('/cms/call/ActionBackup.Delete', f);
    });
  });
})();
</script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
