<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>提示信息</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>提示信息</h1>
<p id="description"></p>
<p><a href="/cms/web/index.asp">返回首页</a></p>
<script>
document.getElementById('description').textContent = queryFields().description || '';
</script>
</body>
</html>
