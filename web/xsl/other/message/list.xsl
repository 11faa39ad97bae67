<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<xsl:variable name="sent" select="@IsSend != '0'"/>
<html lang="zh-CN">
<head>
  <meta charset="utf-8"/>
  <meta name="viewport" content="width=device-width, initial-scale=1"/>
  <title>消息</title>
  <link rel="stylesheet" href="/cms/style.css"/>
  <link rel="stylesheet" href="/cms/run.css"/>
  <script src="/cms/common.js"></script>
</head>
<body class="run">
<h1><xsl:choose><xsl:when test="$sent">发件箱</xsl:when><xsl:otherwise>收件箱</xsl:otherwise></xsl:choose></h1>
<nav class="actions">
  <a href="/cms/xml/other/message/list.asp?IsSend=0&amp;xslPath=/cms/xsl/other/message/list.xsl">收件箱</a>
  <a href="/cms/xml/other/message/list.asp?IsSend=1&amp;xslPath=/cms/xsl/other/message/list.xsl">发件箱</a>
  <a href="#send">写消息</a>
</nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionMessage.Delete" data-command="" data-confirm="确定删除选中的消息吗？">
<div class="scroll">
<table class="list" id="messages">
  <tr><th></th><th>标题（点开阅读）</th><th><xsl:choose><xsl:when test="$sent">收件人</xsl:when><xsl:otherwise>发件人</xsl:otherwise></xsl:choose></th><th>时间</th><th>类型</th><th>状态</th><xsl:if test="not($sent)"><th></th></xsl:if></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr data-id="{field[1]}">
      <xsl:if test="not($sent) and field[6] != '1'"><xsl:attribute name="class">unread</xsl:attribute></xsl:if>
      <td><input type="checkbox" name="list" value="{field[1]}"/></td>
      <td><details><xsl:if test="not($sent)"><xsl:attribute name="data-read"><xsl:value-of select="field[6]"/></xsl:attribute></xsl:if><summary class="title"><xsl:value-of select="field[2]"/></summary><div class="message"><xsl:value-of select="field[7]"/></div></details></td>
      <td class="who"><xsl:value-of select="field[3]"/></td>
      <td><xsl:value-of select="field[4]"/></td>
      <td><xsl:choose><xsl:when test="field[5] = '0'">系统</xsl:when><xsl:when test="field[5] = '1'">紧急</xsl:when><xsl:otherwise>普通</xsl:otherwise></xsl:choose></td>
      <td class="state"><xsl:choose><xsl:when test="field[6] = '1'">已读</xsl:when><xsl:otherwise>未读</xsl:otherwise></xsl:choose></td>
      <xsl:if test="not($sent)"><td><xsl:if test="field[8] != ''"><button type="button" class="reply" data-sender="{field[8]}">回复</button></xsl:if></td></xsl:if>
    </tr>
  </xsl:for-each>
</table>
</div>
<button type="submit">删除选中的消息</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/other/message/list.asp?IsSend=<xsl:value-of select="@IsSend"/>&amp;xslPath=/cms/xsl/other/message/list.xsl</xsl:with-param></xsl:call-template>
<h2 id="send">写消息</h2>
<form method="post" action="/cms/call/ActionMessage.SendMessage" id="sendForm">
  <input type="hidden" name="ReceiveIDs" value=""/>
  <table class="form">
    <tr><th>收件人</th><td><div id="receivers" class="receivers">正在读取帐号…</div></td></tr>
    <tr><th><label for="MessageTitle">标题</label></th><td><input type="text" id="MessageTitle" name="MessageTitle" required="required" class="wide"/></td></tr>
    <tr><th><label for="MessageType">类型</label></th><td><select id="MessageType" name="MessageType"><option value="2">普通</option><option value="1">紧急</option></select></td></tr>
    <tr><th><label for="MessageContent">内容</label></th><td><textarea id="MessageContent" name="MessageContent" rows="5" class="wide"></textarea></td></tr>
  </table>
  <button type="submit" id="sendMessage">发送</button>
</form>
<script><![CDATA[
(function () {
  // The shell's unread count follows what is read here.
  function refreshShell() {
    try { if (window.top !== window && window.top.refreshUnread) window.top.refreshUnread(); } catch (e) { }
  }
  // Opening an unread message marks it read.
  document.querySelectorAll('details[data-read]').forEach(function (d) {
    d.addEventListener('toggle', function () {
      if (!d.open || d.dataset.read === '1') return;
      var row = d.closest('tr');
      var body = new URLSearchParams();
      body.append('MessageID', row.dataset.id);
      fetch('/cms/call/ActionMessage.Readed', { method: 'POST', body: body, credentials: 'same-origin',
                                               headers: commandHeaders() })
        .then(function (r) { return r.text(); })
        .then(function (text) {
          if (text.trim() !== '1') return;
          d.dataset.read = '1';
          row.classList.remove('unread');
          row.querySelector('.state').textContent = '已读';
          refreshShell();
        });
    });
  });

  // Receivers by name, from the accounts.
  var box = document.getElementById('receivers');
  fetchXml('/cms/call/XMLMessage.Receivers').then(function (doc) {
    box.innerHTML = '';
    xmlRecords(doc).forEach(function (r) {
      var label = document.createElement('label');
      label.className = 'inline';
      label.innerHTML = '<input type="checkbox" class="receiver" value="' + escapeHtml(r[0]) + '"> ' + escapeHtml(r[1]);
      box.appendChild(label);
    });
  }).catch(function (err) { box.textContent = err.message; });

  var form = document.getElementById('sendForm');
  function choose(id) {
    box.querySelectorAll('input.receiver').forEach(function (c) { c.checked = c.value === id; });
  }
  document.querySelectorAll('button.reply').forEach(function (button) {
    button.addEventListener('click', function () {
      var row = button.closest('tr');
      choose(button.dataset.sender);
      var title = row.querySelector('.title').textContent;
      form.MessageTitle.value = /^回复：/.test(title) ? title : '回复：' + title;
      form.MessageContent.value = '';
      form.scrollIntoView();
      form.MessageContent.focus();
    });
  });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var ids = [];
    box.querySelectorAll('input.receiver:checked').forEach(function (c) { ids.push(c.value); });
    if (!ids.length) { addInfo('<span class="font_error">请选择收件人</span>'); return; }
    form.ReceiveIDs.value = ids.join(',');
    runCommand(form.getAttribute('action'), new FormData(form));
  });
})();
]]></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
