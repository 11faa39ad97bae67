<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template match="/">
<xsl:variable name="c" select="node/Channel"/>
<xsl:variable name="id" select="$c/ChannelID"/>
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title" select="concat('频道：', $c/ChannelName)"/></xsl:call-template>
<body data-channel="{$id}">
<p class="trail"><xsl:copy-of select="node/PositionURL/node()"/></p>
<h1>频道：<span id="ChannelName"><xsl:value-of select="$c/ChannelName"/></span></h1>
<div id="progress" hidden="hidden"></div>
<nav class="actions">
  <a id="articleList" href="/cms/xml/article/list.asp?arrBefore14={$id}&amp;arrAfter14={$id}&amp;xslPath=/cms/xsl/article/list.xsl">文章列表</a>
  <a id="addArticle" href="/cms/web/article/edit.asp?ChannelID={$id}">新增文章</a>
  <a id="editChannel" data-role="super" href="/cms/xml/channel/update.asp?ChannelID={$id}">修改频道</a>
  <a id="addChild" data-role="super" href="/cms/web/channel/add.asp?ParentID={$id}">新增子频道</a>
  <a id="channelPurview" data-role="super" href="/cms/web/channel/purview.asp?ChannelID={$id}">频道权限</a>
  <a id="deleteChannel" class="danger-link" data-role="super" data-command="" data-confirm="确定删除这个频道及其全部文章吗？" href="/cms/call/ActionChannel.Delete?ChannelID={$id}">删除频道</a>
</nav>
<h2>发布</h2>
<div class="actions">
  <form method="post" action="/cms/call/ActionChannel.PublicIndex" data-command=""><input type="hidden" name="ChannelID" value="{$id}"/><button type="submit" id="publishIndex">发布频道首页</button></form>
  <form method="post" action="/cms/call/ActionChannel.PublicAll" data-command=""><input type="hidden" name="ChannelID" value="{$id}"/><button type="submit" id="publishAll" data-publish-channel="{$id}">发布整个频道</button></form>
  <xsl:choose>
    <xsl:when test="$c/IsClose = 'True'">
      <form method="post" action="/cms/call/ActionChannel.OpenChannel" data-role="super" data-command="" data-after="reload"><input type="hidden" name="ChannelID" value="{$id}"/><button type="submit">开放频道</button></form>
    </xsl:when>
    <xsl:otherwise>
      <form method="post" action="/cms/call/ActionChannel.CloseChannel" data-role="super" data-command="" data-after="reload" data-confirm="关闭频道会删除它已生成的页面，确定吗？"><input type="hidden" name="ChannelID" value="{$id}"/><button type="submit" class="danger">关闭频道</button></form>
    </xsl:otherwise>
  </xsl:choose>
  <form method="post" action="/cms/call/ActionChannel.ClearFiles" data-command=""><input type="hidden" name="ChannelID" value="{$id}"/><button type="submit">清理上传目录</button></form>
</div>
<section data-role="super">
<h2>归档</h2>
<details><summary>导出文章到归档文件</summary>
<form method="post" action="/cms/call/ActionArchive.ArticleExport" data-command="">
  <input type="hidden" name="ChannelID" value="{$id}"/>
  <label class="inline">添加时间 <input type="date" name="StartTime" required="required"/> 至 <input type="date" name="EndTime" required="required"/></label>
  <label class="inline">目录 <input type="text" name="FilePath" value="/backup/"/></label>
  <label class="inline">文件名 <input type="text" name="FileName" value="channel{$id}.xml"/></label>
  <label class="inline"><input type="checkbox" name="TextOnly" value="1"/> 只导出文字</label>
  <label class="inline"><input type="checkbox" name="IsOutputCustomField" value="1"/> 导出自定义字段</label>
  <label class="inline"><input type="checkbox" name="IsDelRecord" value="1"/> 导出后删除文章</label>
  <button type="submit">导出</button>
</form>
</details>
<details><summary>从归档文件导入文章</summary>
<form method="post" action="/cms/call/ActionArchive.ArticleImportAll" data-command="">
  <input type="hidden" name="ChannelID" value="{$id}"/>
  <label class="inline">归档文件 <input type="text" name="XmlPath" placeholder="/backup/channel{$id}.xml" required="required"/></label>
  <label class="inline"><input type="checkbox" name="TextOnly" value="1"/> 只导入文字</label>
  <label class="inline"><input type="checkbox" name="IsInputCustomField" value="1"/> 导入自定义字段</label>
  <button type="submit">全部导入</button>
</form>
</details>
</section>
<section data-role="super">
<h2>排序</h2>
<div class="actions">
  <form method="post" action="/cms/call/ActionChannel.Order" data-command="" data-after="reload"><input type="hidden" name="ChannelID" value="{$id}"/><input type="hidden" name="OrderType" value="up"/><input type="hidden" name="DOrder" value="1"/><button type="submit" id="moveUp">上移</button></form>
  <form method="post" action="/cms/call/ActionChannel.Order" data-command="" data-after="reload"><input type="hidden" name="ChannelID" value="{$id}"/><input type="hidden" name="OrderType" value="down"/><input type="hidden" name="DOrder" value="1"/><button type="submit" id="moveDown">下移</button></form>
