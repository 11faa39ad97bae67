<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">采集规则</xsl:with-param></xsl:call-template>
<body>
<h1>采集规则</h1>
<nav class="actions"><a href="/cms/web/pick/import.asp">导入规则</a></nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionPick.Pick" data-command="">
<table class="list">
  <tr><th></th><th>编号</th><th>网站</th><th>列表地址</th><th>频道</th><th>启用</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" name="Pick" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td>
      <td><a href="{field[3]}" target="_blank"><xsl:value-of select="field[2]"/></a></td>
      <td><xsl:value-of select="field[4]"/></td><td><xsl:value-of select="field[5]"/></td>
      <td><xsl:call-template name="yesno"><xsl:with-param name="value" select="field[6]"/></xsl:call-template></td></tr>
  </xsl:for-each>
</table>
<label class="inline">每个规则采集条数 <input type="number" name="PickNum" value="10" min="1"/></label>
<button type="submit">采集选中的规则</button>
<button type="submit" formaction="/cms/call/ActionPick.Delete" data-confirm="确定删除选中的规则吗？">删除</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl</xsl:with-param></xsl:call-template>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
