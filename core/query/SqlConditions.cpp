#include "query/SqlConditions.h"

#include <unordered_map>
#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/varconv.h"
#include "locale/nls.h"
#include "model/AdoTypes.h"
#include "model/CollectionItem.h"
#include "model/LColumnEx.h"
#include "model/Schema.h"
#include "query/Conditions.h"
#include "query/SqlText.h"
#include "xml/xpath.h"

namespace lr::sql {

namespace {

using lr::model::ReadAttr;
using lr::query::ColumnType;
using lr::query::ContentText;
using lr::model::View;

constexpr char16_t kUnset[] = u"...";

std::u16string Text(BSTR s) { return std::u16string(View(s)); }

// What the literal of a constant is made from.
struct Constant {
  bool empty = true;
  LONG adoType = 0;
  HRESULT valueHr = S_OK;  // reading the typed value
  CComVariant value;
  std::u16string raw;  // the stored text
  bool noQuotes = false;
  bool ownPicture = false;  // formatDateSQL of the operand
  std::u16string picture;
};

std::u16string DateText(const Constant& c, CSchema* schema) {
  CComVariant date;
  if (FAILED(VariantChangeType(&date, &c.value, 0, VT_DATE))) return kUnset;
  // The operand's own picture, else the control's, else the short date.
  std::u16string picture;
  if (c.ownPicture) {
    picture = c.picture;
  } else if (BSTR setting = schema->ConstDateTimeFormatSQL()) {
    picture = Text(setting);
  }
  if (picture.empty()) picture = u"SHORTDATEFORMAT";
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date.date, &st)) return kUnset;
  OLECHAR buffer[1024];
  int len = FormatDateValue(st, picture.c_str(), buffer, 1024);
  if (len <= 0) return kUnset;
  // The text up to its terminating zero (a named format counts the zero).
  return std::u16string(buffer, std::char_traits<char16_t>::length(buffer));
}

HRESULT Literal(const Constant& c, CSchema* schema, std::u16string* out) {
  if (c.empty || FAILED(c.valueHr) || c.adoType == -1 || c.value.vt == VT_EMPTY || c.value.vt == VT_NULL) {
    *out = kUnset;
    return S_OK;
  }
  TextLiteralSettings settings{schema->ConstUseDoubleQuotes(), View(schema->ConstSingleQuoteSubstitute()),
                               View(schema->ConstDoubleQuoteSubstitute())};
  switch (AdoTypeToVarType(c.adoType)) {
    case VT_BOOL: {
      CComVariant b;
      if (FAILED(VariantChangeType(&b, &c.value, 0, VT_BOOL))) {
        *out = kUnset;
      } else {
        *out = Text(b.boolVal == VARIANT_TRUE ? schema->ConstBoolTrue() : schema->ConstBoolFalse());
      }
      return S_OK;
    }
    case VT_DATE:
      *out = DateText(c, schema);
      return S_OK;
    default:
      break;
  }
  OLECHAR category = AdoTypeCategory(c.adoType);
  if (category == u'N') {
    BSTR text = nullptr;
    HRESULT hr = FormatNumberSQL(c.value, &text);
    if (FAILED(hr)) return hr;
    *out = Text(text);
    SysFreeString(text);
    return S_OK;
  }
  if (category == u'S') {
    *out = TextLiteral(c.raw, c.noQuotes, settings);
    return S_OK;
  }
  // Types of no category are written as they are stored when that is a
  // plain number; any other text is written as a text literal, so that a
  // stored value can never become part of the statement itself.
  BSTR number = nullptr;
  if (SUCCEEDED(FormatNumberSQL(CComVariant(c.raw.c_str()), &number)) && Text(number) == c.raw) {
    *out = c.raw;
  } else {
    *out = TextLiteral(c.raw, false, settings);
  }
  SysFreeString(number);
  return S_OK;
}


// Offers the text to the Format sinks; a reply that converts to text
// replaces it.
HRESULT Format(CSchema* schema, BSTR oid, IOperand* operand, std::u16string* text) {
  CComVariant value(text->c_str());
  HRESULT hr = schema->Fire_Format(oid, operand, &value);
  if (FAILED(hr)) return hr;
  CComVariant reply;
  if (SUCCEEDED(VariantChangeType(&reply, &value, 0, VT_BSTR))) *text = Text(reply.bstrVal);
  return S_OK;
}

HRESULT ColumnSQLName(ILColumn* column, std::u16string* out) {
  CComBSTR name;
  HRESULT hr = static_cast<ILColumnEx*>(column)->GetSQLName(&name);
  if (FAILED(hr)) return hr;
  *out = Text(name);
  return S_OK;
}


