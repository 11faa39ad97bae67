<?xml version="1.0" encoding="utf-8"?>
<!-- The file browser: one page of a folder's entries (XMLFile.List), the changes go to
     FileManage.FileProcess, uploads to UpFile.Action. Addresses with folder names are built by
     /cms/file.js, which encodes them. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template match="/node">
<xsl:variable name="f" select="folder"/>
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">文件管理</xsl:with-param></xsl:call-template>
<body id="fileBrowser" data-path="{$f/@path}" data-parent="{$f/@parent}" data-root="{$f/@rootPath}"
      data-nopaths="{$f/@NoPaths}" data-page="{records/@nowPage}">
<h1>文件管理</h1>
<p class="trail">当前目录：<span id="currentPath"><xsl:value-of select="$f/@path"/></span>
  <xsl:if test="$f/@parent != ''"><xsl:text> </xsl:text><a id="upFolder" data-folder="{$f/@parent}" href="#">上一级</a></xsl:if></p>
<div id="progress" hidden="hidden"></div>
<table class="list" id="files">
  <tr><th><input type="checkbox" id="all" title="全选"/></th><th>名称</th><th>类型</th><th>大小</th><th>修改时间</th><th></th></tr>
  <xsl:for-each select="records/record">
    <tr data-name="{field[1]}" data-type="{field[2]}" data-path="{field[5]}">
      <td><xsl:if test="field[6] != 'True'"><input type="checkbox" name="chosen"/></xsl:if></td>
      <td class="name">
        <xsl:choose>
          <xsl:when test="field[2] = 'folder' and field[6] != 'True'"><a class="open" data-folder="{field[5]}/" href="#"><xsl:value-of select="field[1]"/>/</a></xsl:when>
          <xsl:when test="field[2] = 'folder'"><xsl:value-of select="field[1]"/>/</xsl:when>
          <xsl:otherwise><xsl:value-of select="field[1]"/></xsl:otherwise>
        </xsl:choose>
      </td>
      <td>
        <xsl:choose>
          <xsl:when test="field[6] = 'True'">受保护的目录</xsl:when>
          <xsl:when test="field[2] = 'folder'">文件夹</xsl:when>
          <xsl:when test="field[2] = 'link'">链接</xsl:when>
          <xsl:otherwise>文件</xsl:otherwise>
        </xsl:choose>
      </td>
      <td class="size"><xsl:value-of select="field[3]"/></td>
      <td><xsl:value-of select="field[4]"/></td>
      <td class="actions">
        <xsl:if test="field[6] != 'True'">
          <xsl:if test="field[2] = 'file'"><a class="view" target="_blank" data-file="{field[5]}" href="#">查看</a><xsl:text> </xsl:text></xsl:if>
          <xsl:if test="field[2] != 'link'"><a class="rename" href="#">改名</a><xsl:text> </xsl:text></xsl:if>
          <a class="delete" href="#">删除</a>
        </xsl:if>
      </td>
    </tr>
  </xsl:for-each>
</table>
<xsl:if test="not(records/record)"><p id="empty">这个目录是空的。</p></xsl:if>
<p><button type="button" id="deleteChosen">删除选中的文件和文件夹</button></p>
<xsl:if test="records/@allPage &gt; 1">
  <p class="pager">
    共 <xsl:value-of select="records/@allCount"/> 项，第 <span class="nowPage"><xsl:value-of select="records/@nowPage"/></span> / <xsl:value-of select="records/@allPage"/> 页
    <xsl:if test="records/@nowPage &gt; 1">
      <a class="page" data-page="1" href="#">首页</a>
      <a class="page" rel="prev" data-page="{records/@nowPage - 1}" href="#">上一页</a>
    </xsl:if>
    <xsl:if test="records/@nowPage &lt; records/@allPage">
      <a class="page" rel="next" data-page="{records/@nowPage + 1}" href="#">下一页</a>
      <a class="page" data-page="{records/@allPage}" href="#">末页</a>
    </xsl:if>
  </p>
</xsl:if>

<h2>新建文件夹</h2>
<form id="createFolder" class="actions">
  <label class="inline">名称 <input type="text" name="folderName" id="folderName" required="required"/></label>
  <button type="submit" id="create">新建</button>
</form>

<h2>上传文件</h2>
<form id="uploadForm" method="post" enctype="multipart/form-data" target="uploadFrame" accept-charset="UTF-8">
  <input type="hidden" name="_charset_"/>
  <input type="file" name="file1" id="file1" required="required"/>
  <select id="uploadType" title="类型"><option value="file">文件</option><option value="img">图片</option>
    <option value="flash">动画</option><option value="media">媒体</option></select>
  <label class="inline"><input type="checkbox" name="ReName" value="true"/> 自动改名</label>
  <button type="submit" id="upload">上传</button>
  <span id="uploaded"></span>
</form>
<p class="note">上传的文件类型由系统设置中的允许类型决定；不自动改名时，同名的文件会被替换。</p>
<iframe name="uploadFrame" id="uploadFrame" title="上传" src="/cms/other/blank.asp" hidden="hidden"></iframe>

<dialog id="renameDialog">
  <form method="dialog" id="renameForm">
    <h2>改名</h2>
    <p>原名：<span id="oldName"></span></p>
    <label>新名称 <input type="text" id="newName" required="required"/></label>
    <button type="submit" id="renameOk" value="ok">确定</button>
    <button type="button" id="renameCancel">取消</button>
  </form>
</dialog>
<script src="/cms/file.js"></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