</div>
</section>
<h2>频道属性</h2>
<table class="props">
  <tr><th>编号</th><td><xsl:value-of select="$id"/></td><th>顺序</th><td><xsl:value-of select="$c/Order_"/></td></tr>
  <tr><th>目录</th><td><xsl:value-of select="$c/ChannelPath"/></td><th>上传目录</th><td><xsl:value-of select="$c/ImagePath"/></td></tr>
  <tr><th>首页文件</th><td><xsl:value-of select="$c/IndexPage"/></td><th>文件扩展名</th><td><xsl:value-of select="$c/FileExpend"/></td></tr>
  <tr><th>列表模板</th><td><xsl:value-of select="$c/IndexTemplate"/></td><th>文章模板</th><td><xsl:value-of select="$c/DetailTemplate"/></td></tr>
  <tr><th>每页条数</th><td><xsl:value-of select="$c/TitleListNum"/></td><th>列表页数</th><td><xsl:value-of select="$c/IndexCount"/></td></tr>
  <tr><th>已关闭</th><td><xsl:call-template name="yesno"><xsl:with-param name="value" select="$c/IsClose"/></xsl:call-template></td><th>隐藏字段</th><td><xsl:value-of select="$c/HideFields"/></td></tr>
</table>

<h2>附带发布页面</h2>
<form method="post" action="/cms/call/ActionChannel.CreateAdditive" data-command="" id="additiveForm">
<input type="hidden" name="ChannelID" value="{$id}"/>
<table class="list">
  <tr><th></th><th>名称</th><th>文件名</th><th>模板</th><th>随频道发布</th><th></th></tr>
  <xsl:for-each select="node/records/record[field[1] != '']">
    <tr>
      <td><input type="checkbox" name="AdditiveList" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[2]"/></td>
      <td><xsl:value-of select="field[3]"/></td>
      <td><xsl:value-of select="field[4]"/></td>
      <td><xsl:call-template name="yesno"><xsl:with-param name="value" select="field[5]"/></xsl:call-template></td>
      <td><span data-role="super"><a href="/cms/xml/channel/additive/update.asp?AdditiveID={field[1]}">修改</a>
        <xsl:text> </xsl:text><a class="danger-link" data-command="" data-confirm="确定删除这个附带页面吗？" href="/cms/call/ActionChannelAdditive.Delete?ChannelID={$id}&amp;AdditiveID={field[1]}">删除</a></span></td>
    </tr>
  </xsl:for-each>
</table>
<button type="submit">发布选中的页面</button>
</form>
<details data-role="super"><summary>新增附带页面</summary>
<form method="post" action="/cms/call/ActionChannelAdditive.Insert" data-command="" data-after="reload">
  <input type="hidden" name="ChannelID" value="{$id}"/>
  <label>名称 <input type="text" name="AdditiveName" required="required"/></label>
  <label>模板 <input type="text" name="AdditiveTemplate" placeholder="/templates/side.html" required="required"/></label>
  <label>文件名 <input type="text" name="FileName" placeholder="side.html" required="required"/></label>
  <label><input type="checkbox" name="IsPublicBy" value="1"/> 随频道首页一起发布</label>
  <button type="submit">新增</button>
</form>
</details>

<section data-role="super">
<h2>自定义字段</h2>
<table class="list" id="fields"><tr><th>字段名</th><th>显示名</th><th>类型</th><th>属性</th><th></th></tr></table>
<p class="actions"><button type="button" id="addField">新增字段</button>
  <button type="button" id="hideFieldsButton">隐藏标准字段</button>
  <button type="button" id="useInChildren">复制到子频道</button></p>
</section>
<dialog id="fieldDialog">
  <form method="post" action="/cms/call/ActionChannelField.Insert" data-command="" id="fieldForm">
    <h3>自定义字段</h3>
    <input type="hidden" name="ChannelID" value="{$id}"/>
    <input type="hidden" name="FieldID"/>
    <label>字段名 <input type="text" name="FieldName" required="required"/></label>
    <label>显示名 <input type="text" name="FieldViewName" required="required"/></label>
    <label>类型 <select name="FieldType" id="FieldType"></select></label>
    <label>属性（选项用 | 分隔） <input type="text" name="Attribute"/></label>
    <button type="submit">保存</button> <button type="button" class="cancel">取消</button>
  </form>
</dialog>
<dialog id="hideDialog">
  <form method="post" action="/cms/call/ActionChannelField.HideField" data-command="">
    <h3>编辑文章时隐藏的标准字段</h3>
    <input type="hidden" name="ChannelID" value="{$id}"/>
    <div id="hideChoices" data-hidden="{$c/HideFields}"></div>
    <button type="submit">保存</button> <button type="button" class="cancel">取消</button>
  </form>
</dialog>
<dialog id="childrenDialog">
  <form method="post" action="/cms/call/ActionChannelField.UseInChidlren" data-command="">
    <h3>把本频道的字段设置用于子频道</h3>
    <input type="hidden" name="ChannelID" value="{$id}"/>
    <label><input type="radio" name="UseType" value="0" checked="checked"/> 全部下级频道</label>
    <label><input type="radio" name="UseType" value="1"/> 直接子频道</label>
    <label><input type="radio" name="UseType" value="2"/> 最末级频道</label>
    <button type="submit">执行</button> <button type="button" class="cancel">取消</button>
  </form>
</dialog>
<script src="/cms/channel.js"></script>
<script src="/cms/template-pick.js"></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
