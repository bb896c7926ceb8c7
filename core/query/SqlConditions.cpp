#include "query/SqlConditions.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/strconv.h"
#include "com/varconv.h"
#include "locale/nls.h"
#include "model/AdoTypes.h"
#include "model/CollectionItem.h"
#include "model/LColumnEx.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "query/Conditions.h"
#include "query/SqlText.h"
#include "model/SchemaValidation.h"
#include "xml/reader.h"
#include "xml/xpath.h"

namespace lr::sql {

namespace {

using lr::model::ReadAttr;
using lr::query::ColumnType;
using lr::query::ContentText;
using lr::model::View;
using lr::xml::ElementView;

// Stands in the SQL where a constant has no usable value. A value that can't be converted ends
// here too with S_OK, so one bad constant doesn't fail the whole condition.
constexpr char16_t kUnset[] = u"...";

std::u16string Text(BSTR s) { return std::u16string(View(s)); }

// What the literal of a constant is made from.
struct Constant {
  bool empty = true;
  // Zero means that no type was found. The walk then converts nothing, value stays VT_EMPTY and
  // Literal writes the placeholder.
  LONG adoType = 0;
  // A failure is kept here and not returned: Literal turns it into the placeholder.
  HRESULT valueHr = S_OK;  // reading the typed value
  CComVariant value;
  std::u16string raw;  // the stored text
  bool noQuotes = false;
  // True when the operand has the attribute at all. An own picture that is empty still shuts out
  // the schema's setting, and DateText then falls to the short date.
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
  // Reached with an empty picture from either source: an own one that is blank, or a schema
  // setting that is null or blank.
  if (picture.empty()) picture = u"SHORTDATEFORMAT";
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date.date, &st)) return kUnset;
  OLECHAR buffer[1024];
  int len = FormatDateValue(st, picture.c_str(), buffer, 1024);
  if (len <= 0) return kUnset;
  // The text up to its terminating zero (a named format counts the zero).
  return std::u16string(buffer, std::char_traits<char16_t>::length(buffer));
}

// Writes one constant by its type. Booleans, dates and numbers come from the converted value,
// texts from the stored characters. An unset or unreadable constant is a success with the
// placeholder; an error comes back only when a number can't be formatted.
HRESULT Literal(const Constant& c, CSchema* schema, std::u16string* out) {
  if (c.empty || FAILED(c.valueHr) || c.adoType == -1 || c.value.vt == VT_EMPTY || c.value.vt == VT_NULL) {
    *out = kUnset;
    return S_OK;
  }
  TextLiteralSettings settings{schema->ConstUseDoubleQuotes(), View(schema->ConstSingleQuoteSubstitute()),
                               View(schema->ConstDoubleQuoteSubstitute())};
  // Booleans and dates are picked out by variant type first, because they need the schema's own
  // words and pictures; the category is asked only for what is left.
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
    // The caller owns the string that FormatNumberSQL returns, so it is copied and then freed.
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
  // The text is written bare only when formatting it as a number gives back the very same
  // characters: a stored 12 must come back as 12. Any difference sends it to the quoted branch,
  // where the definition's noQuotes is deliberately not passed on.
  if (SUCCEEDED(FormatNumberSQL(CComVariant(c.raw.c_str()), &number)) && Text(number) == c.raw) {
    *out = c.raw;
  } else {
    *out = TextLiteral(c.raw, false, settings);
  }
  // Runs for both branches; freeing a null string is allowed, so a failed call needs no test of
  // its own.
  SysFreeString(number);
  return S_OK;
}


