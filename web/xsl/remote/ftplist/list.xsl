<?xml version="1.0" encoding="utf-8"?>
<!-- FTP file-sync lists (XMLRemote.FtpListList: ListID, LocalPath, RemotePath, UpdateTime,
     ListName): add, edit, delete, and the two runs with their progress. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:include href="../../setup-head.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">文件同步列表</xsl:with-param></xsl:call-template>
<body>
<h1>文件同步列表</h1>
<nav class="actions">
  <a href="/cms/web/remote/ftpsite/view.asp">FTP 站点</a>
  <a href="/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl">内容同步列表</a>
</nav>
<p>每个列表把网站的一个文件夹通过 FTP 发送到远程站点的一个文件夹。“完全同步”发送所有文件，“同步新内容”只发送上次同步以后改过的文件。</p>
<form method="post" action="/cms/call/ActionRemote.FtpListDelete" data-command="" id="ftpListForm">
<input type="hidden" name="FtpList" id="FtpList"/>
<div class="table-wrap">
<table class="list" id="ftpLists">
  <tr><th><input type="checkbox" id="pickAll" aria-label="全选"/></th><th class="wide-only">编号</th><th>名称</th><th>本地文件夹</th><th>远程文件夹</th><th>上次同步</th><th>操作</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr data-id="{field[1]}"><td><input type="checkbox" class="pick" value="{field[1]}" aria-label="选择 {field[5]}"/></td>
      <td class="wide-only"><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[5]"/></td>
      <td><xsl:value-of select="field[2]"/></td><td><xsl:value-of select="field[3]"/></td>
      <td><xsl:choose><xsl:when test="field[4] != ''"><xsl:value-of select="field[4]"/></xsl:when><xsl:otherwise>从未同步</xsl:otherwise></xsl:choose></td>
      <td class="row-actions"><a href="/cms/xml/remote/ftplist/update.asp?ListID={field[1]}">修改</a></td></tr>
  </xsl:for-each>
  <xsl:if test="not(records/record[field[1] != ''])"><tr><td colspan="7">还没有文件同步列表。</td></tr></xsl:if>
</table>
</div>
<button type="submit" id="runAll" formaction="/cms/call/ActionRemote.UpdateAllFiles" data-confirm="确定完全同步选中的列表吗？">完全同步</button>
<button type="submit" id="runNew" formaction="/cms/call/ActionRemote.UpdateNewFiles">同步新内容</button>
<button type="submit" id="deleteLists" class="danger" data-confirm="确定删除选中的列表吗？">删除</button>
</form>
<div id="progress" hidden="hidden"></div>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl</xsl:with-param></xsl:call-template>
<h2>新增列表</h2>
<form method="post" action="/cms/call/ActionRemote.FtpListInsert" data-command="" id="ftpListAdd">
  <table class="form">
    <tr><th><label for="ListName">名称</label></th><td><input type="text" id="ListName" name="ListName" required="required"/></td></tr>
    <tr><th><label for="LocalPath">本地文件夹</label></th><td><input type="text" id="LocalPath" name="LocalPath" required="required" placeholder="/news/"/> <span class="hint">网站路径</span></td></tr>
    <tr><th><label for="RemotePath">远程文件夹</label></th><td><input type="text" id="RemotePath" name="RemotePath" placeholder="news/"/> <span class="hint">相对于 FTP 登录目录</span></td></tr>
    <tr><th><label for="ListType">范围</label></th><td><select id="ListType" name="ListType"><option value="0">包括所有子文件夹</option><option value="1">只有这个文件夹里的文件</option></select></td></tr>
  </table>
  <button type="submit" id="addList">新增</button>
</form>
<script>
(function () {
  var form = document.getElementById('ftpListForm');
  var picks = function () { return Array.prototype.filter.call(document.querySelectorAll('input.pick'), function (c) { return c.checked; }); };
  document.getElementById('pickAll').addEventListener('change', function (e) {
    document.querySelectorAll('input.pick').forEach(function (c) { c.checked = e.target.checked; });
  });
  // The commands read the chosen IDs from FtpList, separated by ",".
  form.addEventListener('submit', function (e) {
    var chosen = picks().map(function (c) { return c.value; });
    if (!chosen.length) {
      e.preventDefault();
      e.stopImmediatePropagation();
      window.alert('请先选择列表');
      return;
    }
    document.getElementById('FtpList').value = chosen.join(',');
    var runs = e.submitter &amp;&amp; e.submitter.id !== 'deleteLists';
    if (runs) {
      runCommand.last = null;
      var view = progressView();
      view.innerHTML = '';
      addInfo('<span class="font_jingjie">正在同步，请等待……</span>');
      // When the run's answer has arrived: its end, and the list again (the times changed).
      var watch = setInterval(function () {
        var run = runCommand.last;
        if (!run || !run.done) return;
        clearInterval(watch);
        addInfo('<span class="font_ok" id="runDone">同步结束</span>');
        setBackURL(window.location.pathname + window.location.search);
        progressView().scrollTop = progressView().scrollHeight;
      }, 200);
    }
  }, true);
})();
</script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
