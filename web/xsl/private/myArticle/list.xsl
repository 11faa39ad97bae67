<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">我添加的文章</xsl:with-param></xsl:call-template>
<body>
<h1>我添加的文章</h1>
<table class="list">
  <tr><th>编号</th><th>标题</th><th>频道</th><th>状态</th><th>添加时间</th><th></th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr>
      <td><xsl:value-of select="field[1]"/></td>
      <td><a href="/cms/web/article/edit.asp?ArticleID={field[1]}"><xsl:value-of select="field[2]"/></a></td>
      <td><a href="/cms/xml/article/list.asp?arrBefore14={field[8]}&amp;arrAfter14={field[8]}&amp;xslPath=/cms/xsl/article/list.xsl"><xsl:value-of select="field[3]"/></a></td>
      <td><xsl:choose><xsl:when test="field[4] = 'True' or field[4] = '1'">已发布</xsl:when><xsl:otherwise>未发布</xsl:otherwise></xsl:choose></td>
      <td><xsl:value-of select="field[6]"/></td>
      <td><xsl:if test="field[5] != ''"><a href="{field[5]}" target="_blank">查看</a></xsl:if></td>
    </tr>
  </xsl:for-each>
</table>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/private/myArticle/list.asp?x=1</xsl:with-param></xsl:call-template>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