// Offers the text to the Format sinks; a reply that converts to text
// replaces it.
HRESULT Format(CSchema* schema, BSTR oid, IOperand* operand, std::u16string* text) {
  // The sinks get the variant by address and may overwrite it, so it holds the proposed text
  // before the call and the reply after it.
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


// The ids of the set field operands (kind "field", empty "0") of condition
// subtrees, each id once, in the order the FROM list takes their tables:
// a function's own fields, then those of its nested functions in order.
class FieldList {
 public:
  // The list is borrowed and appended to; the entry points clear it before they build a FieldList.
  explicit FieldList(std::vector<std::string>* ids) : ids_(ids) {}

  // A field operand of the function being visited.
  HRESULT Operand(const ElementView& operand) {
    // The test is for the exact text "0", the same as emptyZero in Walk::OperandsOf. Both must
    // stay alike, or the two walks would list different fields.
    if (!operand.AttributeIs(u"empty", u"0")) return S_OK;
    HRESULT hr = operand.TextUtf8(&text_);
    if (FAILED(hr)) return hr;
    // The set remembers ids across all calls on this object, so an id keeps the place of its first
    // use in the whole tree.
    if (seen_.insert(text_).second) ids_->push_back(text_);
    return S_OK;
  }

  // Every function of the subtree.
  HRESULT Subtree(const ElementView& function) {
    // An explicit stack takes the place of recursion, so deep nesting costs no call depth. For A
    // holding B and D, with C inside B, the stack goes [A], [D, B], [D, C], [D], which visits A,
    // B, C, D.
    std::vector<ElementView> pending{function};
    std::vector<ElementView> nestedHere;
    while (!pending.empty()) {
      ElementView f = pending.back();
      pending.pop_back();
      // A function without an operand list just has no fields here, while OperandsOf treats the
      // same thing as an error.
      ElementView list = f.FirstChild(u"operands");
      if (!list) continue;
      // Nested functions are taken in order after this one's own fields.
      nestedHere.clear();
      for (auto operand = list.FirstChild(u"operand"); operand; operand = operand.NextSibling(u"operand")) {
        if (operand.AttributeIs(u"kind", u"field")) {
          if (HRESULT hr = Operand(operand); FAILED(hr)) return hr;
        } else if (auto nested = operand.FirstChild(u"function")) {
          nestedHere.push_back(nested);
        }
      }
      // Pushed in reverse so that the first nested function lies on top and is taken next.
      pending.insert(pending.end(), nestedHere.rbegin(), nestedHere.rend());
    }
    // Nothing read may have changed the tree under the walk.
    return function.Current() ? S_OK : E_FAIL;
  }

 private:
  std::vector<std::string>* ids_;
  std::unordered_set<std::string> seen_;
  std::string text_;
};

// The walk of a condition tree in the document, read through element views
// (no node object per element). What several conditions share
// (definitions, columns) is looked up once per walk. The Format event may
// run a host's code in the middle of the walk: when that changes the
// document, the views are stale and the walk stops with an error.
class Walk {
 public:
  // With fields, the walk also lists the set field operands of the whole
  // tree, as FieldList::Subtree of the top function would.
  Walk(CSchema* schema, FieldList* fields) : schema_(schema), heard_(schema->EventsHeard()), fields_(fields) {}

  HRESULT Condition(const ElementView& function, std::u16string* out);
  HRESULT Operator(const ElementView& function, std::u16string* out);

 private:
  // What an operator's definition says about one operand place. A failed read of the allowed types
  // is stored and reported only when a constant in that place needs its type.
  struct OperandDef {
    HRESULT allowedTypesHr = S_OK;
    bool pivot = false;  // the type of the first operand
    LONG adoType = 0;    // of the allowed types otherwise
    bool noQuotes = false;
  };
  // A definition as cached for the walk. The result code is cached with it, so an id that failed
  // once fails again without a second lookup.
  struct Definition {
    HRESULT hr = S_OK;
    bool isOperator = false, isLogOperator = false;
    std::u16string templateSQL;
    bool hasOperandDefs = false;
    std::vector<OperandDef> operandDefs;
  };
  struct Column {
    HRESULT hr = S_OK;
    CComPtr<ILColumn> column;  // null: the id names no linked column
    std::u16string sqlName;
    // Kept apart from hr because the name is enough to write a field; the type matters only to a
    // constant that takes its type from this column.
    HRESULT typeHr = S_OK;
    LONG adoType = 0;
  };
  enum class Kind { Field, Const, Function, Other };
  // One operand as read from the document. The attribute "empty" is kept three ways: "0" gives not
  // empty and emptyZero, "1" gives empty and emptyExactly, a missing one gives empty with neither
  // flag, and other text is converted to a boolean.
  struct Operand {
    ElementView element;
    Kind kind = Kind::Other;
    bool empty = true;
    bool emptyExactly = false;  // the attribute is the text "1"
    bool emptyZero = false;     // the attribute is the text "0"
    const Column* column = nullptr;  // of a field with an id
  };

  HRESULT DefinitionOf(const ElementView& function, const Definition** out);
  HRESULT OperatorOf(const ElementView& function, const Definition& def, std::u16string* out);
  const Column* ColumnOf(const std::string& oid);
  HRESULT OperandsOf(const ElementView& function, std::vector<Operand>* out);
  HRESULT OperandText(const Operand& op, size_t position, const Definition& def, const std::vector<Operand>& all,
                      std::u16string* out);
  HRESULT Inverted(const ElementView& function, bool* inverted);
  // The tables of a function the text does not read.
  HRESULT FieldsOnly(const ElementView& function) { return fields_ ? fields_->Subtree(function) : S_OK; }

  CSchema* schema_;
  bool heard_;
  std::unordered_map<std::string, Definition> definitions_;  // by id (UTF-8)
  std::unordered_map<std::string, Column> columns_;
  std::u16string scratch_;  // attribute texts read and dropped
  std::u16string plainId_;
  std::string key_;
  std::vector<Operand> operands_;  // of the operator being written
  std::vector<TemplateOperand> filled_;
  FieldList* fields_;
};

// The error for stale views. A stale view can look like a missing child or attribute, so callers
// test Current() to tell this case from a malformed document.
HRESULT Changed() { return ReportSchemaError(E_FAIL, u"The document changed while its SQL text was written."); }

// Reads whether the condition is negated. A missing attribute means no, "0" and "1" are settled
// without a conversion, and other text must convert to a boolean or the call fails.
HRESULT Walk::Inverted(const ElementView& function, bool* inverted) {
  *inverted = false;
  HRESULT hr = function.Attribute(u"inverted", &scratch_);
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return S_OK;
  if (scratch_ == u"0" || scratch_ == u"1") {
    *inverted = scratch_ == u"1";
    return S_OK;
  }
  CComVariant text(scratch_.c_str()), b;
  hr = VariantChangeType(&b, &text, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *inverted = b.boolVal == VARIANT_TRUE;
  return S_OK;
}

// Finds the function's definition by its "fdefid", making the objects only on the first use of an
// id. The pointer handed out is into the cache and lasts as long as the Walk.
HRESULT Walk::DefinitionOf(const ElementView& function, const Definition** out) {
  if (function.AttributeUtf8(u"fdefid", &key_) != S_OK) return function.Current() ? E_POINTER : Changed();
  auto it = definitions_.find(key_);
  if (it == definitions_.end()) {
    Definition d;
    CComPtr<IDispatch> obj;
    // Stays in force when the id is not valid UTF-8 and so no lookup is made.
    d.hr = E_FAIL;
    if (auto id = lr::Utf8ToUtf16(key_)) d.hr = schema_->GetObject(CComBSTR(id->c_str()), &obj);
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
      // Set only for exactly S_OK. With any other success the operands count as undefined, and a
      // constant of this function fails in OperandText.
      d.hasOperandDefs = defs == S_OK;
      for (const auto& item : items) {
        OperandDef od;
        std::u16string allowedTypes;
        od.allowedTypesHr = ReadAttr(item, u"allowedTypes", &allowedTypes);
        od.pivot = allowedTypes == u"pivot";
        if (SUCCEEDED(od.allowedTypesHr) && !od.pivot) od.adoType = AdoTypeFromName(CComBSTR(allowedTypes.c_str()));
        std::u16string noQuotes;
        od.noQuotes = SUCCEEDED(ReadAttr(item, u"noQuotes", &noQuotes)) && noQuotes == u"1";
        d.operandDefs.push_back(od);
      }
    }
    d.isOperator = View(kind) == u"operator";
    d.isLogOperator = View(kind) == u"logoperator";
    d.templateSQL = Text(templateSQL);
    // Stored whether or not the steps above succeeded; the code in hr decides below.
    it = definitions_.emplace(key_, std::move(d)).first;
    // Making the objects must leave the tree as it was.
    if (!function.Current()) return Changed();
  }
  if (FAILED(it->second.hr)) return it->second.hr;
  *out = &it->second;
  return S_OK;
}

// Finds a linked column by id, once per walk. It doesn't return null or an error: failures lie in
// the entry, and OperandText reports them if the column's text is needed.
const Walk::Column* Walk::ColumnOf(const std::string& oid) {
  auto it = columns_.find(oid);
  if (it == columns_.end()) {
    Column c;
    CComPtr<IDispatch> obj;
    c.hr = E_FAIL;
    if (auto id = lr::Utf8ToUtf16(oid)) c.hr = schema_->GetObject(CComBSTR(id->c_str()), &obj);
    if (SUCCEEDED(c.hr)) {
      // An id of some other kind of object leaves column null while hr stays a success; the field
      // is then written as "?", unlike an id that can't be found, which is an error.
      c.column = CComQIPtr<ILColumn>(obj.p);
      if (c.column) {
        c.hr = ColumnSQLName(c.column, &c.sqlName);
        c.typeHr = ColumnType(c.column, &c.adoType);
      }
    }
    it = columns_.emplace(oid, std::move(c)).first;
  }
  return &it->second;
}

// Reads all operands of a function before any text is written, because one empty operand silences
// the operator and a constant may need the type of the first operand.
HRESULT Walk::OperandsOf(const ElementView& function, std::vector<Operand>* out) {
  out->clear();
  ElementView list = function.FirstChild(u"operands");
  // Tested before the missing list, so that a changed document isn't reported as a malformed one.
  if (!function.Current()) return Changed();
  if (!list) return E_FAIL;
  for (ElementView element = list.FirstChild(u"operand"); element; element = element.NextSibling(u"operand")) {
    Operand op;
    op.element = element;
    HRESULT hr = element.Attribute(u"kind", &scratch_);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) {
      // Without a kind, the operand must hold a function; a kind that is none of the three known
      // ones is let through as Other and gives no text.
      if (!element.FirstChild(u"function")) return E_FAIL;
      op.kind = Kind::Function;
    } else if (scratch_ == u"field") {
      op.kind = Kind::Field;
    } else if (scratch_ == u"const") {
      op.kind = Kind::Const;
    } else if (scratch_ == u"function") {
      op.kind = Kind::Function;
    }
    // An operand without the attribute counts as empty.
    if (FAILED(hr = element.Attribute(u"empty", &scratch_))) return hr;
    if (hr == S_OK) {
      op.emptyExactly = scratch_ == u"1";
      op.emptyZero = scratch_ == u"0";
      if (op.emptyZero) {
        op.empty = false;
      } else if (!op.emptyExactly) {
        CComVariant text(scratch_.c_str()), b;
        // Text that doesn't convert counts as empty, so an unclear mark suppresses the condition
        // and doesn't fail it.
        op.empty = FAILED(VariantChangeType(&b, &text, 0, VT_BOOL)) || b.boolVal != VARIANT_FALSE;
      }
    }
    if (op.kind == Kind::Field) {
      if (FAILED(hr = element.TextUtf8(&key_))) return hr;
      if (!key_.empty()) op.column = ColumnOf(key_);
    }
    out->push_back(op);
  }
  // A view that goes stale ends the loop just as the end of the list does, so a short list must
  // not pass for a complete one.
  return function.Current() ? S_OK : Changed();
}

