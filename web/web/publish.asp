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
<section data-role="super">
<h2>站点首页</h2>
<form method="post" action="/cms/call/ActionChannel.CreateIndex" data-command>
  <button type="submit" id="publishSiteIndex">发布站点首页</button>
</form>
</section>
<h2>频道</h2>
<form method="post" action="/cms/call/ActionChannel.PublicAll" data-command id="channelForm">
  <label for="ChannelID">频道</label>
  <select id="ChannelID" name="ChannelID"></select>
  <button type="submit" id="publishChannel" data-publish-channel="">发布整个频道</button>
  <button type="submit" formaction="/cms/call/ActionChannel.PublicIndex" id="publishChannelIndex">只发布频道首页</button>
</form>
<section data-role="super">
<h2>整个网站</h2>
<p>依次发布每个顶级频道（连同它的下级频道和文章），最后发布站点首页。</p>
<button type="button" id="publishSite">发布整个网站</button>
</section>
<h2>附带页面</h2>
<p>站点级附带页面在 <a href="/cms/xml/channel/index/view.asp">首页设置</a> 里发布，频道的附带页面在频道页面里发布。</p>
<script>
(function () {
  var select = document.getElementById('ChannelID');
  var top = [];
  Promise.all([channelRows(), applyRoles(document)]).then(function (got) {
    var rows = got[0];  // ChannelID, ChannelName, ParentID, Order_
    var rights = got[1];
    var depth = { 0: -1 };
    var children = {};
    rows.forEach(function (r) { (children[r[2]] = children[r[2]] || []).push(r); });
    (function walk(parent, level) {
      (children[parent] || []).forEach(function (r) {
        if (level === 0) top.push(r[0]);
        var right = channelRight(rights, r[0]);
        if (right !== 'super' && right !== 'AF001') {
          walk(r[0], level + 1);
          return;
        }
        var option = document.createElement('option');
        option.value = r[0];
        option.textContent = new Array(level + 1).join('　') + r[1];
        select.appendChild(option);
        walk(r[0], level + 1);
      });
    })('0', 0);
  });
  var siteButton = document.getElementById('publishSite');
  if (siteButton) siteButton.addEventListener('click', function () {
    // Channels without any article end in "提取记录集为空！": say so before the run.
    Promise.all(top.map(channelFacts)).then(function (all) {
      var empty = all.filter(function (f) { return f.own === 0 && f.below === 0; })
        .map(function (f) { return '「' + f.name + '」'; });
      var question = empty.length
        ? '这些频道还没有文章，发布时会报告“提取记录集为空！”：' + empty.join('、') + '。确定发布整个网站吗？'
        : '确定发布整个网站吗？会依次发布 ' + top.length + ' 个顶级频道和站点首页。';
      if (window.confirm(question)) publishSite();
    });
  });
  function publishSite() {
    var chain = Promise.resolve();
    top.forEach(function (id) {
      chain = chain.then(function () {
        var fields = new FormData();
        fields.append('ChannelID', id);
        return runCommand('/cms/call/ActionChannel.PublicAll', fields);
      });
    });
    chain.then(function () { return runCommand('/cms/call/ActionChannel.CreateIndex', new FormData()); });
  }
})();
</script>
</body>
</html>
