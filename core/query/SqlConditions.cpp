#include "query/SqlConditions.h"

#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/varconv.h"
#include "locale/nls.h"
#include "model/AdoTypes.h"
#include "model/CollectionItem.h"
#include "model/LColumnEx.h"
#include "model/Schema.h"
#include "query/SqlText.h"
#include "xml/dom.h"

namespace lr::sql {

namespace {

using lr::model::ReadAttr;
using lr::model::View;

constexpr char16_t kUnset[] = u"...";

std::u16string Text(BSTR s) { return std::u16string(View(s)); }

// The data of the element's first text child, or its whole text.
HRESULT RawText(IOperand* operand, std::u16string* out) {
  CComPtr<IDispatch> disp;
  HRESULT hr = operand->get_node(&disp);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMNode> node(disp.p);
  if (!node) return E_FAIL;
  CComPtr<IXMLDOMNode> child;
  hr = node->get_firstChild(&child);
  if (FAILED(hr)) return hr;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_TEXT) {
      CComVariant data;
      hr = child->get_nodeValue(&data);
      if (FAILED(hr)) return hr;
      *out = data.vt == VT_BSTR ? Text(data.bstrVal) : std::u16string();
      return S_OK;
    }
    CComPtr<IXMLDOMNode> next;
    hr = child->get_nextSibling(&next);
    if (FAILED(hr)) return hr;
    child = next;
  }
  CComBSTR text;
  hr = node->get_text(&text);
  if (FAILED(hr)) return hr;
  *out = Text(text);
  return S_OK;
}

HRESULT NoQuotes(IOperand* operand, bool* noQuotes) {
  *noQuotes = false;
  CComPtr<IDispatch> disp;
  HRESULT hr = operand->get_DefinitionNode(&disp);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMNode> def(disp.p);
  if (!def) return S_OK;
  std::u16string value;
  if (SUCCEEDED(ReadAttr(def, u"noQuotes", &value))) *noQuotes = value == u"1";
  return S_OK;
}

HRESULT DateText(IOperand* operand, CSchema* schema, const VARIANT& value, std::u16string* out) {
  CComVariant date;
  if (FAILED(VariantChangeType(&date, &value, 0, VT_DATE))) {
    *out = kUnset;
    return S_OK;
  }
  // The operand's own picture, else the control's, else the short date.
  std::u16string picture;
  CComVariant own;
  HRESULT hr = operand->getAttribute(CComBSTR(u"formatDateSQL"), &own);
  if (FAILED(hr)) return hr;
  if (own.vt == VT_BSTR) {
    picture = Text(own.bstrVal);
  } else if (BSTR setting = schema->ConstDateTimeFormatSQL()) {
    picture = Text(setting);
  }
  if (picture.empty()) picture = u"SHORTDATEFORMAT";
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date.date, &st)) {
    *out = kUnset;
    return S_OK;
  }
  OLECHAR buffer[1024];
  int len = FormatDateValue(st, picture.c_str(), buffer, 1024);
  *out = len > 0 ? std::u16string(buffer, static_cast<size_t>(std::min(len, 1023))) : std::u16string(kUnset);
  return S_OK;
}

HRESULT ConstantText(IOperand* operand, CSchema* schema, bool empty, std::u16string* out) {
  LONG adoType = 0;
  HRESULT hr = operand->get_ValueType(&adoType);
  if (FAILED(hr)) return hr;
  CComVariant value;
  HRESULT valueHr = operand->get_Value(&value);
  if (empty || FAILED(valueHr) || adoType == -1 || value.vt == VT_EMPTY || value.vt == VT_NULL) {
    *out = kUnset;
    return S_OK;
  }
  switch (AdoTypeToVarType(adoType)) {
    case VT_BOOL: {
      CComVariant b;
      if (FAILED(VariantChangeType(&b, &value, 0, VT_BOOL))) {
        *out = kUnset;
      } else {
        *out = Text(b.boolVal == VARIANT_TRUE ? schema->ConstBoolTrue() : schema->ConstBoolFalse());
      }
      return S_OK;
    }
    case VT_DATE:
      return DateText(operand, schema, value, out);
    default:
      break;
  }
  std::u16string raw;
  hr = RawText(operand, &raw);
  if (FAILED(hr)) return hr;
  OLECHAR category = AdoTypeCategory(adoType);
  if (category == u'N') {
    BSTR text = nullptr;
    hr = FormatNumberSQL(value, &text);
    if (FAILED(hr)) return hr;
    *out = Text(text);
    SysFreeString(text);
    return S_OK;
  }
  if (category == u'S') {
    bool noQuotes = false;
    hr = NoQuotes(operand, &noQuotes);
    if (FAILED(hr)) return hr;
    TextLiteralSettings settings{schema->ConstUseDoubleQuotes(), View(schema->ConstSingleQuoteSubstitute()),
                                 View(schema->ConstDoubleQuoteSubstitute())};
    *out = TextLiteral(raw, noQuotes, settings);
    return S_OK;
  }
  // Types of no category are written as they are stored (a plain number
  // stays a number); any other text is written as a text literal, so that a
  // stored value can never become part of the statement itself.
  BSTR number = nullptr;
  if (SUCCEEDED(FormatNumberSQL(CComVariant(raw.c_str()), &number)) && Text(number) == raw) {
    *out = raw;
  } else {
    TextLiteralSettings settings{schema->ConstUseDoubleQuotes(), View(schema->ConstSingleQuoteSubstitute()),
                                 View(schema->ConstDoubleQuoteSubstitute())};
    *out = TextLiteral(raw, false, settings);
  }
  SysFreeString(number);
  return S_OK;
}

}  // namespace

