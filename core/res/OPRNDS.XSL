<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="utf-8" indent="yes"/>
  <xsl:template match="operanddefs">
    <operands>
      <xsl:apply-templates select="operanddef"/>
    </operands>
  </xsl:template>
  <xsl:template match="operanddef">
    <operand empty="1"/>
  </xsl:template>
</xsl:stylesheet>
