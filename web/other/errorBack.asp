<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>发生错误</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1 class="font_error">发生错误！</h1>
<p>描述：<span id="Description"></span></p>
<p>来源：<span id="Source"></span></p>
<p><a id="back" href="javascript:history.back()">返回</a></p>
<script>
(function () {
  var fields = queryFields();
  document.getElementById('Description').textContent = fields.Description || '';
  document.getElementById('Source').textContent = fields.Source || '';
  // Only a page of this site is offered as the way back.
  var referrer = fields.referrer || '';
  if (referrer.indexOf(window.location.origin + '/') === 0) {
    document.getElementById('back').href = referrer;
  }
})();
</script>
</body>
</html>
