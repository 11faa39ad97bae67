<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>发布</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>发布</h1>
<div id="progress" hidden></div>
<h2>站点首页</h2>
<form method="post" action="/cms/call/ActionChannel.CreateIndex" data-command>
  <button type="submit" id="publishSiteIndex">发布站点首页</button>
</form>
<h2>频道</h2>
<form method="post" action="/cms/call/ActionChannel.PublicAll" data-command id="channelForm">
  <label for="ChannelID">频道</label>
  <select id="ChannelID" name="ChannelID"></select>
  <button type="submit" id="publishChannel">发布整个频道</button>
  <button type="submit" formaction="/cms/call/ActionChannel.PublicIndex" id="publishChannelIndex">只发布频道首页</button>
</form>
<h2>整个网站</h2>
<p>依次发布每个顶级频道（连同它的下级频道和文章），最后发布站点首页。</p>
<button type="button" id="publishSite">发布整个网站</button>
<h2>附带页面</h2>
<p>站点级附带页面在 <a href="/cms/xml/channel/index/view.asp">首页设置</a> 里发布，频道的附带页面在频道页面里发布。</p>
<script>
(function () {
  var select = document.getElementById('ChannelID');
  var top = [];
  fetchXml('/cms/call/XMLChannel.ListXML').then(function (doc) {
    var rows = xmlRecords(doc);  // ChannelID, ChannelName, ParentID, Order_
    var depth = { 0: -1 };
    var children = {};
    rows.forEach(function (r) { (children[r[2]] = children[r[2]] || []).push(r); });
    (function walk(parent, level) {
      (children[parent] || []).forEach(function (r) {
        if (level === 0) top.push(r[0]);
        var option = document.createElement('option');
        option.value = r[0];
        option.textContent = new Array(level + 1).join('　') + r[1];
        select.appendChild(option);
        walk(r[0], level + 1);
      });
    })('0', 0);
  });
  document.getElementById('publishSite').addEventListener('click', function () {
    var chain = Promise.resolve();
    top.forEach(function (id) {
      chain = chain.then(function () {
        var fields = new FormData();
        fields.append('ChannelID', id);
        return runCommand('/cms/call/ActionChannel.PublicAll', fields);
      });
    });
    chain.then(function () { return runCommand('/cms/call/ActionChannel.CreateIndex', new FormData()); });
  });
})();
</script>
</body>
</html>