HRESULT Walk::OperandText(const Operand& op, size_t position, const Definition& def, const std::vector<Operand>& all,
                          std::u16string* out) {
  // Gives the text of a field or constant and leaves other kinds empty. The position counts from
  // 1, so it is one more than the index into the definitions.
  out->clear();
  HRESULT hr = S_OK;
  if (op.kind == Kind::Field) {
    if (!op.column) {
      *out = u"?";
      return S_OK;
    }
    if (FAILED(op.column->hr)) return op.column->hr;
    *out = op.column->column ? op.column->sqlName : std::u16string(u"?");
    return S_OK;
  }
  if (op.kind != Kind::Const) return S_OK;

  // The operand's definition, its type and its typed value.
  const OperandDef* operandDef =
      def.hasOperandDefs && position <= def.operandDefs.size() ? &def.operandDefs[position - 1] : nullptr;
  Constant c;
  c.empty = op.empty;
  if (!op.emptyExactly) {
    // A constant needs a definition for its place: with two operand definitions, one at position 3
    // fails here.
    if (!operandDef) return E_POINTER;
    if (FAILED(operandDef->allowedTypesHr)) return operandDef->allowedTypesHr;
    // Under "pivot" the constant takes the type of the operator's first operand. If that is no
    // usable linked column, the type stays 0, nothing is converted below and the literal becomes
    // the placeholder.
    if (!operandDef->pivot) {
      c.adoType = operandDef->adoType;
    } else if (!all.empty()) {
      // The type of the first operand when that is a linked column.
      const Operand& first = all.front();
      if (first.kind == Kind::Field && first.column && SUCCEEDED(first.column->hr) && first.column->column &&
          SUCCEEDED(first.column->typeHr)) {
        c.adoType = first.column->adoType;
      }
    }
  }
  // The value of the first text child, else all the text below.
  if (FAILED(hr = op.element.FirstText(&c.raw))) return hr;
  if (hr == S_FALSE && FAILED(hr = op.element.Text(&c.raw))) return hr;
  if (c.adoType != 0 && c.adoType != -1) {
    CComVariant source(c.raw.c_str());
    // The stored text is read by the user's locale. Text that doesn't fit, such as "abc" for a
    // number, leaves a failure in valueHr and so gives the placeholder.
    c.valueHr = VariantChangeTypeEx(&c.value, &source, LOCALE_USER_DEFAULT, 0, AdoTypeToVarType(c.adoType));
  }
  if (operandDef) c.noQuotes = operandDef->noQuotes;
  // The picture matters only for dates, so other types are spared the attribute read.
  if (AdoTypeToVarType(c.adoType) == VT_DATE) {
    if (FAILED(hr = op.element.Attribute(u"formatDateSQL", &c.picture))) return hr;
    c.ownPicture = hr == S_OK;
  }
  return Literal(c, schema_, out);
}

