<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">用户组</xsl:with-param></xsl:call-template>
<body>
<h1>用户组</h1>
<nav class="actions"><a href="/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl">管理员</a>
  <a href="/cms/xml/system/log/list.asp">操作日志</a></nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionSystemTeam.Delete" data-command="" data-confirm="确定删除选中的用户组吗？">
<table class="list">
  <tr><th></th><th>编号</th><th>组名</th><th>说明</th><th></th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" name="Team" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[2]"/></td>
      <td><xsl:value-of select="field[3]"/></td>
      <td><a href="/cms/xml/system/team/update.asp?TeamID={field[1]}">修改</a><xsl:text> </xsl:text>
        <a href="/cms/web/system/team/ATR/view.asp?teamID={field[1]}">组成员</a></td></tr>
  </xsl:for-each>
</table>
<button type="submit">删除选中的用户组</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl</xsl:with-param></xsl:call-template>
<h2>新增用户组</h2>
<form method="post" action="/cms/call/ActionSystemTeam.Insert" data-command="">
  <table class="form">
    <tr><th>组名</th><td><input type="text" name="teamName" required="required"/></td></tr>
    <tr><th>说明</th><td><input type="text" name="Description"/></td></tr>
  </table>
  <button type="submit">新增</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
