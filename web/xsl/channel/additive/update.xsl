<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/Additive">
<xsl:variable name="back">
  <xsl:choose>
    <xsl:when test="ChannelID = '0'">/cms/xml/channel/index/view.asp</xsl:when>
    <xsl:otherwise>/cms/xml/channel/view.asp?ChannelID=<xsl:value-of select="ChannelID"/></xsl:otherwise>
  </xsl:choose>
</xsl:variable>
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title" select="concat('修改附带页面：', AdditiveName)"/></xsl:call-template>
<body>
<h1>修改附带页面：<xsl:value-of select="AdditiveName"/></h1>
<p><a href="{$back}">返回</a></p>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionChannelAdditive.Update" data-command="" id="additiveForm" data-after="{$back}">
  <input type="hidden" name="AdditiveID" value="{AdditiveID}"/>
  <input type="hidden" name="ChannelID" value="{ChannelID}"/>
  <table class="form">
    <tr><th>名称</th><td><input type="text" name="AdditiveName" value="{AdditiveName}" required="required"/></td></tr>
    <tr><th>模板</th><td><input type="text" name="AdditiveTemplate" value="{AdditiveTemplate}" required="required"/></td></tr>
    <tr><th>文件名</th><td><input type="text" name="FileName" value="{FileName}" required="required"/></td></tr>
    <tr><th>随上级发布</th><td><label><input type="checkbox" name="IsPublicBy" value="1"><xsl:if test="IsPublicBy = 'True' or IsPublicBy = '1'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> 是</label></td></tr>
  </table>
  <button type="submit">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