// Writes one function through its template without looking at the definition's kind; Condition
// makes that choice before it calls OperatorOf.
HRESULT Walk::Operator(const ElementView& function, std::u16string* out) {
  out->clear();
  const Definition* def = nullptr;
  HRESULT hr = DefinitionOf(function, &def);
  if (FAILED(hr)) return hr;
  return OperatorOf(function, *def, out);
}

HRESULT Walk::OperatorOf(const ElementView& function, const Definition& definition, std::u16string* out) {
  const Definition* def = &definition;
  HRESULT hr = S_OK;
  bool inverted = false;
  if (FAILED(hr = Inverted(function, &inverted))) return hr;
  std::vector<Operand>& operands = operands_;
  if (FAILED(hr = OperandsOf(function, &operands))) return hr;
  if (fields_) {
    for (const Operand& op : operands)
      if (op.kind == Kind::Field && op.emptyZero && FAILED(hr = fields_->Operand(op.element))) return hr;
    for (const Operand& op : operands) {
      if (op.kind == Kind::Field) continue;
      if (ElementView nested = op.element.FirstChild(u"function"); nested && FAILED(hr = FieldsOnly(nested))) return hr;
    }
  }
  for (const Operand& op : operands)
    if (op.empty) return S_OK;
  filled_.resize(operands.size());
  for (size_t i = 0; i < operands.size(); ++i) {
    const Operand& op = operands[i];
    filled_[i].fills = op.kind == Kind::Field || op.kind == Kind::Const;
    filled_[i].text.clear();
    if (!filled_[i].fills) continue;
    hr = OperandText(op, i + 1, *def, operands, &filled_[i].text);
    if (FAILED(hr)) return hr;
    if (heard_) {
      if (op.element.Attribute(u"oid", &scratch_) != S_OK) return op.element.Current() ? E_FAIL : Changed();
      CComBSTR id(scratch_.c_str());
      // The operand's object, made over the element in hand when no client
      // holds it (the id is the element's own: the ids were written before
      // the walk).
      CComPtr<IXMLDOMElement> element;
      if (FAILED(hr = op.element.Element(&element))) return hr;
      if (FAILED(hr = DecodeXmlName(scratch_, &plainId_))) return hr;
      CComPtr<IDispatch> obj;
      if (FAILED(hr = schema_->Cache().GetObjectOver(plainId_, scratch_, u"operand", element, &obj))) return hr;
      CComQIPtr<IOperand> operand(obj.p);
      if (!operand) return E_FAIL;
      if (FAILED(hr = Format(schema_, id, operand, &filled_[i].text))) return hr;
      if (!function.Current()) return Changed();
    }
  }
  *out = FillTemplate(def->templateSQL, filled_, inverted);
  return S_OK;
}

