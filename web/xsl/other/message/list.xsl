<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<xsl:variable name="sent" select="@IsSend != '0'"/>
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">消息</xsl:with-param></xsl:call-template>
<body>
<h1><xsl:choose><xsl:when test="$sent">发件箱</xsl:when><xsl:otherwise>收件箱</xsl:otherwise></xsl:choose></h1>
<nav class="actions">
  <a href="/cms/xml/other/message/list.asp?IsSend=0&amp;xslPath=/cms/xsl/other/message/list.xsl">收件箱</a>
  <a href="/cms/xml/other/message/list.asp?IsSend=1&amp;xslPath=/cms/xsl/other/message/list.xsl">发件箱</a>
</nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionMessage.Delete" data-command="" data-confirm="确定删除选中的消息吗？">
<table class="list">
  <tr><th></th><th>标题</th><th><xsl:choose><xsl:when test="$sent">收件人</xsl:when><xsl:otherwise>发件人</xsl:otherwise></xsl:choose></th><th>时间</th><th>状态</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr>
      <td><input type="checkbox" name="list" value="{field[1]}"/></td>
      <td><details><summary><xsl:value-of select="field[2]"/></summary><div class="message"><xsl:value-of select="field[7]"/></div></details></td>
      <td><xsl:value-of select="field[3]"/></td>
      <td><xsl:value-of select="field[4]"/></td>
      <td><xsl:choose><xsl:when test="field[6] = '1'">已读</xsl:when><xsl:otherwise>未读</xsl:otherwise></xsl:choose></td>
    </tr>
  </xsl:for-each>
</table>
<button type="submit">删除选中的消息</button>
</form>
<h2>发送消息</h2>
<form method="post" action="/cms/call/ActionMessage.SendMessage" data-command="">
  <input type="hidden" name="MessageType" value="1"/>
  <table class="form">
    <tr><th>收件人编号</th><td><input type="text" name="ReceiveIDs" placeholder="管理员编号，用逗号分隔" required="required"/></td></tr>
    <tr><th>标题</th><td><input type="text" name="MessageTitle" required="required"/></td></tr>
    <tr><th>内容</th><td><textarea name="MessageContent" rows="4" class="wide"></textarea></td></tr>
  </table>
  <button type="submit">发送</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
