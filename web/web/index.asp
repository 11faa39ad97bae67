<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>TavroCMS 管理</title>
<link rel="stylesheet" href="/cms/style.css">
<link rel="stylesheet" href="/cms/run.css">
<script src="/cms/common.js"></script>
<script src="/cms/tree.js"></script>
</head>
<body class="shell">
<header class="top">
  <span class="brand">TavroCMS 管理</span>
  <button type="button" id="menuToggle" class="phone-only" aria-expanded="false" aria-controls="menu">菜单</button>
  <button type="button" id="treeToggle" class="phone-only" aria-expanded="false" aria-controls="leftFrame">频道</button>
  <!-- One entry per page; data-role says who sees it: super (super administrators), channel
       (channel administrators), entry (anyone with a channel right), none for everybody. -->
  <nav id="menu" hidden>
    <a href="/cms/web/home.asp" target="main">管理首页</a>
    <a href="/cms/web/publish.asp" target="main" data-role="channel">发布</a>
    <a href="/cms/xml/channel/index/view.asp" target="main" data-role="super">首页设置</a>
    <a href="/cms/xml/template/list.asp" target="main" data-role="super">模板</a>
    <a href="/cms/web/system/config/view.asp" target="main" data-role="super">系统设置</a>
    <a href="/cms/xml/private/myArticle/list.asp" target="main">我的文章</a>
    <a href="/cms/xml/other/message/list.asp?IsSend=0&amp;xslPath=/cms/xsl/other/message/list.xsl" target="main" id="messagesLink">消息<span id="unread" class="badge" hidden></span></a>
    <a href="/cms/xml/other/condition/list.asp" target="main" data-role="super">列表条件</a>
    <a href="/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl" target="main" data-role="entry">采集</a>
    <a href="/cms/xml/system/admin/list.asp?xslPath=/cms/xsl/system/admin/list.xsl" target="main" data-role="super">管理员</a>
    <a href="/cms/xml/system/log/list.asp" target="main" data-role="super">日志</a>
    <a href="/cms/xml/system/backup/list.asp" target="main" data-role="super">备份</a>
    <a href="/cms/web/file/view.asp" target="main" data-role="super">文件</a>
    <a href="/cms/web/remote/ftpsite/view.asp" target="main" data-role="super">远程发布</a>
    <a href="/cms/web/private/account/view.asp" target="main">我的帐号</a>
    <a href="/" target="_blank">浏览网站</a>
    <a href="/cms/signout" target="_top" id="signOut">退出</a>
  </nav>
  <span id="who" class="who"></span>
</header>
<div class="panes">
  <aside id="leftFrame">
    <div class="tree-head">频道 <a href="/cms/web/channel/add.asp?ParentID=0" target="main" id="addTopChannel" data-role="super">＋新增</a></div>
    <div id="tree"></div>
  </aside>
  <iframe name="main" id="main" src="/cms/web/home.asp" title="内容"></iframe>
</div>
<script>
(function () {
  var frame = document.getElementById('main');
  // A page to come back to after a new sign-in.
  var back = sessionStorage.getItem('tavroReturn');
  sessionStorage.removeItem('tavroReturn');
  if (back && /^\/cms\/[^\/]/i.test(back) && !/^\/cms\/(default|web\/index)\.asp/i.test(back)) {
    frame.src = back;
  }
  window.deeptree = new ChannelTree(document.getElementById('tree'), 'main');
  applyRoles(document).then(function (rights) {
    document.getElementById('menu').hidden = false;
    document.getElementById('who').textContent = rights.name +
      (rights.isSuper ? '（超级管理员）' : rights.ipur.length ? '（频道管理员）' : '（内容录入员）');
    window.deeptree.rights = rights;
    window.deeptree.Reload();
  }).catch(function () {
    // The session ended (common.js went to the sign-in page) or the rights could not be read:
    // the menu shows, the commands decide.
    document.getElementById('menu').hidden = false;
    window.deeptree.Reload();
  });

  // At phone width the menu and the tree open from their buttons and close when a page opens.
  function toggle(name, button, open) {
    document.body.classList.toggle(name, open);
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  var menuToggle = document.getElementById('menuToggle');
  var treeToggle = document.getElementById('treeToggle');
  menuToggle.addEventListener('click', function () {
    toggle('menu-open', menuToggle, !document.body.classList.contains('menu-open'));
    toggle('tree-open', treeToggle, false);
  });
  treeToggle.addEventListener('click', function () {
    toggle('tree-open', treeToggle, !document.body.classList.contains('tree-open'));
    toggle('menu-open', menuToggle, false);
  });
  frame.addEventListener('load', function () {
    toggle('menu-open', menuToggle, false);
    toggle('tree-open', treeToggle, false);
  });

  // The shell's own links ask the page in the frame before they replace it.
  document.addEventListener('click', function (e) {
    var link = e.target.closest ? e.target.closest('a[target=main]') : null;
    if (!link) return;
    var page = null;
    try { page = frame.contentWindow; } catch (err) { page = null; }
    if (page && typeof page.tavroMayLeave === 'function' && !page.tavroMayLeave()) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }, true);
})();
// The unread count beside 消息: on load, every minute, and when a page reads a message.
function refreshUnread() {
  fetch('/cms/call/XMLMessage.UnreadCount', { credentials: 'same-origin', cache: 'no-store' })
    .then(function (r) { return r.ok ? r.text() : ''; })
    .then(function (text) {
      var n = parseInt(text, 10) || 0, badge = document.getElementById('unread');
      badge.textContent = n ? String(n) : '';
      badge.hidden = n === 0;
      badge.title = n + ' 条未读消息';
    }).catch(function () { });
}
refreshUnread();
setInterval(refreshUnread, 60000);
</script>
</body>
</html>
