// Test objects over the generated disptest interfaces, with plain reference
// counting, and small VARIANT and Invoke helpers.
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "com/comerror.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "disptest_i.h"
#include "../common/test_object.h"

// The Font id must agree with the one in the generated tables, where the putref accessor is listed
// under -512.
constexpr DISPID kDispidFont = -512;
constexpr DISPID kDispidBackColor = -501;

// The length comes from the BSTR, so embedded null characters survive. A null BSTR counts as an
// empty string, and b is not freed.
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

inline VARIANT VI4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
inline VARIANT VI2(SHORT v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I2;
  r.iVal = v;
  return r;
}
inline VARIANT VR8(double v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_R8;
  r.dblVal = v;
  return r;
}
// The VARIANT owns the new string, and VariantClear frees it. Passed to Call, it is cleared by
// Run.
inline VARIANT VBstr(const char16_t* s) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(s);
  return r;
}
// The added reference balances the Release that VariantClear performs, so the caller keeps its
// own. A null pointer is allowed and still has type VT_DISPATCH.
inline VARIANT VDisp(IDispatch* p) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_DISPATCH;
  r.pdispVal = p;
  if (p) p->AddRef();
  return r;
}
inline VARIANT VUnk(IUnknown* p) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_UNKNOWN;
  r.punkVal = p;
  if (p) p->AddRef();
  return r;
}
// A by-reference VARIANT owns nothing: clearing it leaves the target alone. The target must
// outlive the call, after which the test can read what the method wrote there.
inline VARIANT VRef(VARIANT* target) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_VARIANT;
  r.pvarVal = target;
  return r;
}
inline VARIANT VRefI4(LONG* target) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_I4;
  r.plVal = target;
  return r;
}
// This is Automation's marker for an omitted optional argument. It holds the place of an argument
// when later ones are still given by position.
inline VARIANT VMissing() {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_ERROR;
  r.scode = DISP_E_PARAMNOTFOUND;
  return r;
}

// One IDispatch::Invoke call: positional arguments in their natural order,
// named ones as (DISPID, value); the helper builds the reversed rgvarg and
// clears the values afterwards.
struct Call {
  std::vector<VARIANT> positional;
  std::vector<std::pair<DISPID, VARIANT>> named;
  VARIANT result;
  EXCEPINFO excep{};
  // The start value is no plausible argument index, so a test can tell whether Invoke reported
  // one.
  UINT argErr = 0xFFFFFFFF;

  Call() { VariantInit(&result); }
  // Releases what the call returned. The strings may be null, which SysFreeString accepts.
  ~Call() {
    VariantClear(&result);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
  // Takes over the VARIANT by plain copy, with no VariantCopy, so the caller must not clear it as
  // well.
  Call& Arg(VARIANT v) {
    positional.push_back(v);
    return *this;
  }
  Call& Named(DISPID id, VARIANT v) {
    named.emplace_back(id, v);
    return *this;
  }
  // Named values go first, so that ids[i] belongs to args[i], and the positional ones follow in
  // reverse. Arg(1).Arg(2).Named(7, x) gives args {x, 2, 1} and ids {7}. A reported argErr
  // therefore counts in this order, not in the order of the Arg calls.
  HRESULT Run(IDispatch* d, DISPID id, WORD flags, bool withResult = true, bool withExcep = true) {
    std::vector<VARIANTARG> args;
    std::vector<DISPID> ids;
    for (auto& [n, v] : named) {
      args.push_back(v);
      ids.push_back(n);
    }
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) args.push_back(*it);
    DISPPARAMS dp{args.data(), ids.data(), static_cast<UINT>(args.size()),
                  static_cast<UINT>(ids.size())};
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp,
                           withResult ? &result : nullptr, withExcep ? &excep : nullptr, &argErr);
    // The elements of args are plain copies that share their strings and pointers with the two
    // lists. They are cleared once, here, and the lists are then emptied without clearing, since a
    // second clear would free the same data twice.
    for (auto& a : args) VariantClear(&a);
    positional.clear();
    named.clear();
    return hr;
  }
  // A property put passes its new value as a named argument with the id DISPID_PROPERTYPUT. Index
  // arguments are added with Arg beforehand, and other flags select the by-reference form.
  HRESULT Put(IDispatch* d, DISPID id, VARIANT v, WORD flags = DISPATCH_PROPERTYPUT) {
    Named(DISPID_PROPERTYPUT, v);
    return Run(d, id, flags);
  }
};

