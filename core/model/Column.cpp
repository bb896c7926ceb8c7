/*
 * Implements a column of the schema document over its XML element: properties are read from and
 * written to attributes at each call, after CheckNode has passed. Type names and numbers are
 * translated by the ADO type table, and a new type must also be in the narrower list here. The
 * owning table is reached by cutting the column's id, while the related column is found by walking
 * from the element to the table's keys and on through the key and table objects.
 */
#include "model/Column.h"

#include <limits>

#include "model/AdoTypes.h"
#include "model/DomHelpers.h"
#include "xml/xpath.h"

using namespace lr::model;

namespace {

// The enumeration of the column `type` attribute in the XML schema of the
// schema document.
constexpr std::u16string_view kColumnTypes[] = {
    u"SmallInt",     u"Integer",      u"Single",           u"Double",      u"Currency",
    u"Date",         u"BSTR",         u"Boolean",          u"Decimal",     u"TinyInt",
    u"UnsignedTinyInt", u"UnsignedSmallInt", u"UnsignedInt", u"BigInt",   u"UnsignedBigInt",
    u"Numeric",      u"GUID",         u"DBDate",           u"DBTime",      u"DBTimeStamp",
    u"Char",         u"VarChar",      u"LongVarChar",      u"WChar",       u"VarWChar",
    u"LongVarWChar", u"Binary",       u"VarBinary",        u"LongVarBinary", u"FileTime"};

// Decimal text to integer: leading white space and a sign accepted, the
// conversion stops at the first other character, no digits give 0.
LONG TextToLong(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  bool negative = false;
  // At most one sign is taken; a second one stops the conversion, so "+-5" gives 0.
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  constexpr long long kMax = std::numeric_limits<LONG>::max();
  long long v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    // Holding v at 2147483648 keeps the next multiplication by ten from overflowing, and still
    // lets the lowest LONG through once negated.
    if (v > kMax + 1) v = kMax + 1;  // out of range: held at the limit
  }
  if (negative) v = -v;
  // Only a positive value can exceed the limit here: "9999999999" gives 2147483647, "-9999999999"
  // gives -2147483648.
  if (v > kMax) v = kMax;
  return static_cast<LONG>(v);
}

}  // namespace

bool IsSchemaColumnType(std::u16string_view name) {
  for (auto t : kColumnTypes)
    if (t == name) return true;
  return false;
}

STDMETHODIMP CColumn::get_Name(BSTR* pVal) { return GetAttrText(*this, u"name", E_POINTER, pVal); }

STDMETHODIMP CColumn::get_DefinedSize(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string text;
  // A missing attribute fails with 0 in the result, while one without digits succeeds with 0.
  if (FAILED(ReadAttr(m_node, u"definedSize", &text))) return E_POINTER;
  *pVal = TextToLong(text);
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CColumn::get_dispName(BSTR* pVal) { return GetDispName(*this, pVal); }

STDMETHODIMP CColumn::put_dispName(BSTR newVal) { return PutDispName(*this, newVal); }

// Two segments are cut, the column's own and that of its collection, which leaves the table's id.
STDMETHODIMP CColumn::get_Table(ITable** pVal) { return GetOwnerObject(*this, 2, pVal); }

STDMETHODIMP CColumn::get_ADOType(LONG* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string type;
  if (FAILED(ReadAttr(m_node, u"type", &type))) return E_FAIL;
  *pVal = AdoTypeFromName(type.c_str());
  // A type name not in the table is no failure: the caller gets S_OK and -1.
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CColumn::put_ADOType(LONG newVal) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  CComBSTR name;
  // Attach takes over the new BSTR without copying it, and name frees it.
  name.Attach(AdoTypeName(newVal));
  // An unknown number gives an empty name, which is not in the list. Types that the table knows
  // but the list lacks, such as Variant (12), are refused as well.
  if (!IsSchemaColumnType(View(name))) return E_INVALIDARG;
  return SetAttributeText(m_node, u"type", name);
  LR_CATCH_RETURN
}

STDMETHODIMP CColumn::get_RelatedColumn(IColumn** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  std::u16string name;
  if (FAILED(ReadAttr(m_node, u"name", &name))) return E_POINTER;

  // The owning table: two levels above the column.
  CComPtr<IXMLDOMNode> columns, table;
  if (m_node->get_parentNode(&columns) != S_OK || !columns) return E_FAIL;
  if (columns->get_parentNode(&table) != S_OK || !table) return E_FAIL;

  CComPtr<IXMLDOMNode> key;
  // The name is bound as a variable, not pasted into the expression, so an apostrophe in it cannot
  // break the query.
  hr = lr::xml::SelectSingleNode(table, u"keys/key[@type='2' and columns/column/@name=$name]",
                                 {{u"name", name}}, &key);
  if (FAILED(hr)) return hr;
  // A column in no such key is an ordinary case: S_OK with a null result.
  if (!key) return S_OK;
  CComPtr<IXMLDOMNode> keyColumn;
  // The key's own entry for this column is needed because it carries the name of the partner
  // column.
  hr = lr::xml::SelectSingleNode(key, u"columns/column[@name=$name]", {{u"name", name}},
                                 &keyColumn);
  if (FAILED(hr)) return hr;
  if (!keyColumn) return S_OK;

  std::u16string oid;
  // The key object is fetched by its oid, so a key without one cannot be followed.
  if (FAILED(ReadAttr(key, u"oid", &oid)) || oid.empty()) return E_FAIL;
  CComBSTR oidText(oid);
  CComPtr<IDispatch> keyObj;
  hr = m_schema->GetObject(oidText, &keyObj);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKey> ikey(keyObj.p);
  if (!ikey) return E_FAIL;
  CComPtr<ITable> related;
  hr = ikey->get_RelatedTable(&related);
  if (FAILED(hr)) return hr;
  if (!related) return S_OK;

  std::u16string relatedColumn;
  if (FAILED(ReadAttr(keyColumn, u"relatedColumn", &relatedColumn))) return S_OK;
  CComPtr<IColumns> relatedColumns;
  hr = related->get_Columns(&relatedColumns);
  if (FAILED(hr)) return hr;
  // Passed as text, so the column is looked up by name and not by position.
  CComVariant item(relatedColumn);
  return relatedColumns->get_Item(item, pVal);
  LR_CATCH_RETURN
}
