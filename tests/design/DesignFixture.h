// A Schema control made inside the core archive, for the design tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/com.h"
#include "com/errorinfo.h"
#include "com/strconv.h"
#include "model/CoreModule.h"
#include "model/Schema.h"
#include "xml/dom.h"

namespace designtest {

inline std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }
inline std::u16string U(const std::string& s) { return *lr::Utf8ToUtf16(s); }
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateInstance returns the object with a reference count of zero, so the AddRef below takes
    // the fixture's one reference. Without it the first AddRef and Release pair made by other code
    // would delete the control.
    ASSERT_EQ(CComObject<CSchema>::CreateInstance(&control), S_OK);
    control->AddRef();
    // A borrowed view of the same object with no reference of its own; TearDown clears it before
    // it releases the control.
    schema = static_cast<ISchema*>(control);
  }
  void TearDown() override {
    schema = nullptr;
    if (control) control->Release();
    // Error information belongs to the thread and outlives the control, so it is cleared to keep
    // one test's error out of the next.
    SetErrorInfo(0, nullptr);
  }
  // The names of the document's tables, joined by ",".
  std::string TableNames() {
    CComPtr<IXMLDOMNodeList> list;
    control->MainDocument()->selectNodes(CComBSTR(u"/schema/tables/table/@name"), &list);
    std::string out;
    LONG n = 0;
    // If the query gives no list, the count stays 0 and the result is an empty string.
    if (list) list->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
      CComPtr<IXMLDOMNode> node;
      list->get_item(i, &node);
      CComBSTR text;
      node->get_text(&text);
      out += (i ? "," : "") + U8(Str(text));
    }
    return out;
  }
  bool Dirty() {
    CComQIPtr<IPersistStreamInit> persist(static_cast<ISchema*>(control));
    // IsDirty answers S_FALSE when nothing has changed, which also counts as success, so the
    // result is compared with S_OK and not tested with SUCCEEDED.
    return persist->IsDirty() == S_OK;
  }

  CComObject<CSchema>* control = nullptr;
  ISchema* schema = nullptr;
};

// The Schema control behind a dispatch interface that refuses one put.
class Refusing final : public IDispatch {
 public:
  // The control is held without a reference and has to outlive this object.
  Refusing(ISchema* schema, DISPID refused) : schema_(schema), refused_(refused) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // A caller that asks for ISchema gets the real control and goes past the refusal. The refused
    // put is met just by callers that stay on IDispatch.
    if (riid == IID_ISchema) return schema_->QueryInterface(riid, ppv);
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Counts but never deletes, so the object can live on a test's stack. The count starts at 1 for
  // the owner, and a test can read refs to see whether a reference was left behind.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { return schema_->GetTypeInfoCount(n); }
  STDMETHODIMP GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return schema_->GetTypeInfo(i, l, t); }
  STDMETHODIMP GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return schema_->GetIDsOfNames(r, n, c, l, d);
  }
  STDMETHODIMP Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                      UINT* a) override {
    // Reading the refused property still works, as only the put flag is checked, and calls for
    // other ids go on to the control.
    if (d == refused_ && (f & DISPATCH_PROPERTYPUT))
      return lr::ReportError(u"Refusing", u"The setting is locked.", IID_IDispatch, E_ACCESSDENIED);
    return schema_->Invoke(d, r, l, f, p, v, e, a);
  }
  ULONG refs = 1;

 private:
  ISchema* schema_;
  DISPID refused_;
};

}  // namespace designtest