// The walk of a condition tree in the document. What several conditions
// share (definitions, columns) is looked up once per walk.
class Walk {
 public:
  explicit Walk(CSchema* schema) : schema_(schema), heard_(schema->EventsHeard()) {}

  HRESULT Condition(IXMLDOMElement* function, std::u16string* out);
  HRESULT Operator(IXMLDOMElement* function, std::u16string* out);

 private:
  struct OperandDef {
    HRESULT allowedTypesHr = S_OK;
    std::u16string allowedTypes;
    bool noQuotes = false;
  };
  struct Definition {
    HRESULT hr = S_OK;
    std::u16string kind, templateSQL;
    bool hasOperandDefs = false;
    std::vector<OperandDef> operandDefs;
  };
  struct Column {
    HRESULT hr = S_OK;
    CComPtr<ILColumn> column;  // null: the id names no linked column
    std::u16string sqlName;
    HRESULT typeHr = S_OK;
    LONG adoType = 0;
  };
  struct Operand {
    CComPtr<IXMLDOMElement> element;
    std::u16string kind;
    bool empty = true;
    bool emptyExactly = false;  // the attribute is the text "1"
  };

  HRESULT DefinitionOf(IXMLDOMElement* function, const Definition** out);
  HRESULT ColumnOf(const CComBSTR& oid, const Column** out);
  HRESULT OperandsOf(IXMLDOMElement* function, std::vector<Operand>* out);
  HRESULT OperandText(const Operand& op, size_t position, const Definition& def, const std::vector<Operand>& all,
                      std::u16string* out);
  HRESULT PivotType(const Operand& first, LONG* type);

  CSchema* schema_;
  bool heard_;
  std::unordered_map<std::u16string, Definition> definitions_;
  std::unordered_map<std::u16string, Column> columns_;
};

