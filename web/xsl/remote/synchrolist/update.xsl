<?xml version="1.0" encoding="utf-8"?>
<!-- One content-synchronisation list (XMLRemote.SynchroListUpdate), saved by
     ActionRemote.SynchroListUpdate. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:include href="../../setup-head.xsl"/>
<xsl:template match="/node">
<xsl:variable name="l" select="SynchroList"/>
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">修改内容同步列表</xsl:with-param></xsl:call-template>
<body>
<h1>修改内容同步列表：<xsl:value-of select="$l/ListName"/></h1>
<p class="trail"><a href="/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl">内容同步列表</a> › <xsl:value-of select="$l/ListName"/></p>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionRemote.SynchroListUpdate" data-command="" id="synchroListEdit">
  <input type="hidden" name="ListID" value="{$l/ListID}"/>
  <table class="form">
    <tr><th>FTP 站点</th><td><xsl:value-of select="FtpSiteName"/></td></tr>
    <tr><th><label for="ListName">名称</label></th><td><input type="text" id="ListName" name="ListName" value="{$l/ListName}" required="required"/></td></tr>
    <tr><th><label for="ChannelID">频道</label></th><td><select id="ChannelID" name="ChannelID" class="channel-pick" data-value="{$l/ChannelID}" required="required"><option value="{$l/ChannelID}">频道 <xsl:value-of select="$l/ChannelID"/></option></select> <span class="hint">这个频道和它的所有下级频道</span></td></tr>
    <tr><th>上次同步</th><td><xsl:choose><xsl:when test="$l/UpdateTime != ''"><xsl:value-of select="$l/UpdateTime"/></xsl:when><xsl:otherwise>从未同步</xsl:otherwise></xsl:choose></td></tr>
  </table>
  <button type="submit" id="saveList">保存</button>
</form>
<script src="/cms/channel-pick.js"></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