// A font stand-in: an IDispatch that also answers IFontDisp.
class FakeFont final : public TestObject<IFontDisp, IFontDisp, &IID_IDispatch, &IID_IFontDisp> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* p) override {
    *p = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    // The font serves as an object to pass around and compare, so lookups and calls on it fail.
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // A private destructor rules out local instances and deletion from outside.
  ~FakeFont() override = default;
};

// The widget: IWidget through the generated tables, ICounter, class info.
class Widget final : public IDispatchImpl<IWidget>,
                     public ICounter,
                     public IProvideClassInfo2Impl<&TypeInfo_Widget> {
 public:
  // joinB must be a valid empty VARIANT before the first Join or the destructor clears it.
  Widget() { VariantInit(&joinB); }

  // Several bases bring their own IUnknown, so a request for IUnknown is answered with the IWidget
  // pointer whichever interface was asked. COM identity depends on getting that same address each
  // time. An unknown id sets the output to null and adds no reference.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITestBase ||
        riid == IID_IWidget) {
      *ppv = static_cast<IWidget*>(this);
    } else if (riid == IID_ICounter) {
      *ppv = static_cast<ICounter*>(this);
    } else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) {
      *ppv = static_cast<IProvideClassInfo2*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because refs is gone once the object is deleted.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  // Returns a borrowed pointer: no reference is added, so the caller must not release it.
  IDispatch* Disp() { return static_cast<IWidget*>(this); }

  // ITestBase
  STDMETHODIMP get_Tag(BSTR* pVal) override {
    *pVal = SysAllocString(tag.c_str());
    return S_OK;
  }
  // With the initial name, the prefix "p" gives "p:first", and a null prefix gives ":first".
  STDMETHODIMP Describe(BSTR Prefix, BSTR* pText) override {
    *pText = SysAllocString((Str(Prefix) + u":" + name).c_str());
    return S_OK;
  }
  // IWidget
  STDMETHODIMP get_Name(BSTR* pVal) override {
    *pVal = SysAllocString(name.c_str());
    return S_OK;
  }
  STDMETHODIMP put_Name(BSTR newVal) override {
    name = Str(newVal);
    return S_OK;
  }
  STDMETHODIMP get_Count(LONG* pVal) override {
    *pVal = count;
    return S_OK;
  }
  STDMETHODIMP put_Count(LONG newVal) override {
    count = newVal;
    return S_OK;
  }
  STDMETHODIMP get_Visible(VARIANT_BOOL* pVal) override {
    *pVal = visible;
    return S_OK;
  }
  STDMETHODIMP put_Visible(VARIANT_BOOL newVal) override {
    visible = newVal;
    return S_OK;
  }
  STDMETHODIMP get_Shape(WidgetShape* pVal) override {
    *pVal = shape;
    return S_OK;
  }
  STDMETHODIMP put_Shape(WidgetShape newVal) override {
    shape = newVal;
    return S_OK;
  }
  STDMETHODIMP get_Font(IFontDisp** ppFont) override {
    *ppFont = font;
    if (font) font->AddRef();
    return S_OK;
  }
  STDMETHODIMP putref_Font(IFontDisp* pFont) override {
    // The new font gains its reference before the old one loses its own. Assigning the font
    // already held could otherwise destroy it in between. Null simply drops the current font.
    if (pFont) pFont->AddRef();
    if (font) font->Release();
    font = pFont;
    return S_OK;
  }
  STDMETHODIMP get_BackColor(OLE_COLOR* pVal) override {
    *pVal = backColor;
    return S_OK;
  }
  STDMETHODIMP put_BackColor(OLE_COLOR newVal) override {
    backColor = newVal;
    return S_OK;
  }
  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  STDMETHODIMP Join(BSTR a, VARIANT b, BSTR* r) override {
    // A copy of b is kept whatever its type, so a test can see exactly what arrived, including the
    // marker for a missing argument. The text is extended only when b is a string.
    VariantClear(&joinB);
    VariantCopy(&joinB, &b);
    std::u16string s = Str(a);
    if (b.vt == VT_BSTR) s += Str(b.bstrVal);
    *r = SysAllocString(s.c_str());
    return S_OK;
  }
  // code > 0: fails with error information; code < 0: fails without;
  // 1000: breaks the rule and throws.
  STDMETHODIMP Fail(LONG code) override {
    // This case must come before the test for positive codes, which would also accept 1000.
    if (code == 1000) {
      lr::ReportError(u"Lr.Widget", u"thrown", IID_IWidget, E_ABORT);
      lr::IssueError(E_ABORT);
    }
    if (code > 0)
      return lr::ReportError(u"Lr.Widget", u"the widget failed", IID_IWidget,
                             MAKE_HRESULT(1, 4, static_cast<DWORD>(code)));
    // The sign is removed to form the code: -5 gives 0x80040005, the same HRESULT as 5, but with
    // no error information recorded.
    if (code < 0) return MAKE_HRESULT(1, 4, static_cast<DWORD>(-code));
    return S_OK;
  }
  STDMETHODIMP Swap(VARIANT* a, VARIANT* b) override {
    // Swaps the raw contents, so strings and references change owner without being copied or
    // counted again.
    std::swap(*a, *b);
    return S_OK;
  }
  // The cast cuts towards zero: 2.75 splits into 2 and 0.75, and -2.75 into -2 and -0.75.
  STDMETHODIMP Split(DOUBLE value, LONG* whole, DOUBLE* fraction) override {
    *whole = static_cast<LONG>(value);
    *fraction = value - *whole;
    return S_OK;
  }
  STDMETHODIMP get_Item(VARIANT Index, IWidget** ppItem) override {
    // The type must match as well as the value; a VT_I2 holding 1 is refused. Index 1 yields the
    // widget itself with a reference added for the caller.
    if (Index.vt != VT_I4 || Index.lVal != 1) return E_INVALIDARG;
    *ppItem = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP Mix(SHORT s, BYTE b, FLOAT f, DATE d, CY c, IDispatch* obj, BSTR* r) override {
    mixS = s;
    mixB = b;
    mixF = f;
    mixD = d;
    // CY is a whole number scaled by 10,000, so an amount of 1.5 is recorded as 15000.
    mixC = c.int64;
    // Stored without a reference, so it serves for comparing addresses and does not keep the
    // object alive.
    mixObj = obj;
    *r = SysAllocString(u"mixed");
    return S_OK;
  }
  STDMETHODIMP Pick(WidgetShape s, BSTR label, VARIANT_BOOL flag, BSTR* r) override {
    std::string n = std::to_string(static_cast<LONG>(s));
    std::u16string out(n.begin(), n.end());
    // The flag must be exactly VARIANT_TRUE, which is -1, to read as true. Shape_Star with label
    // "x" and that value gives "10,x,true".
    out += u"," + Str(label) + u"," + (flag == VARIANT_TRUE ? u"true" : u"false");
    *r = SysAllocString(out.c_str());
    return S_OK;
  }
  // Null is a valid argument and gives "none". Otherwise the other object supplies the tag and its
  // HRESULT is passed on.
  STDMETHODIMP Attach(ITestBase* other, BSTR* otherTag) override {
    if (!other) {
      *otherTag = SysAllocString(u"none");
      return S_OK;
    }
    return other->get_Tag(otherTag);
  }
  STDMETHODIMP About() override {
    ++abouts;
    return S_OK;
  }
  STDMETHODIMP get__NewEnum(IUnknown** ppEnum) override {
    *ppEnum = static_cast<ICounter*>(this);
    // The object returned is this widget seen through ICounter, so the caller's reference counts
    // on the widget.
    AddRef();
    return S_OK;
  }
  // ICounter
  STDMETHODIMP Next(LONG* pVal) override {
    *pVal = ++count;
    return S_OK;
  }

  // One count covers all the interfaces. It starts at 1 for the creator, who must balance it with
  // a Release.
  std::atomic<ULONG> refs{1};
  std::u16string tag = u"w1";
  std::u16string name = u"first";
  // Shared by the Count property and ICounter::Next, which raises it before returning it: after
  // put_Count(5), Next gives 6.
  LONG count = 0;
  VARIANT_BOOL visible = VARIANT_FALSE;
  WidgetShape shape = Shape_Round;
  IFontDisp* font = nullptr;
  OLE_COLOR backColor = 0;
  VARIANT joinB;
  SHORT mixS = 0;
  BYTE mixB = 0;
  FLOAT mixF = 0;
  DATE mixD = 0;
  LONGLONG mixC = 0;
  IDispatch* mixObj = nullptr;
  int abouts = 0;

 private:
  // Private, so the last Release is the way here. It gives up the font reference taken by
  // putref_Font, while mixObj was never counted and is left alone.
  ~Widget() {
    if (font) font->Release();
    VariantClear(&joinB);
  }
};
