<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>我的帐号</title>
<link rel="stylesheet" href="/cms/style.css">
</head>
<body>
<h1>我的帐号</h1>
<nav><a href="/cms/web/index.asp">管理首页</a> <a href="/cms/signout">退出</a></nav>
<h2>修改密码</h2>
<form method="post" action="/cms/call/SystemAction.UpdatePassword" accept-charset="UTF-8">
  <input type="hidden" name="_charset_">
  <label for="oldPassword">旧密码</label>
  <input type="password" id="oldPassword" name="oldPassword" autocomplete="current-password">
  <label for="newPassword">新密码</label>
  <input type="password" id="newPassword" name="newPassword" autocomplete="new-password">
  <br><input type="submit" value="修改">
</form>
</body>
</html>
