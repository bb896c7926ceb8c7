// The document of the condition row tests: the default function
// definitions, a few definitions of the tests' own (an in-list, templates
// with errors), and a small catalogue whose names are not ASCII.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "com/strconv.h"

namespace ftreedocs {

inline std::u16string DefaultDefinitions() {
  std::ifstream in(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::size_t start = text.find("<functiondefs");
  std::size_t end = text.rfind("</functiondefs>");
  return *lr::Utf8ToUtf16(text.substr(start, end - start));
}

// An operator over one column and n pivot constants, with its display
// template.
inline std::u16string OperatorDef(const char16_t* name, const char16_t* display, const std::u16string& tmpl,
                                  int constants) {
  std::u16string s = u"<functiondef name='" + std::u16string(name) + u"' displayName='" + display +
                     u"' kind='operator' templateSQL='{1}' templateDisplay='" + tmpl +
                     u"'><operanddefs><operanddef allowedKinds='field' allowedTypes='N,S,D,B'/>";
  for (int i = 0; i < constants; ++i) s += u"<operanddef allowedKinds='const' allowedTypes='pivot'/>";
  return s + u"</operanddefs></functiondef>";
}

// The defaults, then definitions of the test's own.
inline std::u16string RowDefinitions() {
  return DefaultDefinitions() + OperatorDef(u"inlist", u"in", u"{1} {func} ({2}, {3}, {4})", 3) +
         OperatorDef(u"zero", u"zero", u"{0} x", 1) + OperatorDef(u"three", u"three", u"{1} {func} {3}", 1) +
         OperatorDef(u"letter", u"letter", u"{x}", 1) + OperatorDef(u"blank", u"blank", u"{ }", 1) +
         OperatorDef(u"ten", u"ten", u"{10}", 1) + OperatorDef(u"empty", u"empty", u"", 1) +
         OperatorDef(u"nobraces", u"nobraces", u"no {} braces", 1) +
         OperatorDef(u"unclosed", u"unclosed", u"{ab}c} {1", 1) +
         OperatorDef(u"lead", u"lead", u"where {1} {func}", 1) +
         u"<functiondef name='first' displayName='first of' kind='logoperator' templateSQL='and' "
         u"templateDisplay='{func} with {1}'/>"
         u"</functiondefs>";
}

// A catalogue of one table, Orders, with columns of every category, their
// linked columns with display names of their own, the query given and the
// definitions above.
inline std::u16string RowDocument(const std::u16string& query) {
  return u"<schema><tables>"
         u"<table name='Orders'><columns>"
         u"<column name='ID' type='Integer'/><column name='Note' type='VarWChar'/>"
         u"<column name='Placed' type='Date'/><column name='Paid' type='Boolean'/>"
         u"<column name='Amount' type='Double'/>"
         u"</columns><keys/></table>"
         u"</tables>"
         u"<ltables level='0'><ltable name='Orders' dispName='Bestellung'><lcolumns>"
         u"<lcolumn name='ID' dispName='Nummer'/><lcolumn name='Note' dispName='Straße'/>"
         u"<lcolumn name='Placed' dispName='Placed'/><lcolumn name='Paid' dispName='Paid'/>"
         u"<lcolumn name='Amount' dispName='Amount'/>"
         u"</lcolumns><ltables level='1'/></ltable></ltables>" +
         query + RowDefinitions() + u"</schema>";
}

}  // namespace ftreedocs
