<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>用户组成员</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>用户组成员</h1>
<p><a href="/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl">返回用户组列表</a></p>
<div id="progress" hidden></div>
<p>组编号：<span id="which"></span>。把管理员加入本组或移出本组：</p>
<table class="list" id="admins"><tr><th>编号</th><th>用户名</th><th>说明</th><th></th></tr></table>
<script>
(function () {
  var fields = queryFields();
  var teamID = parseInt(fields.teamID || fields.TeamID || '0', 10) || 0;
  document.getElementById('which').textContent = teamID;
  fetchXml('/cms/call/XMLSystem.AdminList').then(function (doc) {
    var table = document.getElementById('admins');
    xmlRecords(doc).forEach(function (r) {
      var tr = document.createElement('tr');
      tr.innerHTML = '<td>' + escapeHtml(r[0]) + '</td><td>' + escapeHtml(r[1]) + '</td><td>' +
        escapeHtml(r[3]) + '</td><td><form method="post" action="/cms/call/ActionSystemTeam.ATRInsert" data-command>' +
        '<input type="hidden" name="TeamID" value="' + teamID + '"><input type="hidden" name="AdminID" value="' +
        escapeHtml(r[0]) + '"><button type="submit">加入</button></form> ' +
        '<a data-command href="/cms/call/ActionSystemTeam.ATRDelete?TeamID=' + teamID + '&amp;AdminID=' +
        encodeURIComponent(r[0]) + '">移出</a></td>';
      table.appendChild(tr);
    });
  }).catch(function (err) { addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>'); });
})();
</script>
</body>
</html>
