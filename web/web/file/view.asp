<!--#call XMLFile.List-->
<!-- The file browser: tavro serve runs the command with this page's query (path, page, rootPath) and shows its XML answer through the style sheet the answer names. -->
