<?xml version="1.0" encoding="utf-8"?>
<!-- Content-synchronisation lists (XMLRemote.SynchroListList: ListID, ListName, HostName,
     ChannelName, UpdateTime): add, edit, delete, and the two runs with their progress. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:include href="../../setup-head.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">内容同步列表</xsl:with-param></xsl:call-template>
<body>
<h1>内容同步列表</h1>
<nav class="actions">
  <a href="/cms/web/remote/ftpsite/view.asp">FTP 站点</a>
  <a href="/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl">文件同步列表</a>
</nav>
<p>每个列表把一个频道和它的下级频道、已发布的文章同步到远程网站的数据库。“完全同步”清空后重新发送，“同步新内容”只发送上次同步以后的变化。</p>
<form method="post" action="/cms/call/ActionRemote.SynchroListDelete" data-command="" id="synchroListForm">
<input type="hidden" name="SynchroList" id="SynchroList"/>
<div class="table-wrap">
<table class="list" id="synchroLists">
  <tr><th><input type="checkbox" id="pickAll" aria-label="全选"/></th><th class="wide-only">编号</th><th>名称</th><th class="wide-only">FTP 站点</th><th>频道</th><th>上次同步</th><th>操作</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr data-id="{field[1]}"><td><input type="checkbox" class="pick" value="{field[1]}" aria-label="选择 {field[2]}"/></td>
      <td class="wide-only"><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[2]"/></td>
      <td class="wide-only"><xsl:value-of select="field[3]"/></td><td><xsl:value-of select="field[4]"/></td>
      <td><xsl:choose><xsl:when test="field[5] != ''"><xsl:value-of select="field[5]"/></xsl:when><xsl:otherwise>从未同步</xsl:otherwise></xsl:choose></td>
      <td class="row-actions"><a href="/cms/xml/remote/synchrolist/update.asp?ListID={field[1]}">修改</a></td></tr>
  </xsl:for-each>
  <xsl:if test="not(records/record[field[1] != ''])"><tr><td colspan="7">还没有内容同步列表。</td></tr></xsl:if>
</table>
</div>
<button type="submit" id="runAll" formaction="/cms/call/ActionRemote.UpdateAllContents" data-confirm="确定完全同步选中的列表吗？远程数据库中这些频道的内容会先被清空。">完全同步</button>
<button type="submit" id="runNew" formaction="/cms/call/ActionRemote.UpdateNewContents">同步新内容</button>
<button type="submit" id="deleteLists" class="danger" data-confirm="确定删除选中的列表吗？">删除</button>
</form>
<div id="progress" hidden="hidden"></div>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl</xsl:with-param></xsl:call-template>
<h2>新增列表</h2>
<form method="post" action="/cms/call/ActionRemote.SynchroListInsert" data-command="" id="synchroListAdd">
  <table class="form">
    <tr><th><label for="ListName">名称</label></th><td><input type="text" id="ListName" name="ListName" required="required"/></td></tr>
    <tr><th><label for="ChannelID">频道</label></th><td><select id="ChannelID" name="ChannelID" class="channel-pick" required="required"><option value="">（读取频道……）</option></select> <span class="hint">这个频道和它的所有下级频道</span></td></tr>
  </table>
  <button type="submit" id="addList">新增</button>
</form>
<script src="/cms/channel-pick.js"></script>
<script>
(function () {
  var form = document.getElementById('synchroListForm');
  document.getElementById('pickAll').addEventListener('change', function (e) {
    document.querySelectorAll('input.pick').forEach(function (c) { c.checked = e.target.checked; });
  });
  // The commands read the chosen IDs from SynchroList, separated by ",".
  form.addEventListener('submit', function (e) {
    var chosen = Array.prototype.filter.call(document.querySelectorAll('input.pick'),
      function (c) { return c.checked; }).map(function (c) { return c.value; });
    if (!chosen.length) {
      e.preventDefault();
      e.stopImmediatePropagation();
      window.alert('请先选择列表');
      return;
    }
    document.getElementById('SynchroList').value = chosen.join(',');
    if (e.submitter &amp;&amp; e.submitter.id !== 'deleteLists') {
      runCommand.last = null;
      progressView().innerHTML = '';
      addInfo('<span class="font_jingjie">正在同步，请等待……</span>');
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
