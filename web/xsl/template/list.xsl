<?xml version="1.0" encoding="utf-8"?>
<!-- The site's templates (ActionTemplate.List): edit, rename, delete, upload, new. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:include href="../setup-head.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">模板</xsl:with-param></xsl:call-template>
<body>
<h1>模板</h1>
<p>网站的模板文件放在 <code><xsl:value-of select="Folder"/></code>，以站点代码页 <xsl:value-of select="CodePage"/> 保存。频道和首页设置里的模板路径从这里选。</p>
<nav class="actions">
  <a class="button" id="newTemplate" href="/cms/web/template/edit.asp">新建模板</a>
</nav>
<div id="progress" hidden="hidden"></div>
<div class="table-wrap">
<table class="list" id="templateList">
  <tr><th>文件名</th><th class="wide-only">路径</th><th>大小</th><th>修改时间</th><th>操作</th></tr>
  <xsl:for-each select="Templates/Template">
    <tr data-name="{FileName}">
      <td><a href="/cms/web/template/edit.asp?FileName={FileName}"><xsl:value-of select="FileName"/></a></td>
      <td class="wide-only"><xsl:value-of select="Path"/></td>
      <td class="number"><xsl:value-of select="Size"/></td>
      <td><xsl:value-of select="Modified"/></td>
      <td class="row-actions">
        <a href="/cms/web/template/edit.asp?FileName={FileName}">编辑</a>
        <xsl:text> </xsl:text>
        <button type="button" class="rename" data-name="{FileName}">更名</button>
        <form method="post" action="/cms/call/ActionTemplate.Delete" data-command="" data-confirm="确定删除模板 {Path} 吗？" class="inline">
          <input type="hidden" name="FileName" value="{FileName}"/>
          <button type="submit" class="delete">删除</button>
        </form>
      </td>
    </tr>
  </xsl:for-each>
  <xsl:if test="not(Templates/Template)"><tr><td colspan="5">还没有模板文件。</td></tr></xsl:if>
</table>
</div>
<h2>上传模板</h2>
<form method="post" action="/cms/call/ActionTemplate.Upload" enctype="multipart/form-data" id="uploadForm">
  <label class="inline">文件 <input type="file" name="File" id="uploadFile" required="required"/></label>
  <label class="inline">保存为 <input type="text" name="FileName" id="uploadName" placeholder="留空用原文件名"/></label>
  <label class="inline"><input type="checkbox" name="Replace" value="1"/> 替换同名文件</label>
  <label class="inline"><input type="checkbox" name="IgnoreCheck" value="1"/> 忽略模板检查的结果</label>
  <button type="submit">上传</button>
</form>
<script>
document.querySelectorAll('button.rename').forEach(function (b) {
  b.addEventListener('click', function () {
    var old = b.dataset.name;
    var name = window.prompt('模板 ' + old + ' 的新文件名：', old);
    if (!name || name === old) return;
    var fields = new FormData();
    fields.append('OldName', old);
    fields.append('NewName', name.trim());
    runCommand('/cms/call/ActionTemplate.Rename', fields);
  });
});
</script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