HRESULT OperandText(IOperand* operand, CSchema* schema, std::u16string* out) {
  if (!operand || !schema || !out) return E_POINTER;
  out->clear();
  CComBSTR kind;
  HRESULT hr = operand->get_Kind(&kind);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL empty = VARIANT_FALSE;
  hr = operand->get_IsEmpty(&empty);
  if (FAILED(hr)) return hr;
  std::u16string_view k = View(kind);
  if (k == u"field") {
    CComVariant value;
    hr = operand->get_Value(&value);
    if (FAILED(hr)) return hr;
    CComQIPtr<ILColumn> column(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
    if (!column) {
      *out = u"?";
      return S_OK;
    }
    CComBSTR name;
    hr = static_cast<ILColumnEx*>(column.p)->GetSQLName(&name);
    if (FAILED(hr)) return hr;
    *out = Text(name);
    return S_OK;
  }
  if (k == u"const") return ConstantText(operand, schema, empty == VARIANT_TRUE, out);
  return S_OK;
}

HRESULT OperandSQL(IOperand* operand, CSchema* schema, std::u16string* out) {
  HRESULT hr = OperandText(operand, schema, out);
  if (FAILED(hr)) return hr;
  CComBSTR oid;
  hr = operand->get_oid(&oid);
  if (FAILED(hr)) return hr;
  CComVariant value(out->c_str());
  hr = schema->Fire_Format(oid, operand, &value);
  if (FAILED(hr)) return hr;
  CComVariant text;
  if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR))) *out = Text(text.bstrVal);
  return S_OK;
}

namespace {

struct OperandList {
  std::vector<CComPtr<IOperand>> items;
};

HRESULT Operands(IFunction* node, OperandList* out) {
  CComPtr<IOperands> operands;
  HRESULT hr = node->get_Operands(&operands);
  if (FAILED(hr)) return hr;
  if (!operands) return E_FAIL;
  LONG count = 0;
  hr = operands->get_Count(&count);
  if (FAILED(hr)) return hr;
  out->items.reserve(static_cast<size_t>(count));
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IOperand> operand;
    hr = operands->get_Item(CComVariant(i), &operand);
    if (FAILED(hr)) return hr;
    if (!operand) return E_FAIL;
    out->items.push_back(operand);
  }
  return S_OK;
}

HRESULT DefinitionTexts(IFunction* node, std::u16string* templateSQL, VARIANT_BOOL* inverted) {
  HRESULT hr = node->get_Inverted(inverted);
  if (FAILED(hr)) return hr;
  CComPtr<IFunctionDef> def;
  hr = node->get_Definition(&def);
  if (FAILED(hr)) return hr;
  if (!def) return E_FAIL;
  CComBSTR text;
  hr = def->get_TemplateSQL(&text);
  if (FAILED(hr)) return hr;
  *templateSQL = Text(text);
  return S_OK;
}

}  // namespace

HRESULT OperatorSQL(IFunction* node, CSchema* schema, std::u16string* out) {
  if (!node || !schema || !out) return E_POINTER;
  out->clear();
  std::u16string templateSQL;
  VARIANT_BOOL inverted = VARIANT_FALSE;
  HRESULT hr = DefinitionTexts(node, &templateSQL, &inverted);
  if (FAILED(hr)) return hr;
  OperandList list;
  hr = Operands(node, &list);
  if (FAILED(hr)) return hr;
  for (const auto& operand : list.items) {
    VARIANT_BOOL empty = VARIANT_FALSE;
    hr = operand->get_IsEmpty(&empty);
    if (FAILED(hr)) return hr;
    if (empty == VARIANT_TRUE) return S_OK;
  }
  std::vector<TemplateOperand> filled(list.items.size());
  for (size_t i = 0; i < list.items.size(); ++i) {
    CComBSTR kind;
    hr = list.items[i]->get_Kind(&kind);
    if (FAILED(hr)) return hr;
    if (View(kind) != u"field" && View(kind) != u"const") continue;
    filled[i].fills = true;
    hr = OperandSQL(list.items[i], schema, &filled[i].text);
    if (FAILED(hr)) return hr;
  }
  *out = FillTemplate(templateSQL, filled, inverted == VARIANT_TRUE);
  return S_OK;
}

HRESULT ConditionSQL(IFunction* node, CSchema* schema, std::u16string* out) {
  if (!node || !schema || !out) return E_POINTER;
  out->clear();
  CComBSTR kind;
  HRESULT hr = node->get_Kind(&kind);
  if (FAILED(hr)) return hr;
  if (View(kind) == u"operator") return OperatorSQL(node, schema, out);
  if (View(kind) != u"logoperator") return S_OK;
  std::u16string separator;
  VARIANT_BOOL inverted = VARIANT_FALSE;
  hr = DefinitionTexts(node, &separator, &inverted);
  if (FAILED(hr)) return hr;
  OperandList list;
  hr = Operands(node, &list);
  if (FAILED(hr)) return hr;
  std::vector<std::u16string> parts;
  parts.reserve(list.items.size());
  for (const auto& operand : list.items) {
    CComVariant value;
    hr = operand->get_Value(&value);
    if (FAILED(hr)) return hr;
    CComQIPtr<IFunction> child(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
    if (!child) continue;
    std::u16string text;
    hr = ConditionSQL(child, schema, &text);
    if (FAILED(hr)) return hr;
    parts.push_back(std::move(text));
  }
  *out = JoinConditions(parts, separator, inverted == VARIANT_TRUE);
  return S_OK;
}

}  // namespace lr::sql
