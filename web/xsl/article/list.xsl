<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="../common.xsl"/>
<xsl:template match="/node">
<xsl:variable name="id" select="ChannelID"/>
<xsl:variable name="q" select="concat('?ChannelID=', $id)"/>
<html lang="zh-CN">
<xsl:call-template name="head"><xsl:with-param name="title">文章列表</xsl:with-param></xsl:call-template>
<body data-channel="{$id}">
<p class="trail"><xsl:copy-of select="PositionURL/node()"/></p>
<h1>文章列表</h1>
<nav class="actions">
  <a id="addArticle" href="/cms/web/article/edit.asp?ChannelID={$id}">新增文章</a>
  <xsl:if test="IsAdmin = 'True' or IsAdmin = 'true' or IsChannelAdmin = 'True'"><a id="channelPage" href="/cms/xml/channel/view.asp?ChannelID={$id}">频道管理</a></xsl:if>
</nav>
<div id="progress" hidden="hidden"></div>

<form id="filterForm" method="get" action="/cms/xml/article/list.asp" class="filter">
  <input type="hidden" name="_charset_" value="UTF-8"/>
  <input type="hidden" name="xslPath" value="/cms/xsl/article/list.xsl"/>
  <input type="hidden" name="arrBefore14" value="{$id}"/>
  <input type="hidden" name="arrAfter14" value="{$id}"/>
  <input type="hidden" name="arrBefore0" value="like"/>
  <label>标题包含 <input type="text" name="arrAfter0" value="{params/input[@name='arrAfter0']/@value}"/></label>
  <label>作者 <input type="text" name="arrAfter3" value="{params/input[@name='arrAfter3']/@value}"/></label>
  <label>状态 <select name="arrAfter10">
    <option value="">全部</option>
    <option value="1"><xsl:if test="params/input[@name='arrAfter10']/@value = '1'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>已发布</option>
    <option value="0"><xsl:if test="params/input[@name='arrAfter10']/@value = '0'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>未发布</option>
  </select></label>
  <label>添加日期 <input type="date" name="arrBefore11" value="{params/input[@name='arrBefore11']/@value}"/> 至 <input type="date" name="arrAfter11" value="{params/input[@name='arrAfter11']/@value}"/></label>
  <label>排序 <select name="orderField">
    <option value="无">最新</option>
    <option value="Title"><xsl:if test="params/input[@name='orderField_L']/@value = 'Title'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>标题</option>
    <option value="AddTime"><xsl:if test="params/input[@name='orderField_L']/@value = 'AddTime'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>添加时间</option>
    <option value="PublicTime"><xsl:if test="params/input[@name='orderField_L']/@value = 'PublicTime'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>发布时间</option>
    <option value="Clicks"><xsl:if test="params/input[@name='orderField_L']/@value = 'Clicks'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>点击数</option>
  </select>
  <select name="orderType"><option value="desc">降序</option><option value="asc"><xsl:if test="params/input[@name='orderType_L']/@value = 'asc'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>升序</option></select></label>
  <button type="submit" id="filter">查询</button>
</form>

<xsl:variable name="channelAdmin" select="IsAdmin = 'True' or IsAdmin = 'true' or IsChannelAdmin = 'True'"/>
<form id="articleForm" method="post" action="/cms/call/ActionArticle.Create{$q}&amp;CreType=sel" data-command="">
<input type="hidden" name="comeUrl" id="comeUrl"/>
<input type="hidden" name="ChannelID" value="{$id}"/>
<div class="scroll"><table class="list" id="articles">
  <tr><th><input type="checkbox" id="checkAll" title="全选"/></th><th>编号</th><th>标题</th><th>作者</th><th>频道</th><th>状态</th><th>发布时间</th><th></th></tr>
  <xsl:for-each select="records/record[field[1] != '']">
    <tr data-article="{field[1]}">
      <td><input type="checkbox" name="article" value="{field[1]}"/></td>
      <td><xsl:value-of select="field[1]"/></td>
      <td class="title"><xsl:if test="field[3] = 'True' or field[3] = '1'"><span class="mark">[荐]</span></xsl:if>
        <a class="edit" href="/cms/web/article/edit.asp?ArticleID={field[1]}"><xsl:value-of select="field[2]"/></a></td>
      <td class="author"><xsl:value-of select="field[8]"/></td>
      <td class="channel"><xsl:value-of select="field[9]"/></td>
      <td class="state"><xsl:choose><xsl:when test="field[4] = 'True' or field[4] = '1'">已发布</xsl:when><xsl:otherwise>未发布</xsl:otherwise></xsl:choose></td>
      <td><xsl:value-of select="field[6]"/></td>
      <td><xsl:if test="field[5] != ''"><a class="view" href="{field[5]}" target="_blank">查看</a></xsl:if></td>
    </tr>
  </xsl:for-each>
