<?xml version="1.0" encoding="utf-8"?>
<!-- The FTP site form (XMLRemote.FtpSiteView), saved by ActionRemote.FtpSiteUpdate. The stored
     password is never sent: an empty password field keeps it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template name="row">
  <xsl:param name="name"/><xsl:param name="label"/><xsl:param name="type" select="'text'"/><xsl:param name="hint"/>
  <tr><th><label for="{$name}"><xsl:value-of select="$label"/></label></th>
    <td><input type="{$type}" id="{$name}" name="{$name}" value="{/node/FtpSite/*[local-name() = $name]}"/>
      <xsl:if test="$hint != ''"><xsl:text> </xsl:text><span class="hint"><xsl:value-of select="$hint"/></span></xsl:if></td></tr>
</xsl:template>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">远程发布：FTP 站点</xsl:with-param></xsl:call-template>
<body>
<h1>远程发布：FTP 站点</h1>
<nav class="actions">
  <a href="/cms/xml/remote/ftplist/list.asp?xslPath=/cms/xsl/remote/ftplist/list.xsl">文件同步列表</a>
  <a href="/cms/xml/remote/synchrolist/list.asp?xslPath=/cms/xsl/remote/synchrolist/list.xsl">内容同步列表</a>
</nav>
<div id="progress" hidden="hidden"></div>
<p>网站生成的文件通过 FTP 发送到这台远程服务器；内容同步还用到远程网站的数据库文件。</p>
<form method="post" action="/cms/call/ActionRemote.FtpSiteUpdate" data-command="" id="ftpSiteForm">
  <table class="form">
    <xsl:call-template name="row"><xsl:with-param name="name">HostName</xsl:with-param><xsl:with-param name="label">FTP 主机</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">Port</xsl:with-param><xsl:with-param name="label">端口</xsl:with-param><xsl:with-param name="type">number</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">Username</xsl:with-param><xsl:with-param name="label">用户名</xsl:with-param></xsl:call-template>
    <tr><th><label for="Password">密码</label></th>
      <td><input type="password" id="Password" name="Password" value="" autocomplete="new-password"/>
        <xsl:text> </xsl:text><span class="hint" id="passwordHint"><xsl:choose>
          <xsl:when test="PasswordStored = 'True'">已保存密码；留空表示不修改</xsl:when>
          <xsl:otherwise>还没有保存密码</xsl:otherwise>
        </xsl:choose></span></td></tr>
    <tr><th>传输方式</th><td><label><input type="checkbox" id="IsPassive" name="IsPassive" value="1"><xsl:if test="FtpSite/IsPassive != '0' and FtpSite/IsPassive != ''"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> 被动模式</label></td></tr>
    <xsl:call-template name="row"><xsl:with-param name="name">RemoteDataPath</xsl:with-param><xsl:with-param name="label">远程数据库（FTP 路径）</xsl:with-param><xsl:with-param name="hint">例如 data/site.db，相对于 FTP 登录目录</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">RemoteDataHttpPath</xsl:with-param><xsl:with-param name="label">远程数据库（网站路径）</xsl:with-param><xsl:with-param name="hint">同一个文件在远程网站上的路径，例如 /data/site.db</xsl:with-param></xsl:call-template>
  </table>
  <button type="submit" id="saveFtpSite">保存</button>
  <button type="submit" id="testFtpSite" formaction="/cms/call/ActionRemote.FtpTest">测试连接</button>
  <span class="hint">测试用上面填写的主机、端口、用户名和密码，不保存；保存过的密码不会发给页面，测试时请重新输入。</span>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
