<!--#call XMLRemote.FtpSiteUpdate-->
<!-- The FTP site: tavro serve runs the command and shows its XML answer through the style sheet the answer names. -->
