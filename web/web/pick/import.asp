<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>导入采集规则</title>
<link rel="stylesheet" href="/cms/style.css">
<script src="/cms/common.js"></script>
</head>
<body>
<h1>导入采集规则</h1>
<p><a href="/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl">返回采集规则</a></p>
<div id="progress" hidden></div>
<form method="post" action="/cms/call/ActionPick.PickSettingImport" data-command>
  <label for="XmlPath">规则文件（网站路径）</label>
  <input type="text" id="XmlPath" name="XmlPath" class="wide" placeholder="/backup/pick.xml" required>
  <label for="ChannelID">导入到频道编号</label>
  <input type="number" id="ChannelID" name="ChannelID" value="0">
  <br><button type="submit">导入</button>
</form>
</body>
</html>
