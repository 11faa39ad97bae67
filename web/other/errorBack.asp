<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>发生错误</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<div id="errorPage"></div>
<script>
(function () {
  var fields = queryFields();
  var box = showErrorBox(fields.Description, fields.Source, fields.Number);
  document.getElementById('errorPage').appendChild(box);
  // 返回 goes back to the page that sent the command (its form as it was typed); the shell
  // itself is never shown inside its own frame.
  var back = box.querySelector('#back');
  var referrer = fields.referrer || '';
  var shell = /^\/cms\/web\/index\.asp/i;
  var path = referrer.indexOf(window.location.origin + '/') === 0
    ? referrer.substring(window.location.origin.length) : '';
  var inFrame = window.top !== window;
  back.replaceWith(back = back.cloneNode(true));
  back.addEventListener('click', function () {
    if (window.history.length > 1) {
      window.history.back();
    } else if (path && !(inFrame && shell.test(path))) {
      window.location.href = path;
    } else {
      window.location.href = inFrame ? '/cms/web/home.asp' : '/cms/web/index.asp';
    }
  });
})();
</script>
</body>
</html>
