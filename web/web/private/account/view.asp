<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>我的帐号</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/run.css">
<script src="/cms/common.js"></script>
<script src="/cms/run.js"></script>
</head>
<body class="run">
<h1>我的帐号</h1>
<nav><a href="/cms/web/home.asp">管理首页</a> <a href="/cms/signout" target="_top">退出</a></nav>
<h2>修改密码</h2>
<div id="progress" hidden></div>
<form method="post" action="/cms/call/SystemAction.UpdatePassword" id="passwordForm">
  <table class="form">
    <tr><th><label for="oldPassword">旧密码</label></th>
      <td><input type="password" id="oldPassword" name="oldPassword" autocomplete="current-password" required></td></tr>
    <tr><th><label for="newPassword">新密码</label></th>
      <td><input type="password" id="newPassword" name="newPassword" autocomplete="new-password" required>
        <div class="hint">密码的最短长度在“系统设置”中规定（默认 8 个字符）。</div></td></tr>
    <tr><th><label for="confirmPassword">确认新密码</label></th>
      <td><input type="password" id="confirmPassword" autocomplete="new-password" required></td></tr>
  </table>
  <button type="submit" id="changePassword">修改</button>
</form>
<script>
(function () {
  var form = document.getElementById('passwordForm');
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    if (!passwordsAgree(form.newPassword, document.getElementById('confirmPassword'))) return;
    var fields = new FormData(form);
    postInPlace(form.getAttribute('action'), fields).then(function (answer) {
      if (answer.refused !== undefined) return;
      // The command answers by sending the browser back to this page.
      if (/\/cms\/web\/private\/account\/view\.asp/i.test(answer.url || '')) {
        form.reset();
        showDone('密码修改成功');
      } else {
        showRefusal('没有完成：' + (answer.text || '').replace(/<[^>]*>/g, ' ').trim().substring(0, 200));
      }
    }).catch(function (err) { showRefusal(String(err)); });
  });
})();
</script>
</body>
</html>
