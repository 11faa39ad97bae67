<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:template name="row">
  <xsl:param name="name"/><xsl:param name="label"/><xsl:param name="type" select="'text'"/>
  <tr><th><label for="{$name}"><xsl:value-of select="$label"/></label></th>
    <td><input type="{$type}" id="{$name}" name="{$name}" value="{/node/config/*[local-name() = $name]}"/></td></tr>
</xsl:template>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">系统设置</xsl:with-param></xsl:call-template>
<body>
<h1>系统设置</h1>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/SystemAction.ConfigUpdate" data-command="" id="configForm">
  <table class="form">
    <xsl:call-template name="row"><xsl:with-param name="name">ListViewNum</xsl:with-param><xsl:with-param name="label">列表每页条数</xsl:with-param><xsl:with-param name="type">number</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">MinPasswordLength</xsl:with-param><xsl:with-param name="label">密码最短长度（字符）</xsl:with-param><xsl:with-param name="type">number</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">waitTime</xsl:with-param><xsl:with-param name="label">等待时间（秒）</xsl:with-param><xsl:with-param name="type">number</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">AllowImgTypes</xsl:with-param><xsl:with-param name="label">允许上传的图片类型</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">AllowFlashTypes</xsl:with-param><xsl:with-param name="label">允许上传的动画类型</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">AllowMediaTypes</xsl:with-param><xsl:with-param name="label">允许上传的媒体类型</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">AllowFileTypes</xsl:with-param><xsl:with-param name="label">允许上传的文件类型</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">AllowTemplateTypes</xsl:with-param><xsl:with-param name="label">模板文件类型</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">BreviaryWidth</xsl:with-param><xsl:with-param name="label">缩略图宽度</xsl:with-param><xsl:with-param name="type">number</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">watermarkText</xsl:with-param><xsl:with-param name="label">水印文字</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">watermarkTextFont</xsl:with-param><xsl:with-param name="label">水印字体</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">watermarkTextColor</xsl:with-param><xsl:with-param name="label">水印颜色</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">watermarkImagePath</xsl:with-param><xsl:with-param name="label">水印图片</xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="name">FtpLostTimes</xsl:with-param><xsl:with-param name="label">FTP 重试次数</xsl:with-param><xsl:with-param name="type">number</xsl:with-param></xsl:call-template>
    <tr><th>内容同步</th><td><label><input type="checkbox" name="IsOpenContentSynchro" value="1"><xsl:if test="config/IsOpenContentSynchro = 'True'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> 记录内容同步日志</label></td></tr>
  </table>
  <button type="submit" id="saveConfig">保存</button>
</form>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
