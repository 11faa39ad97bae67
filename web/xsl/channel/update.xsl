<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template name="option">
  <xsl:param name="value"/><xsl:param name="current"/><xsl:param name="text"/>
  <option value="{$value}"><xsl:if test="string($value) = string($current)"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if><xsl:value-of select="$text"/></option>
</xsl:template>
<xsl:template match="/Channel">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title" select="concat('修改频道：', ChannelName)"/></xsl:call-template>
<body>
<h1>修改频道：<xsl:value-of select="ChannelName"/></h1>
<p><a href="/cms/xml/channel/view.asp?ChannelID={ChannelID}">返回频道</a></p>
<div id="progress" hidden="hidden"></div>
<form id="channelForm" method="post" action="/cms/call/ActionChannel.Update" data-command="">
  <input type="hidden" name="ChannelID" value="{ChannelID}"/>
  <table class="form">
    <tr><th><label for="ChannelName">频道名称</label></th><td><input type="text" id="ChannelName" name="ChannelName" value="{ChannelName}" required="required"/></td></tr>
    <tr><th>频道目录</th><td><xsl:value-of select="ChannelPath"/>（不能修改）</td></tr>
    <tr><th>上传目录</th><td><xsl:value-of select="ImagePath"/>（不能修改）</td></tr>
    <tr><th><label for="IndexPage">首页文件名</label></th><td><input type="text" id="IndexPage" name="IndexPage" value="{IndexPage}" required="required"/></td></tr>
    <tr><th><label for="IndexTemplate">列表模板</label></th><td><input type="text" id="IndexTemplate" name="IndexTemplate" value="{IndexTemplate}"/></td></tr>
    <tr><th><label for="DetailTemplate">文章模板</label></th><td><input type="text" id="DetailTemplate" name="DetailTemplate" value="{DetailTemplate}"/></td></tr>
    <tr><th><label for="FileExpend">文章扩展名</label></th><td><input type="text" id="FileExpend" name="FileExpend" value="{FileExpend}"/></td></tr>
    <tr><th><label for="NamedRule">文章命名</label></th><td><select id="NamedRule" name="NamedRule">
      <xsl:call-template name="option"><xsl:with-param name="value" select="0"/><xsl:with-param name="current" select="NamedRule"/><xsl:with-param name="text">按编号</xsl:with-param></xsl:call-template>
      <xsl:call-template name="option"><xsl:with-param name="value" select="1"/><xsl:with-param name="current" select="NamedRule"/><xsl:with-param name="text">按日期目录</xsl:with-param></xsl:call-template>
      <xsl:call-template name="option"><xsl:with-param name="value" select="2"/><xsl:with-param name="current" select="NamedRule"/><xsl:with-param name="text">按时间</xsl:with-param></xsl:call-template>
    </select></td></tr>
    <tr><th><label for="TitleListNum">列表每页条数</label></th><td><input type="number" id="TitleListNum" name="TitleListNum" value="{TitleListNum}"/></td></tr>
    <tr><th><label for="IndexCount">生成列表页数</label></th><td><input type="number" id="IndexCount" name="IndexCount" value="{IndexCount}"/></td></tr>
    <tr><th><label for="StateAfterAdd">新增文章后</label></th><td><select id="StateAfterAdd" name="StateAfterAdd">
      <xsl:call-template name="option"><xsl:with-param name="value" select="0"/><xsl:with-param name="current" select="StateAfterAdd"/><xsl:with-param name="text">只保存</xsl:with-param></xsl:call-template>
      <xsl:call-template name="option"><xsl:with-param name="value" select="1"/><xsl:with-param name="current" select="StateAfterAdd"/><xsl:with-param name="text">生成文章页</xsl:with-param></xsl:call-template>
      <xsl:call-template name="option"><xsl:with-param name="value" select="2"/><xsl:with-param name="current" select="StateAfterAdd"/><xsl:with-param name="text">生成并发布</xsl:with-param></xsl:call-template>
    </select></td></tr>
    <tr><th>随上级发布</th><td><label><input type="checkbox" name="IsPublicBy" value="1"><xsl:if test="IsPublicBy = 'True'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> 发布上级频道首页时一起发布</label></td></tr>
  </table>
  <button type="submit" id="save">保存</button>
</form>
<script src="/cms/template-pick.js"></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
