<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/Team">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title" select="concat('修改用户组：', TeamName)"/></xsl:call-template>
<body>
<h1>修改用户组：<xsl:value-of select="TeamName"/></h1>
<p><a href="/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl">返回列表</a></p>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionSystemTeam.Update" data-command="">
  <input type="hidden" name="teamID" value="{TeamID}"/>
  <table class="form">
    <tr><th>说明</th><td><input type="text" name="Description" value="{Description}"/></td></tr>
  </table>
  <button type="submit">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
