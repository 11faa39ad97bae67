<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>用户组成员</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/run.css">
<script src="/cms/common.js"></script>
<script src="/cms/run.js"></script>
</head>
<body class="run">
<h1>用户组成员：<span id="teamName"></span></h1>
<p><a href="/cms/xml/system/team/list.asp?xslPath=/cms/xsl/system/team/list.xsl">返回用户组列表</a></p>
<div id="progress" hidden></div>
<div class="scroll">
<table class="list" id="members"><tr><th>编号</th><th>成员</th><th></th></tr></table>
</div>
<p class="hint" id="noMembers" hidden>本组还没有成员。</p>
<h2>加入成员</h2>
<form method="post" action="/cms/call/ActionSystemTeam.ATRInsert" id="addMember">
  <input type="hidden" name="TeamID" value="">
  <label for="AdminID">管理员</label>
  <select id="AdminID" name="AdminID"></select>
  <button type="submit" id="join">加入本组</button>
</form>
<script>
(function () {
  var fields = queryFields();
  var teamID = parseInt(fields.teamID || fields.TeamID || '0', 10) || 0;
  var form = document.getElementById('addMember');
  form.TeamID.value = String(teamID);
  var table = document.getElementById('members');
  var inTeam = {};
  function failed(err) { showRefusal(err.message || String(err)); }
  fetchXml('/cms/call/XMLSystem.TeamUpdate?TeamID=' + teamID).then(function (doc) {
    document.getElementById('teamName').textContent = xmlText(doc, 'TeamName') || ('编号 ' + teamID);
  }).catch(failed);
  fetchXml('/cms/call/XMLSystem.MemberList?TeamID=' + teamID).then(function (doc) {
    var rows = xmlRecords(doc);
    document.getElementById('noMembers').hidden = rows.length > 0;
    rows.forEach(function (r) {
      inTeam[r[0]] = true;
      var tr = document.createElement('tr');
      tr.dataset.admin = r[0];
      tr.innerHTML = '<td>' + escapeHtml(r[0]) + '</td><td class="name">' + escapeHtml(r[1]) + '</td><td>' +
        '<a class="remove" data-command data-confirm="把 ' + escapeHtml(r[1]) + ' 移出本组吗？" href="/cms/call/ActionSystemTeam.ATRDelete?TeamID=' +
        teamID + '&amp;AdminID=' + encodeURIComponent(r[0]) + '">移出</a></td>';
      table.appendChild(tr);
    });
    return fetchXml('/cms/call/XMLMessage.Receivers');
  }).then(function (doc) {
    var select = document.getElementById('AdminID');
    xmlRecords(doc).forEach(function (r) {
      var option = document.createElement('option');
      option.value = r[0];
      option.textContent = r[1] + (inTeam[r[0]] ? '（已在本组）' : '');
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
