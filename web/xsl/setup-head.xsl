<?xml version="1.0" encoding="utf-8"?>
<!-- The head of the site-setup pages (templates, conditions, remote lists, backups): phone width
     viewport and their own style sheet beside the shared one. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template name="setupHead">
  <xsl:param name="title"/>
  <head>
    <meta charset="utf-8"/>
    <meta name="viewport" content="width=device-width, initial-scale=1"/>
    <title><xsl:value-of select="$title"/></title>
    <link rel="stylesheet" href="/cms/style.css"/>
    <link rel="stylesheet" href="/cms/site-setup.css"/>
    <script src="/cms/common.js"></script>
  </head>
</xsl:template>
</xsl:stylesheet>