</table></div>
<xsl:if test="not(records/record[field[1] != ''])"><p class="empty">没有文章。</p></xsl:if>
<p class="actions selection-actions"><span class="hint">勾选的文章：</span>
  <xsl:if test="$channelAdmin">
  <button type="submit" id="publishSelected" data-selection="发布" formaction="/cms/call/ActionArticle.Public_{$q}&amp;PubType=sel">发布</button>
  <button type="submit" id="unpublishSelected" class="danger" data-selection="取消发布" formaction="/cms/call/ActionArticle.UnPublic_{$q}&amp;PubType=sel">取消发布</button>
  </xsl:if>
  <button type="submit" id="createSelected" data-selection="重新生成" formaction="/cms/call/ActionArticle.Create{$q}&amp;CreType=sel">重新生成</button>
  <xsl:if test="$channelAdmin">
  <button type="submit" id="deleteSelected" class="danger" data-selection="删除" formaction="/cms/call/ActionArticle.Delete{$q}&amp;DelType=sel">删除</button>
  </xsl:if>
</p>
<xsl:if test="$channelAdmin and $id != '0'">
<p class="actions channel-actions"><span class="hint">整个频道（不管是否勾选、不管查询条件）：</span>
  <button type="submit" id="publishChannel" class="channel-wide" data-channel-wide="发布" formaction="/cms/call/ActionChannel.PublicAll">发布整个频道</button>
  <button type="submit" id="unpublishChannel" class="danger channel-wide" data-channel-wide="取消发布" formaction="/cms/call/ActionArticle.UnPublic_{$q}&amp;PubType=all">取消发布整个频道</button>
  <button type="submit" id="deleteChannelArticles" class="danger channel-wide" data-channel-wide="删除" formaction="/cms/call/ActionArticle.Delete{$q}&amp;DelType=all">删除整个频道的文章</button>
</p>
</xsl:if>
</form>

<form id="pageForm" method="get" action="/cms/xml/article/list.asp">
  <input type="hidden" name="_charset_" value="UTF-8"/>
  <input type="hidden" name="xslPath" value="/cms/xsl/article/list.xsl"/>
  <xsl:for-each select="params/input[@name != 'orderField_L' and @name != 'orderType_L']">
    <input type="hidden" name="{@name}" value="{@value}"/>
  </xsl:for-each>
  <xsl:if test="not(params/input[@name = 'arrAfter14'])">
    <input type="hidden" name="arrBefore14" value="{$id}"/><input type="hidden" name="arrAfter14" value="{$id}"/>
  </xsl:if>
  <input type="hidden" name="orderField" value="{params/input[@name='orderField_L']/@value}"/>
  <input type="hidden" name="orderType" value="{params/input[@name='orderType_L']/@value}"/>
  <xsl:variable name="r" select="records"/>
  <xsl:if test="$r/@allPage">
  <p class="pager">共 <xsl:value-of select="$r/@allCount"/> 条，第 <span class="nowPage"><xsl:value-of select="$r/@nowPage"/></span> / <xsl:value-of select="$r/@allPage"/> 页
    <xsl:if test="$r/@nowPage &gt; 1">
      <button name="nowPage" value="1">首页</button> <button name="nowPage" value="{$r/@nowPage - 1}" id="prevPage">上一页</button>
    </xsl:if>
    <xsl:if test="$r/@nowPage &lt; $r/@allPage">
      <button name="nowPage" value="{$r/@nowPage + 1}" id="nextPage">下一页</button> <button name="nowPage" value="{$r/@allPage}">末页</button>
    </xsl:if>
  </p>
  </xsl:if>
