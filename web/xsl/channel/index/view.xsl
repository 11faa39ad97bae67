<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">首页设置</xsl:with-param></xsl:call-template>
<body data-channel="0">
<h1>站点首页设置</h1>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/SystemAction.IndexUpdate" data-command="" id="indexForm">
  <table class="form">
    <tr><th><label for="IndexName">首页文件名</label></th><td><input type="text" id="IndexName" name="IndexName" value="{index/indexName}" required="required"/></td></tr>
    <tr><th><label for="IndexPath">首页目录</label></th><td><input type="text" id="IndexPath" name="IndexPath" value="{index/indexPath}" required="required"/></td></tr>
    <tr><th><label for="indexTemplatePath">首页模板</label></th><td><input type="text" id="indexTemplatePath" name="indexTemplatePath" value="{index/indexTemplatePath}" required="required"/></td></tr>
    <tr><th>附带页面</th><td><label><input type="checkbox" name="isPublicBy" value="1"><xsl:if test="index/isPublicBy = 'True'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> 随首页一起发布</label></td></tr>
  </table>
  <button type="submit" id="saveIndex">保存</button>
</form>
<form method="post" action="/cms/call/ActionChannel.CreateIndex" data-command="">
  <button type="submit" id="publishSiteIndex">发布站点首页</button>
</form>

<h2>站点级附带页面</h2>
<form method="post" action="/cms/call/ActionChannel.CreateAdditive" data-command="" id="additiveForm">
<input type="hidden" name="ChannelID" value="0"/>
<table class="list">
  <tr><th></th><th>名称</th><th>文件名</th><th>模板</th><th>随首页发布</th><th></th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr>
      <td><input type="checkbox" name="AdditiveList" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[2]"/></td>
      <td><xsl:value-of select="field[3]"/></td>
      <td><xsl:value-of select="field[4]"/></td>
      <td><xsl:call-template name="yesno"><xsl:with-param name="value" select="field[5]"/></xsl:call-template></td>
      <td><a href="/cms/xml/channel/additive/update.asp?AdditiveID={field[1]}">修改</a>
        <xsl:text> </xsl:text><a data-command="" data-confirm="确定删除这个附带页面吗？" href="/cms/call/ActionChannelAdditive.Delete?ChannelID=0&amp;AdditiveID={field[1]}">删除</a></td>
    </tr>
  </xsl:for-each>
</table>
<button type="submit" id="publishAdditives">发布选中的页面</button>
</form>
<details><summary>新增站点级附带页面</summary>
<form method="post" action="/cms/call/ActionChannelAdditive.Insert" data-command="" data-after="reload">
  <input type="hidden" name="ChannelID" value="0"/>
  <label>名称 <input type="text" name="AdditiveName" required="required"/></label>
  <label>模板 <input type="text" name="AdditiveTemplate" placeholder="/templates/footer.html" required="required"/></label>
  <label>文件名 <input type="text" name="FileName" placeholder="footer.html" required="required"/></label>
  <label><input type="checkbox" name="IsPublicBy" value="1"/> 随首页一起发布</label>
  <button type="submit">新增</button>
</form>
</details>
<script src="/cms/template-pick.js"></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
