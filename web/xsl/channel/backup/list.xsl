<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">归档文件</xsl:with-param></xsl:call-template>
<body>
<h1>归档文件中的文章</h1>
<table class="list">
  <xsl:for-each select="//record[field[1] != '']">
    <tr><xsl:for-each select="field"><td><xsl:value-of select="."/></td></xsl:for-each></tr>
  </xsl:for-each>
</table>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