// Chooses by the definition's kind: an operator fills its template, a logical operator joins its
// nested conditions, and any other function gives empty text but still has its fields listed.
HRESULT Walk::Condition(const ElementView& function, std::u16string* out) {
  out->clear();
  const Definition* def = nullptr;
  HRESULT hr = DefinitionOf(function, &def);
  if (FAILED(hr)) return hr;
  if (def->isOperator) return OperatorOf(function, *def, out);
  if (!def->isLogOperator) return FieldsOnly(function);
  bool inverted = false;
  if (FAILED(hr = Inverted(function, &inverted))) return hr;
  ElementView list = function.FirstChild(u"operands");
  if (!function.Current()) return Changed();
  if (!list) return E_FAIL;
  // The nested conditions, after the function's own fields; those of
  // operands of the kind "function" (or of no kind, holding a function)
  // give text.
  struct Nested {
    ElementView function;
    bool text;
  };
  std::vector<Nested> nested;
  constexpr unsigned kAhead = 4;  // subtrees read ahead in long lists
  ElementView next;
  for (ElementView op = list.FirstChild(u"operand"); op; op = next) {
    next = op.NextSibling(u"operand");
    op.Prefetch(next, kAhead);
    if (FAILED(hr = op.Attribute(u"kind", &scratch_))) return hr;
    const bool hasKind = hr == S_OK;
    if (hasKind && scratch_ == u"field") {
      if (fields_ && FAILED(hr = fields_->Operand(op))) return hr;
      continue;
    }
    ElementView child = op.FirstChild(u"function");
    // An operand with a kind but no function, such as a constant, is passed over; one with neither
    // is malformed, or the view is stale.
    if (!child && !hasKind) return op.Current() ? E_FAIL : Changed();
    // The kind is still in scratch_ because nothing since has read another attribute.
    if (child) nested.push_back({child, !hasKind || scratch_ == u"function"});
  }
  std::vector<std::u16string> parts;
  parts.reserve(nested.size());
  // Runs after all operands are seen, so the function's own fields come before nested ones. The
  // recursion also overwrites scratch_, which the loop above was still using.
  for (size_t i = 0; i < nested.size(); ++i) {
    const Nested& n = nested[i];
    // With ten nested conditions, step 0 reads ahead from index 4 and step 4 from index 8; step 5
    // would need index 10 and is skipped.
    if (i + kAhead + 1 < nested.size()) nested[i + kAhead].function.Prefetch(nested[i + kAhead + 1].function);
    if (!n.text) {
      if (FAILED(hr = FieldsOnly(n.function))) return hr;
      continue;
    }
    std::u16string text;
    if (FAILED(hr = Condition(n.function, &text))) return hr;
    parts.push_back(std::move(text));
  }
  // Catches a change that only cut the loops short, before a partial text is handed out.
  if (!function.Current()) return Changed();
  *out = JoinConditions(parts, def->templateSQL, inverted);
  return S_OK;
}

