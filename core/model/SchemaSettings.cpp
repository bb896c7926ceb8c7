// The output settings of the Schema control.
#include "model/DomHelpers.h"
#include "model/Schema.h"

namespace {

// The caller owns the returned string and must free it. A member that holds no string reads as an
// empty string, never as null, so a client needs no null check after S_OK.
HRESULT CopyText(const CComBSTR& value, BSTR* pVal) {
  // Tested before the output is cleared, since the clearing itself writes through the pointer.
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  *pVal = SysAllocStringLen(value.m_str ? value.m_str : u"", value.Length());
  // The source is never null here, so a null result can only mean that the allocation failed.
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT CopyValue(T value, T* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = value;
  return S_OK;
}

// A text setting is written with the control's persisted properties, an
// XML text: a character XML cannot hold would make every later save of the
// control fail, so such a value is refused and the setting keeps its own.
bool RefusesText(BSTR newVal) {
  // The length comes from the BSTR, so text after an embedded zero is examined too. Null passes
  // and is later stored as empty text.
  return newVal != nullptr && HasNonXmlCharacter(std::u16string_view(newVal, SysStringLen(newVal)));
}

HRESULT RefuseText(const char16_t* name) {
  return CSchema::Error(std::u16string(u"The value of ") + name +
                            u" holds a character that an XML document cannot hold; the setting keeps its value.",
                        E_INVALIDARG);
}

}  // namespace

// The steps run so that a failure leaves the old value in place: the text is checked, then copied,
// and only then put into the member. The change is announced last, when a getter already returns
// the new value.
HRESULT CSchema::PutText(CComBSTR& member, BSTR newVal, DISPID dispid, const char16_t* name) {
  if (RefusesText(newVal)) return RefuseText(name);
  // SysStringLen gives 0 for null, so a null value becomes an empty view.
  CComBSTR copy(std::u16string_view(newVal ? newVal : u"", SysStringLen(newVal)));
  if (newVal != nullptr && !copy) return E_OUTOFMEMORY;
  // The move takes over the finished copy, so nothing that can run out of memory is left once the
  // member changes.
  member = std::move(copy);
  FireOnChanged(dispid);
  return S_OK;
}

STDMETHODIMP CSchema::get_ResultTablesName(::ResultTableName* pVal) { return CopyValue(m_resultTablesName, pVal); }
STDMETHODIMP CSchema::put_ResultTablesName(::ResultTableName newVal) {
  // A value outside the two names is ignored: the setting stays, no change is announced, and the
  // caller still gets S_OK.
  if (newVal != ResultTableName_DBName && newVal != ResultTableName_Alias) return S_OK;
  m_resultTablesName = newVal;
  FireOnChanged(18);
  return S_OK;
}

STDMETHODIMP CSchema::get_ResultFieldsName(::ResultFieldName* pVal) { return CopyValue(m_resultFieldsName, pVal); }
STDMETHODIMP CSchema::put_ResultFieldsName(::ResultFieldName newVal) {
  if (newVal != ResultFieldName_DBName && newVal != ResultFieldName_Alias) return S_OK;
  m_resultFieldsName = newVal;
  FireOnChanged(19);
  return S_OK;
}

STDMETHODIMP CSchema::get_ConstDoubleQuoteSubstitute(BSTR* pVal) { return CopyText(m_constDoubleQuoteSubstitute, pVal); }
STDMETHODIMP CSchema::put_ConstDoubleQuoteSubstitute(BSTR newVal) {
  // The number goes out with the change notification and the name into the refusal message, so
  // both must belong to this very property.
  return PutText(m_constDoubleQuoteSubstitute, newVal, 20, u"ConstDoubleQuoteSubstitute");
}

STDMETHODIMP CSchema::get_IdDelimiter(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The delimiter lives in the cache, so the caller gets a copy of its own.
  BSTR text = m_cache.DelimiterText();
  *pVal = SysAllocStringLen(text, SysStringLen(text));
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}
STDMETHODIMP CSchema::put_IdDelimiter(BSTR newVal) {
  // The text is checked before the cache sees it; after that the cache alone decides the result.
  if (RefusesText(newVal)) return RefuseText(u"IdDelimiter");
  return m_cache.SetDelimiter(newVal);
}

STDMETHODIMP CSchema::get_ConstSingleQuoteSubstitute(BSTR* pVal) { return CopyText(m_constSingleQuoteSubstitute, pVal); }
STDMETHODIMP CSchema::put_ConstSingleQuoteSubstitute(BSTR newVal) {
  return PutText(m_constSingleQuoteSubstitute, newVal, 22, u"ConstSingleQuoteSubstitute");
}

STDMETHODIMP CSchema::get_ConstUseDoubleQuotes(VARIANT_BOOL* pVal) {
  // Naming the type fixes T, so it need not be deduced from both arguments.
  return CopyValue<VARIANT_BOOL>(m_constUseDoubleQuotes ? VARIANT_TRUE : VARIANT_FALSE, pVal);
}
STDMETHODIMP CSchema::put_ConstUseDoubleQuotes(VARIANT_BOOL newVal) {
  // Only VARIANT_TRUE (-1) switches this on: a put of 1 stores false and reads back as
  // VARIANT_FALSE.
  m_constUseDoubleQuotes = newVal == VARIANT_TRUE;
  FireOnChanged(23);
  return S_OK;
}

STDMETHODIMP CSchema::get_ConstDateTimeFormat(BSTR* pVal) { return CopyText(m_constDateTimeFormat, pVal); }
STDMETHODIMP CSchema::put_ConstDateTimeFormat(BSTR newVal) {
  return PutText(m_constDateTimeFormat, newVal, 24, u"ConstDateTimeFormat");
}

STDMETHODIMP CSchema::get_ConstDateTimeFormatSQL(BSTR* pVal) { return CopyText(m_constDateTimeFormatSQL, pVal); }
STDMETHODIMP CSchema::put_ConstDateTimeFormatSQL(BSTR newVal) {
  return PutText(m_constDateTimeFormatSQL, newVal, 25, u"ConstDateTimeFormatSQL");
}

STDMETHODIMP CSchema::get_JoinType(::TablesJoinType* pVal) { return CopyValue(m_joinType, pVal); }
STDMETHODIMP CSchema::put_JoinType(::TablesJoinType newVal) {
  // A value above 2 is replaced, not ignored: 5 is stored as JoinType_InnerJoin, while 2 is kept.
  // The change is announced either way.
  m_joinType = static_cast<LONG>(newVal) > 2 ? JoinType_InnerJoin : newVal;
  FireOnChanged(26);
  return S_OK;
}

STDMETHODIMP CSchema::get_ConstBoolTrue(BSTR* pVal) { return CopyText(m_constBoolTrue, pVal); }
STDMETHODIMP CSchema::put_ConstBoolTrue(BSTR newVal) {
  return PutText(m_constBoolTrue, newVal, 28, u"ConstBoolTrue");
}

STDMETHODIMP CSchema::get_ConstBoolFalse(BSTR* pVal) { return CopyText(m_constBoolFalse, pVal); }
STDMETHODIMP CSchema::put_ConstBoolFalse(BSTR newVal) {
  return PutText(m_constBoolFalse, newVal, 29, u"ConstBoolFalse");
}

STDMETHODIMP CSchema::get_FormatOutput(VARIANT_BOOL* pVal) { return CopyValue(m_formatOutput, pVal); }
STDMETHODIMP CSchema::put_FormatOutput(VARIANT_BOOL newVal) {
  // Stored as given, unlike ConstUseDoubleQuotes: a put of 1 reads back as 1, not as VARIANT_TRUE.
  m_formatOutput = newVal;
  FireOnChanged(30);
  return S_OK;
}

STDMETHODIMP CSchema::get_UseSquareBrackets(VARIANT_BOOL* pVal) { return CopyValue(m_useSquareBrackets, pVal); }
STDMETHODIMP CSchema::put_UseSquareBrackets(VARIANT_BOOL newVal) {
  m_useSquareBrackets = newVal;
  FireOnChanged(31);
  return S_OK;
}

STDMETHODIMP CSchema::get_UseQualifiedColumns(VARIANT_BOOL* pVal) { return CopyValue(m_useQualifiedColumns, pVal); }
STDMETHODIMP CSchema::put_UseQualifiedColumns(VARIANT_BOOL newVal) {
  m_useQualifiedColumns = newVal;
  // Sent on every put, even when the new value equals the old one.
  FireOnChanged(32);
  return S_OK;
}
