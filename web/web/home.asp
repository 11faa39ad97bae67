<!--#call XMLSystem.Overview-->
<!-- The first screen: tavro serve runs the command for the signed-in administrator and shows its XML answer through /cms/xsl/other/home.xsl. -->
