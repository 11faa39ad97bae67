<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>TavroCMS 管理登入</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>TavroCMS 管理登入</h1>
<p id="ended" class="note" hidden>登入已过期或已退出，请重新登入；登入后回到刚才的页面。</p>
<p id="error" class="error" hidden></p>
<form id="loginForm" method="post" action="/cms/call/SystemAction.login" accept-charset="UTF-8">
  <input type="hidden" name="_charset_">
  <label for="AdminName">用户名</label>
  <input type="text" id="AdminName" name="AdminName" autocomplete="username" required>
  <label for="Password">密码</label>
  <input type="password" id="Password" name="Password" autocomplete="current-password" required>
  <label for="verifycode">验证码 <span id="code" class="code">?????</span>
    <a href="#" id="newCode">换一个</a></label>
  <input type="text" id="verifycode" name="verifycode" autocomplete="off" required>
  <br><input type="submit" value="登入">
</form>
<script>
(function () {
  var fields = queryFields();
  // Inside the shell (a session ended while a page was open): the whole window signs in again.
  if (window.top !== window) {
    window.top.location.href = window.location.href;
    return;
  }
  // The page to go back to after signing in (an administration page of this site only).
  if (fields.from && /^\/cms\/[^\/]/i.test(fields.from) && !/^\/cms\/default\.asp/i.test(fields.from)) {
    sessionStorage.setItem('tavroReturn', fields.from);
    var back = document.getElementById('ended');
    back.hidden = false;
  }
  if (fields.Error) {
    var box = document.getElementById('error');
    box.textContent = fields.Error;
    box.hidden = false;
  }
  if (fields.AdminName) document.getElementById('AdminName').value = fields.AdminName;

  // The command answers "verifycode=" followed by the code.
  function loadCode() {
    fetch('/cms/call/SystemAction.verifycode', { credentials: 'same-origin', cache: 'no-store' })
      .then(function (r) { return r.text(); })
      .then(function (text) {
        document.getElementById('code').textContent = text.replace(/^verifycode=/, '');
      });
  }
  document.getElementById('newCode').addEventListener('click', function (e) {
    e.preventDefault();
    loadCode();
  });
  loadCode();
})();
</script>
</body>
</html>
