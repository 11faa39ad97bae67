<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>管理首页</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>欢迎使用 TavroCMS</h1>
<p>左边是频道树：点一个频道打开它的页面（频道管理员）或它的文章列表（内容录入员），从那里新增文章和发布。灰色的频道你没有权限。</p>
<ul class="menu">
  <li data-role="super"><a href="/cms/web/channel/add.asp?ParentID=0">新增顶级频道</a></li>
  <li data-role="channel"><a href="/cms/web/publish.asp">发布网站</a>：站点首页、频道、整个网站、附带页面</li>
  <li data-role="super"><a href="/cms/xml/channel/index/view.asp">首页设置</a>：站点首页的文件名、目录和模板，站点级附带页面</li>
  <li data-role="super"><a href="/cms/web/system/config/view.asp">系统设置</a>：列表每页条数、上传类型、水印等</li>
  <li><a href="/cms/xml/private/myArticle/list.asp">我添加的文章</a></li>
  <li data-role="super"><a href="/cms/web/file/view.asp">文件管理</a>：浏览网站目录，新建文件夹、改名、删除、上传</li>
  <li data-role="super"><a href="/cms/web/remote/ftpsite/view.asp">远程发布</a>：FTP 站点、文件同步列表、内容同步列表</li>
  <li><a href="/cms/web/private/account/view.asp">修改我的密码</a></li>
</ul>
<script>applyRoles(document).catch(function () { /* the session ended */ });</script>
</body>
</html>
