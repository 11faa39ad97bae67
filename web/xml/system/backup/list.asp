<!--#call ActionBackup.List-->
<!-- The backup files: tavro serve runs the command and shows its XML answer through the style sheet the answer names. -->
