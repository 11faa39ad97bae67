<!--#call XMLRemote.FtpListList-->
<!-- A command page: tavro serve runs the command with this request and shows its XML answer through the style sheet the answer names. -->
