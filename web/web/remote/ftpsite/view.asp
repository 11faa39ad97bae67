<!--#call XMLRemote.FtpSiteView-->
<!-- The FTP site form: tavro serve runs the command and shows its XML answer through the style sheet the answer names. -->
