<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/Admin">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title" select="concat('修改管理员：', AdminName)"/></xsl:call-template>
<body>
<h1>修改管理员：<xsl:value-of select="AdminName"/></h1>
<p><a href="/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl">返回列表</a></p>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionSystemAdmin.Update" data-command="">
  <input type="hidden" name="AdminID" value="{AdminID}"/>
  <table class="form">
    <tr><th>超级管理员</th><td><label><input type="checkbox" name="IsAdmin" value="1"><xsl:if test="IsAdmin = 'True'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> 是</label></td></tr>
    <tr><th>说明</th><td><input type="text" name="Description" value="{Description}"/></td></tr>
  </table>
  <p class="hint">帐号的密码只能由本人在“我的帐号”中修改。</p>
  <button type="submit">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
