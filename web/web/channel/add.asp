<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>新增频道</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
<script src="/cms/template-pick.js"></script>
</head>
<body>
<h1>新增频道</h1>
<p id="parentText"></p>
<div id="progress" hidden></div>
<form id="channelForm" method="post" action="/cms/call/ActionChannel.Insert" data-command>
  <input type="hidden" name="ParentID" id="ParentID" value="0">
  <table class="form">
    <tr><th><label for="ChannelName">频道名称</label></th><td><input type="text" id="ChannelName" name="ChannelName" required></td></tr>
    <tr><th><label for="ChannelPath">频道目录</label></th><td><input type="text" id="ChannelPath" name="ChannelPath" required placeholder="/news/"></td></tr>
    <tr><th><label for="ImagePath">上传目录</label></th><td><input type="text" id="ImagePath" name="ImagePath" required placeholder="/upload/news/"></td></tr>
    <tr><th><label for="IndexPage">首页文件名</label></th><td><input type="text" id="IndexPage" name="IndexPage" value="index.html" required></td></tr>
    <tr><th><label for="IndexTemplate">列表模板</label></th><td><input type="text" id="IndexTemplate" name="IndexTemplate" value="/templates/channel.html"></td></tr>
    <tr><th><label for="DetailTemplate">文章模板</label></th><td><input type="text" id="DetailTemplate" name="DetailTemplate" value="/templates/detail.html"></td></tr>
    <tr><th><label for="FileExpend">文章扩展名</label></th><td><input type="text" id="FileExpend" name="FileExpend" value=".html"></td></tr>
    <tr><th><label for="NamedRule">文章命名</label></th><td><select id="NamedRule" name="NamedRule"><option value="0">按编号</option><option value="1">按日期目录</option><option value="2">按时间</option></select></td></tr>
    <tr><th><label for="TitleListNum">列表每页条数</label></th><td><input type="number" id="TitleListNum" name="TitleListNum" value="20" min="1"></td></tr>
    <tr><th><label for="IndexCount">生成列表页数</label></th><td><input type="number" id="IndexCount" name="IndexCount" value="1" min="0"></td></tr>
    <tr><th><label for="StateAfterAdd">新增文章后</label></th><td><select id="StateAfterAdd" name="StateAfterAdd"><option value="0">只保存</option><option value="1">生成文章页</option><option value="2">生成并发布</option></select></td></tr>
    <tr><th>随上级发布</th><td><label><input type="checkbox" name="IsPublicBy" value="1"> 发布上级频道首页时一起发布</label></td></tr>
    <tr><th>关闭</th><td><label><input type="checkbox" name="IsClose" value="1"> 先不开放</label></td></tr>
  </table>
  <button type="submit" id="save">保存</button>
</form>
<script>
(function () {
  var fields = queryFields();
  var parentID = parseInt(fields.ParentID || '0', 10) || 0;
  document.getElementById('ParentID').value = parentID;
  if (!parentID) {
    document.getElementById('parentText').textContent = '上级：（顶级频道）';
    return;
  }
  // Folders below the parent's are proposed.
  fetchXml('/cms/call/ActionChannel.GetParentPath?ChannelID=' + parentID).then(function (doc) {
    var node = doc.documentElement;
    var path = node.getAttribute('ChannelPath') || '';
    var image = node.getAttribute('ImagePath') || '';
    if (path && path.slice(-1) !== '/') path += '/';
    if (image && image.slice(-1) !== '/') image += '/';
    document.getElementById('parentText').textContent = '上级频道目录：' + path;
    document.getElementById('ChannelPath').placeholder = path + 'name/';
    document.getElementById('ImagePath').placeholder = image + 'name/';
  }).catch(function () {});
})();
</script>
</body>
</html>
