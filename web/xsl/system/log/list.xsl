<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">操作日志</xsl:with-param></xsl:call-template>
<body>
<h1>操作日志</h1>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/SystemAction.LogDelete" data-command="" data-confirm="确定删除选中的日志吗？" id="logForm">
<input type="hidden" name="Log" id="Log"/>
<table class="list">
  <tr><th></th><th>编号</th><th>管理员</th><th>操作</th><th>时间</th><th>说明</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" class="log" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[2]"/></td>
      <td><xsl:value-of select="field[3]"/></td><td><xsl:value-of select="field[4]"/></td>
      <td><xsl:value-of select="field[5]"/></td></tr>
  </xsl:for-each>
</table>
<button type="submit">删除选中的日志</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/system/log/list.asp?x=1</xsl:with-param></xsl:call-template>
<h2>维护</h2>
<form method="post" action="/cms/call/SystemAction.BackUp" data-command="">
  <label class="inline">备份到 <input type="text" name="FilePath" value="/backup/"/></label>
  <label class="inline">文件名 <input type="text" name="filename" value="site.bak"/></label>
  <button type="submit">备份数据库</button>
</form>
<form method="post" action="/cms/call/SystemAction.Compress" data-command="">
  <button type="submit">压缩数据库</button>
</form>
<script>
document.getElementById('logForm').addEventListener('submit', function () {
  document.getElementById('Log').value = Array.prototype.filter.call(
    document.querySelectorAll('input.log'), function (c) { return c.checked; })
    .map(function (c) { return c.value; }).join(',');
}, true);
</script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
