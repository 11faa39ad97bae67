<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>提示</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>提示</h1>
<p id="message" class="message"></p>
<p><a href="/cms/web/home.asp">管理首页</a></p>
<script>
(function () {
  var fields = queryFields();
  var text = '';
  Object.keys(fields).forEach(function (k) { if (k.toLowerCase() === 'description') text = fields[k]; });
  document.getElementById('message').textContent = text || '操作完成';
})();
</script>
</body>
</html>
