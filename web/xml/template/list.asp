<!--#call ActionTemplate.List-->
<!-- The template list: tavro serve runs the command and shows its XML answer through the style sheet the answer names. -->
