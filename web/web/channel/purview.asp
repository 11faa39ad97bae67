<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>频道权限</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<p class="trail"><a id="backToChannel" href="#">返回频道</a></p>
<h1>频道权限：<span id="ChannelName"></span></h1>
<div id="progress" hidden></div>
<p>内容录入员可以在这个频道里新增、修改文章；频道管理员还可以管理频道、发布。超级管理员拥有全部权限。
  权限在管理员下次登入时生效。“应用于子频道”把已保存的权限复制到全部子频道（没有权限时清除子频道上的权限）。</p>
<h2>管理员</h2>
<table class="list" id="admins"><tr><th>编号</th><th>用户名</th><th>说明</th><th>权限</th><th></th></tr></table>
<h2>用户组</h2>
<table class="list" id="teams"><tr><th>编号</th><th>组名</th><th>说明</th><th>权限</th><th></th></tr></table>
<script>
(function () {
  var channelID = parseInt(queryFields().ChannelID || '0', 10) || 0;
  var RIGHTS = [['0', '无权限'], ['1', '内容录入员'], ['2', '频道管理员']];
  document.getElementById('backToChannel').href = '/cms/xml/channel/view.asp?ChannelID=' + channelID;

  function fail(err) {
    addInfo('<span class="font_error">' + escapeHtml(err.message || String(err)) + '</span>');
  }

  // Every record of a paged list, page after page.
  function allRecords(url) {
    var rows = [];
    function page(n) {
      return fetchXml(url + '?nowPage=' + n).then(function (doc) {
        rows = rows.concat(xmlRecords(doc));
        var records = doc.querySelector('records');
        var last = parseInt((records && records.getAttribute('allPage')) || '1', 10);
        return n < last ? page(n + 1) : rows;
      });
    }
    return page(1);
  }

  // The answer of a rights command: "0", "1" or "2" (reads), "1" or "0" (changes).
  function call(command, query, post) {
    return fetch('/cms/call/ActionChannelPurview.' + command + '?' + new URLSearchParams(query),
                 { method: post ? 'POST' : 'GET', credentials: 'same-origin', cache: 'no-store',
                   headers: commandHeaders() })
      .then(function (r) { return r.text(); })
      .then(function (text) { return text.trim(); });
  }

  function row(table, kind, id, name, description, isSuper) {
    var key = kind === 'team' ? 'TeamID' : 'AdminID';
    var tr = document.createElement('tr');
    tr.dataset[kind] = id;
    tr.innerHTML = '<td>' + escapeHtml(id) + '</td><td>' + escapeHtml(name) +
      (isSuper ? ' <span class="hint">（超级管理员）</span>' : '') + '</td><td>' +
      escapeHtml(description) + '</td><td><select name="PCode" title="权限" disabled>' +
      RIGHTS.map(function (r) { return '<option value="' + r[0] + '">' + r[1] + '</option>'; }).join('') +
      '</select></td><td class="actions"><button type="button" class="set">保存</button>' +
      '<button type="button" class="child">应用于子频道</button> <span class="state"></span></td>';
    table.appendChild(tr);
    var select = tr.querySelector('select');
    var state = tr.querySelector('.state');
    var query = { ChannelID: channelID };
    query[key] = id;
    function show(text, ok) {
      state.textContent = text;
      state.className = 'state ' + (ok ? 'saved' : 'font_error');
    }
    call(kind === 'team' ? 'GetTeamP' : 'GetAdminP', query, false).then(function (code) {
      select.value = /^[012]$/.test(code) ? code : '0';
      select.disabled = false;
    }).catch(fail);
    tr.querySelector('.set').addEventListener('click', function () {
      var q = Object.assign({ PCode: select.value }, query);
      call(kind === 'team' ? 'SetTeamP' : 'SetAdminP', q, true).then(function (answer) {
        show(answer === '1' ? '已保存' : '保存失败', answer === '1');
      }).catch(fail);
    });
    tr.querySelector('.child').addEventListener('click', function () {
      if (!window.confirm('把 ' + name + ' 在这个频道已保存的权限应用到全部子频道吗？')) return;
      call('UseInChild', query, true).then(function (answer) {
        show(answer === '1' ? '已应用于子频道' : '应用失败（这个频道没有子频道？）', answer === '1');
      }).catch(fail);
    });
  }

  fetchXml('/cms/call/XMLChannel.View?ChannelID=' + channelID).then(function (doc) {
    document.getElementById('ChannelName').textContent = xmlText(doc, 'Channel > ChannelName');
    document.title = '频道权限：' + xmlText(doc, 'Channel > ChannelName');
  }).catch(fail);
  allRecords('/cms/call/XMLSystem.AdminList').then(function (rows) {
    var table = document.getElementById('admins');
    rows.forEach(function (r) {
      row(table, 'admin', r[0], r[1], r[3], /^(true|1|-1)$/i.test(r[2]));
    });
  }).catch(fail);
  allRecords('/cms/call/XMLSystem.TeamList').then(function (rows) {
    var table = document.getElementById('teams');
    if (!rows.length) {
      var tr = document.createElement('tr');
      tr.innerHTML = '<td colspan="5">还没有用户组。</td>';
      table.appendChild(tr);
    }
    rows.forEach(function (r) { row(table, 'team', r[0], r[1], r[2], false); });
  }).catch(fail);
})();
</script>
</body>
</html>
