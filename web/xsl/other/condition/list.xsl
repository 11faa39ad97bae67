<?xml version="1.0" encoding="utf-8"?>
<!-- Saved list conditions (XMLCondition.ConditionList): edit, delete, and how many articles each
     selects (XMLCondition.ConditionCount). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../../common.xsl"/>
<xsl:include href="../../setup-head.xsl"/>
<xsl:template match="/node">
<html lang="zh-CN">
<xsl:call-template name="setupHead"><xsl:with-param name="title">列表条件</xsl:with-param></xsl:call-template>
<body>
<h1>列表条件</h1>
<p>模板里的文章列表标签可以按名称使用这里保存的条件（类型 custom），例如 <code>&lt;!--tavro:TopList Type='custom' ConditionName='名称'--&gt;</code>。</p>
<nav class="actions"><a class="button" id="newCondition" href="/cms/web/other/condition/edit.asp">新增条件</a></nav>
<div id="progress" hidden="hidden"></div>
<form method="post" action="/cms/call/ActionCondition.Delete" data-command="" data-confirm="确定删除选中的条件吗？" id="conditionForm">
<input type="hidden" name="Condition" id="Condition"/>
<div class="table-wrap">
<table class="list" id="conditionList">
  <tr><th></th><th>编号</th><th>名称</th><th>说明</th><th>选中的文章</th><th>操作</th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr data-id="{field[1]}"><td><input type="checkbox" class="pick" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td><td><xsl:value-of select="field[2]"/></td><td><xsl:value-of select="field[3]"/></td>
      <td><button type="button" class="count" data-id="{field[1]}">统计</button> <span class="count" id="count{field[1]}"></span></td>
      <td class="row-actions"><a href="/cms/web/other/condition/edit.asp?CMasterID={field[1]}">修改</a>
        <button type="button" class="delete" data-id="{field[1]}" data-name="{field[2]}">删除</button></td></tr>
  </xsl:for-each>
  <xsl:if test="not(records/record[field[1] != ''])"><tr><td colspan="6">还没有保存的条件。</td></tr></xsl:if>
</table>
</div>
<button type="submit">删除选中的条件</button>
</form>
<xsl:call-template name="pager"><xsl:with-param name="records" select="records"/><xsl:with-param name="base">/cms/xml/other/condition/list.asp?x=1</xsl:with-param></xsl:call-template>
<script>
document.getElementById('conditionForm').addEventListener('submit', function () {
  document.getElementById('Condition').value = Array.prototype.filter.call(
    document.querySelectorAll('input.pick'), function (c) { return c.checked; })
    .map(function (c) { return c.value; }).join(',');
}, true);
document.querySelectorAll('button.delete').forEach(function (b) {
  b.addEventListener('click', function () {
    if (!window.confirm('确定删除条件“' + b.dataset.name + '”吗？')) return;
    var fields = new FormData();
    fields.append('Condition', b.dataset.id);
    runCommand('/cms/call/ActionCondition.Delete', fields);
  });
});
document.querySelectorAll('button.count').forEach(function (b) {
  b.addEventListener('click', function () {
    var out = document.getElementById('count' + b.dataset.id);
    out.textContent = '…';
    fetchXml('/cms/call/XMLCondition.ConditionCount?CMasterID=' + b.dataset.id).then(function (doc) {
      out.textContent = '共 ' + xmlText(doc, 'Count') + ' 篇，已发布 ' + xmlText(doc, 'Released') + ' 篇';
    }).catch(function (err) { out.textContent = err.message; out.className = 'count font_error'; });
  });
});
</script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
