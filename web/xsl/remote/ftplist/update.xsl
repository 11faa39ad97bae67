<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">文件同步列表</xsl:with-param></xsl:call-template>
<body>
<h1>文件同步列表</h1>
<form method="post" action="/cms/call/ActionRemote.FtpListUpdate" data-command="">
<table class="form">
  <xsl:for-each select="descendant::*[not(*)]">
    <tr><th><xsl:value-of select="name()"/></th>
      <td><input type="text" name="{name()}" value="{.}"/></td></tr>
  </xsl:for-each>
</table>
<button type="submit">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
