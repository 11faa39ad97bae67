<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">列表条件</xsl:with-param></xsl:call-template>
<body>
<h1>列表条件</h1>
<p>模板里的文章列表标签可以按名称使用这里保存的条件（类型 custom）。</p>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionCondition.Delete" data-command="" data-confirm="确定删除选中的条件吗？">
<table class="list">
  <tr><th></th><th>编号</th><th>名称</th><th>说明</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" name="Condition" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[2]"/></td><td><xsl:value-of select="field[3]"/></td></tr>
  </xsl:for-each>
</table>
<button type="submit">删除选中的条件</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/other/condition/list.asp?x=1</xsl:with-param></xsl:call-template>
<h2>新增条件</h2>
<form method="post" action="/cms/call/ActionCondition.Insert" data-command="">
  <table class="form">
    <tr><th>名称</th><td><input type="text" name="CMasterName" required="required"/></td></tr>
    <tr><th>说明</th><td><input type="text" name="CMasterDescription"/></td></tr>
    <tr><th>频道编号</th><td><input type="number" name="CMasterChannelID" value="0"/></td></tr>
    <tr><th>标题包含</th><td><input type="hidden" name="originFieldName0" value="Title"/><input type="hidden" name="originSQLType0" value="like"/><input type="text" name="originAfterValue0"/></td></tr>
  </table>
  <button type="submit">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
