<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template name="logRow">
  <xsl:param name="row"/>
  <xsl:param name="none"/>
  <xsl:choose>
    <xsl:when test="$row/LogTime">
      <p class="when"><xsl:value-of select="$row/LogTime"/></p>
      <p><xsl:value-of select="$row/LogOpr"/>：<xsl:value-of select="$row/Description"/></p>
      <p class="hint">操作人：<xsl:value-of select="$row/AdminName"/></p>
    </xsl:when>
    <xsl:otherwise><p class="hint"><xsl:value-of select="$none"/></p></xsl:otherwise>
  </xsl:choose>
</xsl:template>
<xsl:template match="/node">
<html lang="zh-CN">
<head>
  <meta charset="utf-8"/>
  <meta name="viewport" content="width=device-width, initial-scale=1"/>
  <title>管理首页</title>
  <link rel="stylesheet" href="/cms/style.css"/>
  <link rel="stylesheet" href="/cms/run.css"/>
  <script src="/cms/common.js"></script>
</head>
<body class="run">
<h1>管理首页</h1>
<p><xsl:value-of select="AdminName"/>，你好。左边是频道树：点一个频道查看它的文章和设置。</p>
<div class="cards">
  <section class="card" id="articles">
    <h2>文章</h2>
    <dl>
      <dt>已发布</dt><dd id="published"><xsl:value-of select="articles/published"/></dd>
      <dt>已生成未发布</dt><dd id="generated"><xsl:value-of select="articles/generated"/></dd>
      <dt>未生成</dt><dd id="draft"><xsl:value-of select="articles/draft"/></dd>
      <dt>合计</dt><dd id="total"><xsl:value-of select="articles/total"/></dd>
    </dl>
  </section>
  <section class="card" id="unreadCard">
    <h2>未读消息</h2>
    <p class="figure" id="unreadCount"><xsl:value-of select="unread"/></p>
    <p><a href="/cms/xml/other/message/list.asp?IsSend=0&amp;xslPath=/cms/xsl/other/message/list.xsl">打开收件箱</a></p>
  </section>
  <section class="card" id="lastPublish">
    <h2>最近一次发布</h2>
    <xsl:call-template name="logRow"><xsl:with-param name="row" select="publish"/><xsl:with-param name="none">还没有发布过</xsl:with-param></xsl:call-template>
    <p><a href="/cms/web/publish.asp">发布网站</a></p>
  </section>
  <xsl:if test="IsAdmin = 'True'">
  <section class="card" id="lastBackup">
    <h2>最近一次备份</h2>
    <xsl:call-template name="logRow"><xsl:with-param name="row" select="backup"/><xsl:with-param name="none">还没有备份过</xsl:with-param></xsl:call-template>
  </section>
  </xsl:if>
</div>
<h2>我最近添加的文章</h2>
<xsl:choose>
  <xsl:when test="mine/records/record">
    <div class="scroll">
    <table class="list" id="mine">
      <tr><th>标题</th><th>频道</th><th>状态</th><th>添加时间</th></tr>
      <xsl:for-each select="mine/records/record">
        <tr><td><a href="/cms/web/article/edit.asp?ArticleID={field[1]}&amp;ChannelID={field[6]}"><xsl:value-of select="field[2]"/></a></td>
          <td><xsl:value-of select="field[3]"/></td><td class="nowrap"><xsl:value-of select="field[4]"/></td><td><xsl:value-of select="field[5]"/></td></tr>
      </xsl:for-each>
    </table>
    </div>
    <p><a href="/cms/xml/private/myArticle/list.asp">我添加的全部文章</a></p>
  </xsl:when>
  <xsl:otherwise><p class="hint" id="mine">你还没有添加文章。</p></xsl:otherwise>
</xsl:choose>
<h2>常用</h2>
<ul class="menu">
  <li><a href="/cms/web/channel/add.asp?ParentID=0">新增顶级频道</a></li>
  <li><a href="/cms/web/publish.asp">发布网站</a>：站点首页、频道、整个网站、附带页面</li>
  <li><a href="/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl">采集</a>：采集规则、测试和采集</li>
  <li><a href="/cms/web/file/view.asp">文件管理</a></li>
  <li><a href="/cms/web/remote/ftpsite/view.asp">远程发布</a></li>
  <li><a href="/cms/web/private/account/view.asp">我的帐号</a></li>
</ul>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
