// Helpers of the DOM tests: documents made through the runtime by ProgID,
// and short forms for the calls the tests repeat.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "com/comptr.h"
#include "com/wrappers.h"
#include "xml/dom.h"
#include "xml/xpath.h"

namespace domtest {

// Failed checks here are recorded without stopping the test, so a failed creation returns a null
// pointer, and the null check keeps the setup calls off it. A new document starts out with
// XSLPattern, so XPath is selected here for One and other queries. Synchronous loading lets
// results be read as soon as a load returns.
inline CComPtr<IXMLDOMDocument2> NewDoc() {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(S_OK, doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"));
  if (doc) {
    EXPECT_EQ(S_OK, doc->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath")));
    EXPECT_EQ(S_OK, doc->put_async(VARIANT_FALSE));
  }
  return doc;
}

// For text that must parse. A rejected text fails the test but still returns the document, so
// cases that expect an error call loadXML themselves.
inline CComPtr<IXMLDOMDocument2> Parse(std::u16string_view text) {
  CComPtr<IXMLDOMDocument2> doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->loadXML(CComBSTR(text), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  return doc;
}

// The length comes from the BSTR, not from a search for a terminator, so embedded NULs survive. A
// null BSTR means an empty string in COM and reads as one here.
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u""; }

inline std::u16string Xml(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(S_OK, n->get_xml(&s));
  return Str(s);
}

inline std::u16string Name(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(S_OK, n->get_nodeName(&s));
  return Str(s);
}

inline std::u16string Text(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(S_OK, n->get_text(&s));
  return Str(s);
}

// Expects a match: a result other than S_OK fails the test and prints the query.
inline CComPtr<IXMLDOMNode> One(IXMLDOMNode* context, std::u16string_view xpath) {
  CComPtr<IXMLDOMNode> n;
  EXPECT_EQ(S_OK, context->selectSingleNode(CComBSTR(xpath), &n)) << std::string(xpath.begin(), xpath.end());
  return n;
}

// A missing attribute, a node that is no element and a value that is no string give the same
// marker text, which keeps them apart from an attribute that is present but empty.
inline std::u16string Attr(IXMLDOMNode* n, std::u16string_view name) {
  CComQIPtr<IXMLDOMElement> e(n);
  CComVariant v;
  if (!e || e->getAttribute(CComBSTR(name), &v) != S_OK || v.vt != VT_BSTR) return u"<none>";
  return Str(v.bstrVal);
}

inline std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }

}  // namespace domtest

namespace domtest {

// A plain in-memory stream (reading from the start, writing at the end).
class TestStream final : public IStream {
 public:
  explicit TestStream(std::string data = {}) : data_(std::move(data)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the test's own hold, so balanced callers leave refs() at 1.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
    // With 10 bytes held and 8 read, a request for 4 copies 2. The next copies 0 and still returns
    // S_OK, so the end shows in the count, not in the result.
    ULONG n = static_cast<ULONG>(std::min<size_t>(cb, data_.size() - pos_));
    std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return S_OK;
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override {
    if (failWrites) return STG_E_MEDIUMFULL;
    data_.append(static_cast<const char*>(pv), cb);
    if (written) *written = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  const std::string& data() const { return data_; }
  ULONG refs() const { return refs_; }
  bool failWrites = false;

 private:
  std::string data_;
  size_t pos_ = 0;
  ULONG refs_ = 1;
};

}  // namespace domtest
