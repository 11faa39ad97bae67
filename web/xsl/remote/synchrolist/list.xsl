<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">内容同步列表</xsl:with-param></xsl:call-template>
<body>
<h1>内容同步列表</h1>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionRemote.SynchroListDelete" data-command="">
<table class="list">
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" name="ListID" value="{field[1]}"/></td>
      <xsl:for-each select="field"><td><xsl:value-of select="."/></td></xsl:for-each>
      <td><a href="/cms/xml/remote/synchrolist/update.asp?ListID={field[1]}">修改</a></td></tr>
  </xsl:for-each>
</table>
<button type="submit" formaction="/cms/call/ActionRemote.UpdateAllContents" data-confirm="确定同步选中的列表吗？">完全同步</button>
<button type="submit" formaction="/cms/call/ActionRemote.UpdateNewContents">同步新内容</button>
<button type="submit" data-confirm="确定删除选中的列表吗？">删除</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl</xsl:with-param></xsl:call-template>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