</form>
<script>
(function () {
  var channelID = document.body.dataset.channel;
  var here = window.location.pathname + window.location.search;
  document.getElementById('checkAll').addEventListener('change', function (e) {
    document.querySelectorAll('input[name=article]').forEach(function (c) { c.checked = e.target.checked; });
  });
  channelTree().Select(channelID);
  // The editor comes back to this list as it is now (filter, order and page).
  document.getElementById('comeUrl').value = here;
  document.querySelectorAll('#articles a.edit, #addArticle').forEach(function (a) {
    a.href += '&amp;back=' + encodeURIComponent(here);
  });
  // Every article of the channel as { id, released }, read page by page from the list.
  function channelArticles(id) {
    var found = [];
    function page(n) {
      return fetchXml('/cms/call/XMLArticle.List?arrBefore14=' + id + '&amp;arrAfter14=' + id +
                      '&amp;nowPage=' + n).then(function (doc) {
        xmlRecords(doc).forEach(function (r) {
          found.push({ id: r[0], released: r[3] === 'True' || r[3] === '1' });
        });
        var records = doc.querySelector('records');
        var pages = records ? parseInt(records.getAttribute('allPage') || '1', 10) : 1;
        return n &lt; pages ? page(n + 1) : found;
      });
    }
    return page(1);
  }
  var withdrawNote = '已生成的页面不会删除，频道首页要重新发布后才不再列出它们。';
  var channelName = (function () {
    var links = document.querySelectorAll('.trail a');
    return links.length > 1 ? links[links.length - 1].textContent : '';
  })();

  // Selection buttons act on the ticked articles only; channel-wide buttons repeat what they
  // will do to how many articles before they run.
  document.getElementById('articleForm').addEventListener('click', function (e) {
    var button = e.target.closest('button[data-selection], button[data-channel-wide]');
    if (!button || button.dataset.asked === '1') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    var go = function () {
      button.dataset.asked = '1';
      button.click();
      button.dataset.asked = '';
    };
    if (button.dataset.selection) {
      var ticked = document.querySelectorAll('input[name=article]:checked');
      if (!ticked.length) {
        window.alert('请先勾选要' + button.dataset.selection + '的文章。');
        return;
      }
      var what = button.dataset.selection;
      if (what === '删除' &amp;&amp; !window.confirm('确定删除勾选的 ' + ticked.length +
          ' 篇文章吗？已发布的文章不会删除（请先取消发布）。删除后不能恢复。')) return;
      if (what === '取消发布' &amp;&amp; !window.confirm('确定取消发布勾选的 ' + ticked.length +
          ' 篇文章吗？' + withdrawNote)) return;
      go();
      return;
    }
    var action = button.dataset.channelWide;
    // The commands act on the whole channel but look at the listed articles first (withdraw
    // needs a published one, delete an unpublished one): every article of the channel is sent.
    Promise.all([channelFacts(channelID), channelArticles(channelID)]).then(function (got) {
      var facts = got[0];
      var all = got[1];
      var name = '「' + (facts.name || channelName) + '」';
      var count = '全部 ' + all.length + ' 篇';
      var published = all.filter(function (a) { return a.released; });
      var question;
      if (action === '删除') {
        if (!all.length) return window.alert('频道' + name + '里没有文章。');
        if (published.length === all.length) {
          return window.alert('频道' + name + '的 ' + all.length + ' 篇文章都已发布，不能删除整个频道的文章：请先取消发布其中的文章。');
        }
        question = '确定删除频道' + name + '的' + count + '文章吗？已发布的文章和它们的页面也会删除，不能恢复。';
      } else if (action === '取消发布') {
        if (!published.length) return window.alert('频道' + name + '里没有已发布的文章。');
        question = '确定取消发布频道' + name + '的' + count + '文章吗？' + withdrawNote;
      } else {
        question = publishChannelQuestion(facts) ||
          '确定发布频道' + name + '吗？会生成它的' + count + '文章和频道首页。';
      }
      if (!window.confirm(question)) return;
      var fields = new FormData();
      fields.append('ChannelID', channelID);
      fields.append('comeUrl', here);
      fields.append('article', all.map(function (a) { return a.id; }).join(','));
      document.getElementById('progress').hidden = false;
      runCommand(button.getAttribute('formaction'), fields);
    });
  }, true);
})();
</script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
