<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>TavroCMS 管理</title>
<link rel="stylesheet" href="/cms/style.css">
</head>
<body>
<h1>TavroCMS 管理</h1>
<nav>
  <a href="/">浏览网站</a>
  <a href="/cms/web/private/account/view.asp">我的帐号</a>
  <a href="/cms/signout">退出</a>
</nav>

<h2>执行命令</h2>
<p>命令写作 类名.方法名（例如 ActionChannel.CreateIndex），字段每行一个 名称=值。
进度随命令执行逐行显示。</p>
<form id="commandForm">
  <label for="command">命令</label>
  <input type="text" id="command" required placeholder="ActionChannel.CreateIndex">
  <label for="fields">字段</label>
  <textarea id="fields" rows="4" cols="50"></textarea>
  <br><button type="submit">执行</button>
</form>
<pre id="output"></pre>
<script>
(function () {
  var output = document.getElementById('output');
  document.getElementById('commandForm').addEventListener('submit', function (e) {
    e.preventDefault();
    var command = document.getElementById('command').value.trim();
    var body = new URLSearchParams();
    body.append('_charset_', 'UTF-8');
    document.getElementById('fields').value.split('\n').forEach(function (line) {
      var eq = line.indexOf('=');
      if (eq > 0) body.append(line.substring(0, eq).trim(), line.substring(eq + 1));
    });
    output.textContent = '';
    fetch('/cms/call/' + encodeURIComponent(command).replace(/%2E/gi, '.'), {
      method: 'POST', body: body, credentials: 'same-origin'
    }).then(function (response) {
      var charset = /charset=([^;]+)/i.exec(response.headers.get('Content-Type') || '');
      var decoder = new TextDecoder(charset ? charset[1].trim() : 'gbk');
      output.textContent = response.status + ' ' + response.url + '\n';
      var reader = response.body.getReader();
      function pump() {
        return reader.read().then(function (part) {
          if (part.done) return;
          output.textContent += decoder.decode(part.value, { stream: true });
          output.scrollTop = output.scrollHeight;
          return pump();
        });
      }
      return pump();
    }).catch(function (err) { output.textContent += '\n' + err; });
  });
})();
</script>
</body>
</html>
