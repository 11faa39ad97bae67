<?xml version="1.0" encoding="utf-8"?>
<!-- Pieces shared by the administration style sheets. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="utf-8" doctype-system="about:legacy-compat"/>

<xsl:template name="head">
  <xsl:param name="title"/>
  <head>
    <meta charset="utf-8"/>
    <meta name="viewport" content="width=device-width, initial-scale=1"/>
    <title><xsl:value-of select="$title"/></title>
    <link rel="stylesheet" href="/cms/style.css"/>
    <script src="/cms/common.js"></script>
  </head>
</xsl:template>

<!-- Page links of a paged records element; $base is the list address without nowPage. -->
<xsl:template name="pager">
  <xsl:param name="records"/>
  <xsl:param name="base"/>
  <xsl:if test="$records/@allPage">
    <p class="pager">
      共 <xsl:value-of select="$records/@allCount"/> 条，第 <span class="nowPage"><xsl:value-of select="$records/@nowPage"/></span> / <xsl:value-of select="$records/@allPage"/> 页
      <xsl:if test="$records/@nowPage &gt; 1">
        <a class="page" href="{$base}&amp;nowPage=1">首页</a>
        <a class="page" rel="prev" href="{$base}&amp;nowPage={$records/@nowPage - 1}">上一页</a>
      </xsl:if>
      <xsl:if test="$records/@nowPage &lt; $records/@allPage">
        <a class="page" rel="next" href="{$base}&amp;nowPage={$records/@nowPage + 1}">下一页</a>
        <a class="page" href="{$base}&amp;nowPage={$records/@allPage}">末页</a>
      </xsl:if>
    </p>
  </xsl:if>
</xsl:template>

<xsl:template name="yesno">
  <xsl:param name="value"/>
  <xsl:choose>
    <xsl:when test="$value = 'True' or $value = 'true' or $value = '1' or $value = '-1'">是</xsl:when>
    <xsl:otherwise>否</xsl:otherwise>
  </xsl:choose>
</xsl:template>
</xsl:stylesheet>
