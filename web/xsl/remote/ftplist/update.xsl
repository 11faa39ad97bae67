<?xml version="1.0" encoding="utf-8"?>
<!-- One FTP file-sync list (XMLRemote.FtpListUpdate), saved by ActionRemote.FtpListUpdate. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:include href="../../setup-head.xsl"/>
<xsl:template match="/node">
<xsl:variable name="l" select="FtpList"/>
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">修改文件同步列表</xsl:with-param></xsl:call-template>
<body>
<h1>修改文件同步列表：<xsl:value-of select="$l/ListName"/></h1>
<p class="trail"><a href="/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl">文件同步列表</a> › <xsl:value-of select="$l/ListName"/></p>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionRemote.FtpListUpdate" data-command="" id="ftpListEdit">
  <input type="hidden" name="ListID" value="{$l/ListID}"/>
  <table class="form">
    <tr><th>FTP 站点</th><td><xsl:value-of select="FtpSiteName"/></td></tr>
    <tr><th><label for="ListName">名称</label></th><td><input type="text" id="ListName" name="ListName" value="{$l/ListName}" required="required"/></td></tr>
    <tr><th><label for="LocalPath">本地文件夹</label></th><td><input type="text" id="LocalPath" name="LocalPath" value="{$l/LocalPath}" required="required"/> <span class="hint">网站路径</span></td></tr>
    <tr><th><label for="RemotePath">远程文件夹</label></th><td><input type="text" id="RemotePath" name="RemotePath" value="{$l/RemotePath}"/> <span class="hint">相对于 FTP 登录目录</span></td></tr>
    <tr><th><label for="ListType">范围</label></th><td><select id="ListType" name="ListType">
      <option value="0"><xsl:if test="$l/ListType = '0'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>包括所有子文件夹</option>
      <option value="1"><xsl:if test="$l/ListType != '0'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>只有这个文件夹里的文件</option>
    </select></td></tr>
    <tr><th>上次同步</th><td><xsl:choose><xsl:when test="$l/UpdateTime != ''"><xsl:value-of select="$l/UpdateTime"/></xsl:when><xsl:otherwise>从未同步</xsl:otherwise></xsl:choose></td></tr>
  </table>
  <button type="submit" id="saveList">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
