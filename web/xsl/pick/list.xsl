<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<head>
  <meta charset="utf-8"/>
  <meta name="viewport" content="width=device-width, initial-scale=1"/>
  <title>采集规则</title>
  <link rel="stylesheet" href="/cms/style.css"/>
  <link rel="stylesheet" href="/cms/run.css"/>
  <script src="/cms/common.js"></script>
</head>
<body class="run">
<h1>采集规则</h1>
<nav class="actions">
  <xsl:if test="IsAdmin = 'True' or IsAdmin = 'true'"><a href="/cms/web/pick/edit.asp" id="addRule">新增规则</a></xsl:if>
  <a href="/cms/web/pick/import.asp">导入规则</a>
</nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionPick.Pick" data-command="" id="pickForm">
<div class="scroll">
<table class="list">
  <tr><th></th><th>编号</th><th>网站</th><th>列表地址</th><th>频道</th><th>启用</th><th></th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" name="Pick" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td>
      <td><xsl:choose>
        <xsl:when test="starts-with(field[3], 'http://') or starts-with(field[3], 'https://')"><a href="{field[3]}" target="_blank" rel="noopener" class="site"><xsl:value-of select="field[2]"/></a></xsl:when>
        <xsl:otherwise><xsl:value-of select="field[2]"/></xsl:otherwise>
      </xsl:choose></td>
      <td class="url"><xsl:value-of select="field[4]"/></td><td><xsl:value-of select="field[5]"/></td>
      <td><xsl:call-template name="yesno"><xsl:with-param name="value" select="field[6]"/></xsl:call-template></td>
      <td><a href="/cms/web/pick/edit.asp?PickID={field[1]}">修改</a></td></tr>
  </xsl:for-each>
</table>
</div>
<fieldset>
  <legend>采集选中的规则</legend>
  <label class="inline">每个规则采集条数 <input type="number" name="PickNum" value="10" min="1"/></label>
  <div class="switches">
    <label class="inline"><input type="checkbox" name="IsSaveImage" value="1"/> 保存远程图片</label>
    <label class="inline"><input type="checkbox" name="IsClearAnchor" value="1"/> 清除链接</label>
    <label class="inline"><input type="checkbox" name="IsClearImage" value="1"/> 清除图片</label>
    <label class="inline"><input type="checkbox" name="IsClearSpan" value="1"/> 清除 span</label>
    <label class="inline"><input type="checkbox" name="IsClearFont" value="1"/> 清除 font</label>
    <label class="inline"><input type="checkbox" name="IsClearDiv" value="1"/> 清除 div</label>
    <label class="inline"><input type="checkbox" name="IsClearClass" value="1"/> 清除 class</label>
    <label class="inline"><input type="checkbox" name="IsClearStyle" value="1"/> 清除样式</label>
  </div>
  <button type="submit" id="runPick">开始采集</button>
  <button type="submit" formaction="/cms/call/ActionPick.Delete" data-confirm="确定删除选中的规则吗？">删除选中的规则</button>
</fieldset>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl</xsl:with-param></xsl:call-template>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