HRESULT Inverted(IXMLDOMElement* function, bool* inverted) {
  *inverted = false;
  CComVariant value;
  HRESULT hr = function->getAttribute(CComBSTR(u"inverted"), &value);
  if (FAILED(hr)) return hr;
  if (hr != S_OK || value.vt == VT_NULL || value.vt == VT_EMPTY) return S_OK;
  CComVariant b;
  hr = VariantChangeType(&b, &value, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *inverted = b.boolVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT Walk::DefinitionOf(IXMLDOMElement* function, const Definition** out) {
  std::u16string fdefid;
  if (FAILED(ReadAttr(function, u"fdefid", &fdefid))) return E_POINTER;
  auto it = definitions_.find(fdefid);
  if (it == definitions_.end()) {
    Definition d;
    CComPtr<IDispatch> obj;
    d.hr = schema_->GetObject(CComBSTR(fdefid.c_str()), &obj);
    CComQIPtr<IFunctionDef> def(obj.p);
    if (SUCCEEDED(d.hr) && !def) d.hr = E_FAIL;
    CComBSTR kind, templateSQL;
    if (SUCCEEDED(d.hr)) d.hr = def->get_Kind(&kind);
    if (SUCCEEDED(d.hr)) d.hr = def->get_TemplateSQL(&templateSQL);
    CComPtr<IXMLDOMElement> element;
    if (SUCCEEDED(d.hr)) d.hr = lr::query::ElementOf(def, &element);
    if (SUCCEEDED(d.hr)) {
      std::vector<CComPtr<IXMLDOMElement>> items;
      HRESULT defs = lr::query::OperandDefs(element, &items);
      if (FAILED(defs)) d.hr = defs;
      d.hasOperandDefs = defs == S_OK;
      for (const auto& item : items) {
        OperandDef od;
        od.allowedTypesHr = ReadAttr(item, u"allowedTypes", &od.allowedTypes);
        std::u16string noQuotes;
        od.noQuotes = SUCCEEDED(ReadAttr(item, u"noQuotes", &noQuotes)) && noQuotes == u"1";
        d.operandDefs.push_back(std::move(od));
      }
    }
    d.kind = Text(kind);
    d.templateSQL = Text(templateSQL);
    it = definitions_.emplace(fdefid, std::move(d)).first;
  }
  if (FAILED(it->second.hr)) return it->second.hr;
  *out = &it->second;
  return S_OK;
}

HRESULT Walk::ColumnOf(const CComBSTR& oid, const Column** out) {
  std::u16string key(View(oid));
  auto it = columns_.find(key);
  if (it == columns_.end()) {
    Column c;
    CComPtr<IDispatch> obj;
    c.hr = schema_->GetObject(oid, &obj);
    if (SUCCEEDED(c.hr)) {
      c.column = CComQIPtr<ILColumn>(obj.p);
      if (c.column) {
        c.hr = ColumnSQLName(c.column, &c.sqlName);
        c.typeHr = ColumnType(c.column, &c.adoType);
      }
    }
    it = columns_.emplace(std::move(key), std::move(c)).first;
  }
  *out = &it->second;
  return S_OK;
}

HRESULT Walk::OperandsOf(IXMLDOMElement* function, std::vector<Operand>* out) {
  out->clear();
  CComPtr<IXMLDOMElement> list;
  HRESULT hr = lr::query::ChildElement(function, u"operands", &list);
  if (FAILED(hr)) return hr;
  if (!list) return E_FAIL;
  std::vector<CComPtr<IXMLDOMElement>> elements;
  hr = lr::query::ChildElements(list, u"operand", &elements);
  if (FAILED(hr)) return hr;
  out->reserve(elements.size());
  for (auto& element : elements) {
    Operand op;
    op.element = element;
    if (FAILED(ReadAttr(element, u"kind", &op.kind))) {
      CComPtr<IXMLDOMElement> nested;
      hr = lr::query::ChildElement(element, u"function", &nested);
      if (FAILED(hr)) return hr;
      if (!nested) return E_FAIL;
      op.kind = u"function";
    }
    // An operand without the attribute counts as empty.
    std::u16string empty;
    if (SUCCEEDED(ReadAttr(element, u"empty", &empty))) {
      op.emptyExactly = empty == u"1";
      if (empty == u"0") {
        op.empty = false;
      } else if (!op.emptyExactly) {
        CComVariant text(empty.c_str()), b;
        op.empty = FAILED(VariantChangeType(&b, &text, 0, VT_BOOL)) || b.boolVal != VARIANT_FALSE;
      }
    }
    out->push_back(std::move(op));
  }
  return S_OK;
}

HRESULT Walk::PivotType(const Operand& first, LONG* type) {
  *type = 0;
  if (first.kind != u"field") return S_OK;
  CComBSTR text;
  if (FAILED(first.element->get_text(&text)) || text.Length() == 0) return S_OK;
  const Column* column = nullptr;
  ColumnOf(text, &column);
  if (SUCCEEDED(column->hr) && column->column && SUCCEEDED(column->typeHr)) *type = column->adoType;
  return S_OK;
}

HRESULT Walk::OperandText(const Operand& op, size_t position, const Definition& def, const std::vector<Operand>& all,
                          std::u16string* out) {
  out->clear();
  HRESULT hr = S_OK;
  if (op.kind == u"field") {
    CComBSTR text;
    if (FAILED(hr = op.element->get_text(&text))) return hr;
    if (text.Length() == 0) {
      *out = u"?";
      return S_OK;
    }
    const Column* column = nullptr;
    ColumnOf(text, &column);
    if (FAILED(column->hr)) return column->hr;
    *out = column->column ? column->sqlName : std::u16string(u"?");
    return S_OK;
  }
  if (op.kind != u"const") return S_OK;

  // The operand's definition, its type and its typed value.
  const OperandDef* operandDef =
      def.hasOperandDefs && position <= def.operandDefs.size() ? &def.operandDefs[position - 1] : nullptr;
  Constant c;
  c.empty = op.empty;
  if (!op.emptyExactly) {
    if (!operandDef) return E_POINTER;
    if (FAILED(operandDef->allowedTypesHr)) return operandDef->allowedTypesHr;
    if (operandDef->allowedTypes != u"pivot") {
      c.adoType = AdoTypeFromName(CComBSTR(operandDef->allowedTypes.c_str()));
    } else if (!all.empty()) {
      PivotType(all.front(), &c.adoType);
    }
  }
  if (FAILED(hr = ContentText(op.element, &c.raw))) return hr;
  if (c.adoType != 0 && c.adoType != -1) {
    CComVariant source(c.raw.c_str());
    c.valueHr = VariantChangeTypeEx(&c.value, &source, LOCALE_USER_DEFAULT, 0, AdoTypeToVarType(c.adoType));
  }
  if (operandDef) c.noQuotes = operandDef->noQuotes;
  if (AdoTypeToVarType(c.adoType) == VT_DATE) c.ownPicture = SUCCEEDED(ReadAttr(op.element, u"formatDateSQL", &c.picture));
  return Literal(c, schema_, out);
}

HRESULT Walk::Operator(IXMLDOMElement* function, std::u16string* out) {
  out->clear();
  const Definition* def = nullptr;
  HRESULT hr = DefinitionOf(function, &def);
  if (FAILED(hr)) return hr;
  bool inverted = false;
  if (FAILED(hr = Inverted(function, &inverted))) return hr;
  std::vector<Operand> operands;
  if (FAILED(hr = OperandsOf(function, &operands))) return hr;
  for (const Operand& op : operands)
    if (op.empty) return S_OK;
  std::vector<TemplateOperand> filled(operands.size());
  for (size_t i = 0; i < operands.size(); ++i) {
    const Operand& op = operands[i];
    if (op.kind != u"field" && op.kind != u"const") continue;
    filled[i].fills = true;
    hr = OperandText(op, i + 1, *def, operands, &filled[i].text);
    if (FAILED(hr)) return hr;
    if (heard_) {
      std::u16string oid;
      if (FAILED(ReadAttr(op.element, u"oid", &oid))) return E_FAIL;
      CComBSTR id(oid.c_str());
      CComPtr<IDispatch> obj;
      if (FAILED(hr = schema_->GetObject(id, &obj))) return hr;
      CComQIPtr<IOperand> operand(obj.p);
      if (!operand) return E_FAIL;
      if (FAILED(hr = Format(schema_, id, operand, &filled[i].text))) return hr;
    }
  }
  *out = FillTemplate(def->templateSQL, filled, inverted);
  return S_OK;
}

HRESULT Walk::Condition(IXMLDOMElement* function, std::u16string* out) {
  out->clear();
  const Definition* def = nullptr;
  HRESULT hr = DefinitionOf(function, &def);
  if (FAILED(hr)) return hr;
  if (def->kind == u"operator") return Operator(function, out);
  if (def->kind != u"logoperator") return S_OK;
  bool inverted = false;
  if (FAILED(hr = Inverted(function, &inverted))) return hr;
  std::vector<Operand> operands;
  if (FAILED(hr = OperandsOf(function, &operands))) return hr;
  std::vector<std::u16string> parts;
  parts.reserve(operands.size());
  for (const Operand& op : operands) {
    if (op.kind != u"function") continue;
    CComPtr<IXMLDOMElement> nested;
    if (FAILED(hr = lr::query::ChildElement(op.element, u"function", &nested))) return hr;
    if (!nested) continue;
    std::u16string text;
    if (FAILED(hr = Condition(nested, &text))) return hr;
    parts.push_back(std::move(text));
  }
  *out = JoinConditions(parts, def->templateSQL, inverted);
  return S_OK;
}

}  // namespace

HRESULT OperandSQL(IOperand* operand, CSchema* schema, std::u16string* out) {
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
    } else if (FAILED(hr = ColumnSQLName(column, out))) {
      return hr;
    }
  } else if (k == u"const") {
    Constant c;
    c.empty = empty == VARIANT_TRUE;
    if (FAILED(hr = operand->get_ValueType(&c.adoType))) return hr;
    c.valueHr = operand->get_Value(&c.value);
    CComPtr<IDispatch> node;
    if (FAILED(hr = operand->get_node(&node))) return hr;
    CComQIPtr<IXMLDOMElement> element(node.p);
    if (!element) return E_FAIL;
    if (FAILED(hr = ContentText(element, &c.raw))) return hr;
    CComPtr<IDispatch> defNode;
    if (FAILED(hr = operand->get_DefinitionNode(&defNode))) return hr;
    if (CComQIPtr<IXMLDOMElement> def{defNode.p}) {
      std::u16string noQuotes;
      c.noQuotes = SUCCEEDED(ReadAttr(def, u"noQuotes", &noQuotes)) && noQuotes == u"1";
    }
    c.ownPicture = SUCCEEDED(ReadAttr(element, u"formatDateSQL", &c.picture));
    if (FAILED(hr = Literal(c, schema, out))) return hr;
  }
  CComBSTR oid;
  if (FAILED(hr = operand->get_oid(&oid))) return hr;
  return Format(schema, oid, operand, out);
}

HRESULT ConditionSQL(IXMLDOMElement* function, CSchema* schema, std::u16string* out) {
  if (!function || !schema || !out) return E_POINTER;
  return Walk(schema).Condition(function, out);
}

HRESULT OperatorSQL(IXMLDOMElement* function, CSchema* schema, std::u16string* out) {
  if (!function || !schema || !out) return E_POINTER;
  return Walk(schema).Operator(function, out);
}

}  // namespace lr::sql
