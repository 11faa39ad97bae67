<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>管理员所属组</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/run.css">
<script src="/cms/common.js"></script>
<script src="/cms/run.js"></script>
</head>
<body class="run">
<h1>管理员所属组：<span id="adminName"></span></h1>
<p><a href="/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl">返回管理员列表</a></p>
<div id="progress" hidden></div>
<div class="scroll">
<table class="list" id="teams"><tr><th>编号</th><th>所属组</th><th></th></tr></table>
</div>
<p class="hint" id="noTeams" hidden>还没有加入任何组。</p>
<h2>加入一个组</h2>
<form method="post" action="/cms/call/ActionSystemAdmin.ATRInsert" id="addTeam">
  <input type="hidden" name="AdminID" value="">
  <label for="TeamID">用户组</label>
  <select id="TeamID" name="TeamID"></select>
  <button type="submit" id="join">加入</button>
</form>
<script>
(function () {
  var fields = queryFields();
  var adminID = parseInt(fields.AdminID || '0', 10) || 0;
  var form = document.getElementById('addTeam');
  form.AdminID.value = String(adminID);
  var table = document.getElementById('teams');
  var joined = {};
  function failed(err) { showRefusal(err.message || String(err)); }
  fetchXml('/cms/call/XMLSystem.AdminUpdate?AdminID=' + adminID).then(function (doc) {
    document.getElementById('adminName').textContent = xmlText(doc, 'AdminName') || ('编号 ' + adminID);
  }).catch(failed);
  fetchXml('/cms/call/XMLSystem.MemberList?AdminID=' + adminID).then(function (doc) {
    var rows = xmlRecords(doc);
    document.getElementById('noTeams').hidden = rows.length > 0;
    rows.forEach(function (r) {
      joined[r[2]] = true;
      var tr = document.createElement('tr');
      tr.dataset.team = r[2];
      tr.innerHTML = '<td>' + escapeHtml(r[2]) + '</td><td class="name">' + escapeHtml(r[3]) + '</td><td>' +
        '<a class="remove" data-command data-confirm="退出 ' + escapeHtml(r[3]) + ' 吗？" href="/cms/call/ActionSystemAdmin.ATRDelete?AdminID=' +
        adminID + '&amp;TeamID=' + encodeURIComponent(r[2]) + '">移出</a></td>';
      table.appendChild(tr);
    });
    return fetchXml('/cms/call/XMLSystem.TeamList');
  }).then(function (doc) {
    var select = document.getElementById('TeamID');
    xmlRecords(doc).forEach(function (r) {
      var option = document.createElement('option');
      option.value = r[0];
      option.textContent = r[1] + (joined[r[0]] ? '（已加入）' : '');
      select.appendChild(option);
    });
  }).catch(failed);
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    postInPlace(form.getAttribute('action'), new FormData(form)).then(function (answer) {
      if (answer.refused === undefined) window.location.reload();
    }).catch(failed);
  });
})();
</script>
</body>
</html>
