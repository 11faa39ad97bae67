<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<head>
  <meta charset="utf-8"/>
  <meta name="viewport" content="width=device-width, initial-scale=1"/>
  <title>管理员</title>
  <link rel="stylesheet" href="/cms/style.css"/>
  <link rel="stylesheet" href="/cms/run.css"/>
  <script src="/cms/common.js"></script>
  <script src="/cms/run.js"></script>
</head>
<body class="run">
<h1>管理员</h1>
<nav class="actions"><a href="/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl">用户组</a>
  <a href="/cms/xml/system/log/list.asp">操作日志</a></nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionSystemAdmin.Delete" data-command="" data-confirm="确定删除选中的管理员吗？">
<table class="list">
  <tr><th></th><th>编号</th><th>用户名</th><th>超级管理员</th><th>说明</th><th></th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr><td><input type="checkbox" name="Admin" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[2]"/></td>
      <td><xsl:call-template name="yesno"><xsl:with-param name="value" select="field[3]"/></xsl:call-template></td>
      <td><xsl:value-of select="field[4]"/></td>
      <td><a href="/cms/xml/system/admin/update.asp?AdminID={field[1]}">修改</a><xsl:text> </xsl:text>
        <a href="/cms/web/system/admin/ATR/view.asp?AdminID={field[1]}">所属组</a></td></tr>
  </xsl:for-each>
</table>
<button type="submit">删除选中的管理员</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl</xsl:with-param></xsl:call-template>
<h2>新增管理员</h2>
<p class="hint">用户名不能与已有帐号相同（不分大小写）；密码的最短长度在“系统设置”中规定（默认 8 个字符）。</p>
<form method="post" action="/cms/call/ActionSystemAdmin.Insert" id="newAdmin">
  <table class="form">
    <tr><th><label for="AdminName">用户名</label></th><td><input type="text" id="AdminName" name="AdminName" required="required"/></td></tr>
    <tr><th><label for="Password">密码</label></th><td><input type="password" id="Password" name="Password" autocomplete="new-password" required="required"/></td></tr>
    <tr><th><label for="ConfirmPassword">确认密码</label></th><td><input type="password" id="ConfirmPassword" autocomplete="new-password" required="required"/></td></tr>
    <tr><th>超级管理员</th><td><label><input type="checkbox" name="IsAdmin" value="1"/> 是</label></td></tr>
    <tr><th><label for="Description">说明</label></th><td><input type="text" id="Description" name="Description"/></td></tr>
  </table>
  <button type="submit" id="addAdmin">新增</button>
</form>
<script><![CDATA[
(function () {
  var form = document.getElementById('newAdmin');
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    if (!passwordsAgree(form.Password, form.querySelector('#ConfirmPassword'))) return;
    postInPlace(form.getAttribute('action'), new FormData(form)).then(function (answer) {
      if (answer.refused === undefined) window.location.reload();
    }).catch(function (err) { showRefusal(String(err)); });
  });
})();
]]></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