HRESULT Start(IXMLDOMElement* function, CSchema* schema, ElementView* view) {
  // The Format event names each operand by its id: the ids are written
  // before the walk's views are taken.
  if (schema != nullptr && schema->EventsHeard()) schema->Cache().WriteDeferredIds();
  HRESULT hr = ElementView::Of(function, view);
  return hr == E_INVALIDARG ? E_FAIL : hr;
}

}  // namespace

// Reads everything through the operand object, so it needs no walk or definition cache. An operand
// that is neither field nor constant starts with empty text, but is still offered to Format.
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
    // Not tested here: Literal writes the placeholder when the value could not be read.
    c.valueHr = operand->get_Value(&c.value);
    CComPtr<IDispatch> node;
    if (FAILED(hr = operand->get_node(&node))) return hr;
    CComQIPtr<IXMLDOMElement> element(node.p);
    if (!element) return E_FAIL;
    if (FAILED(hr = ContentText(element, &c.raw))) return hr;
    CComPtr<IDispatch> defNode;
    if (FAILED(hr = operand->get_DefinitionNode(&defNode))) return hr;
    // The definition node may be absent; text constants then keep their quotes.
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
  ElementView view;
  HRESULT hr = Start(function, schema, &view);
  if (FAILED(hr)) return hr;
  return Walk(schema, nullptr).Condition(view, out);
}

HRESULT OperatorSQL(IXMLDOMElement* function, CSchema* schema, std::u16string* out) {
  if (!function || !schema || !out) return E_POINTER;
  ElementView view;
  HRESULT hr = Start(function, schema, &view);
  if (FAILED(hr)) return hr;
  return Walk(schema, nullptr).Operator(view, out);
}

HRESULT ConditionSQLAndFields(IXMLDOMElement* function, CSchema* schema, std::u16string* out,
                              std::vector<std::string>* fields) {
  if (!function || !schema || !out || !fields) return E_POINTER;
  fields->clear();
  ElementView view;
  HRESULT hr = Start(function, schema, &view);
  if (FAILED(hr)) return hr;
  FieldList list(fields);
  return Walk(schema, &list).Condition(view, out);
}

HRESULT FieldOperandIds(IXMLDOMElement* function, std::vector<std::string>* fields) {
  if (!function || !fields) return E_POINTER;
  fields->clear();
  ElementView view;
  HRESULT hr = Start(function, nullptr, &view);
  if (FAILED(hr)) return hr;
  return FieldList(fields).Subtree(view);
}

}  // namespace lr::sql
