<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>管理员所属组</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>管理员所属组</h1>
<p><a href="/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl">返回管理员列表</a></p>
<div id="progress" hidden></div>
<p>管理员编号：<span id="who"></span>。把管理员加入一个组或移出一个组：</p>
<table class="list" id="teams"><tr><th>编号</th><th>组名</th><th>说明</th><th></th></tr></table>
<script>
(function () {
  var fields = queryFields();
  var adminID = parseInt(fields.AdminID || '0', 10) || 0;
  document.getElementById('who').textContent = adminID;
  fetchXml('/cms/call/XMLSystem.TeamList').then(function (doc) {
    var table = document.getElementById('teams');
    xmlRecords(doc).forEach(function (r) {
      var tr = document.createElement('tr');
      tr.innerHTML = '<td>' + escapeHtml(r[0]) + '</td><td>' + escapeHtml(r[1]) + '</td><td>' +
        escapeHtml(r[2]) + '</td><td><form method="post" action="/cms/call/ActionSystemAdmin.ATRInsert" data-command>' +
        '<input type="hidden" name="AdminID" value="' + adminID + '"><input type="hidden" name="TeamID" value="' +
        escapeHtml(r[0]) + '"><button type="submit">加入</button></form> ' +
        '<a data-command href="/cms/call/ActionSystemAdmin.ATRDelete?AdminID=' + adminID + '&amp;TeamID=' +
        encodeURIComponent(r[0]) + '">移出</a></td>';
      table.appendChild(tr);
    });
  }).catch(function (err) { addInfo('<span class="font_error">' + escapeHtml(err.message) + '</span>'); });
})();
</script>
</body>
</html>
