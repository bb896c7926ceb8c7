// Small schema documents for the Schema control's tests, and sinks of its
// events.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "com/com.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "lr_i.h"
#include "../common/test_object.h"

namespace schematest {

// Builds small schema documents as text and supplies the objects that watch the control while a
// test runs. A test changes the strings of a Parts, joins them with Text and loads the result; ids
// written into attributes pass through Oid first. VtableSink hands events to one callable and
// NotifySink records property notifications, and Advise connects a sink to the control. Str reads
// a null BSTR as an empty string, which lets ErrorText cope with an error that has no description.
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The escaped form of an id as the documents carry it.
inline std::u16string Oid(std::u16string_view id) {
  std::u16string out;
  for (char16_t c : id) {
    // Only ASCII letters and digits pass unchanged. The underscore is escaped too, since it starts
    // an escape.
    bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (alnum) {
      out += c;
    } else {
      char buf[8];
      // Works on single UTF-16 units, so four hex digits are enough and the result takes 6 of the
      // 8 bytes with its terminator. For example "a/b" becomes "a_002fb".
      std::snprintf(buf, sizeof buf, "_%04x", static_cast<unsigned>(c));
      for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
    }
  }
  return out;
}

// The four parts of a document; each test changes what it needs.
struct Parts {
  // Orders refers to Customers through its key FK, from CustomerID to ID.
  std::u16string tables =
      u"<tables>"
      u"<table name=\"Customers\"><columns><column name=\"ID\" type=\"Integer\"/>"
      u"<column name=\"Name\" type=\"BSTR\"/></columns>"
      u"<keys><key name=\"PK\" type=\"1\"><columns><column name=\"ID\"/></columns></key></keys></table>"
      u"<table name=\"Orders\"><columns><column name=\"OrderID\" type=\"Integer\"/>"
      u"<column name=\"CustomerID\" type=\"Integer\"/></columns>"
      u"<keys><key name=\"FK\" type=\"2\" relatedTable=\"Customers\"><columns>"
      u"<column name=\"CustomerID\" relatedColumn=\"ID\"/></columns></key></keys></table>"
      u"</tables>";
  // Customers appears twice, nested at level 1 under Orders and on its own at level 0, so the two
  // have different ids.
  std::u16string ltables =
      u"<ltables level=\"0\">"
      u"<ltable name=\"Orders\"><lcolumns><lcolumn name=\"OrderID\"/><lcolumn name=\"CustomerID\"/></lcolumns>"
      u"<ltables level=\"1\"><ltable name=\"Customers\"><lcolumns><lcolumn name=\"Name\"/></lcolumns>"
      u"<ltables level=\"2\"/></ltable></ltables></ltable>"
      u"<ltable name=\"Customers\"><lcolumns><lcolumn name=\"ID\"/><lcolumn name=\"Name\"/></lcolumns>"
      u"<ltables level=\"1\"/></ltable>"
      u"</ltables>";
  // This id names a column inside ltables, so a test that takes Orders out of ltables must change
  // this part as well.
  std::u16string selected = u"<selcolumn ref=\"" + Oid(u"ltables/ltable!Orders/lcolumns/lcolumn!OrderID") + u"\"/>";
  // The id uses the "!" delimiter and names the "and" definition in functiondefs.
  std::u16string function = u"<function fdefid=\"" + Oid(u"functiondefs/functiondef!and") + u"\"><operands/></function>";
  std::u16string functiondefs = DefaultDefs();

  // extra is put in after the two standard definitions, inside the same element.
  static std::u16string DefaultDefs(const std::u16string& extra = u"") {
    return u"<functiondefs>"
           u"<functiondef name=\"and\" displayName=\"all\" kind=\"logoperator\" templateSQL=\"and\" templateDisplay=\"all\"/>"
           u"<functiondef name=\"equality\" displayName=\"equals\" kind=\"operator\" templateSQL=\"{1} = {2}\" "
           u"templateDisplay=\"{1} = {2}\"><operanddefs>"
           u"<operanddef allowedKinds=\"field\" allowedTypes=\"N,S,D,B\"/>"
           u"<operanddef allowedKinds=\"const field\" allowedTypes=\"pivot\"/></operanddefs></functiondef>" +
           extra + u"</functiondefs>";
  }

  // Reads the parts as they are at the time of the call, so changes must be made before it.
  std::u16string Text() const {
    return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<schema>" + tables + ltables + u"<query><selected>" +
           selected + u"</selected>" + function + u"</query>" + functiondefs + u"</schema>";
  }
};

// A sink of ISchemaEvents that reports every call to one handler.
class VtableSink final
    : public TestObject<IDispatchImpl<ISchemaEvents>, ISchemaEvents, &IID_IDispatch, &IID_ISchemaEvents> {
 public:
  using Handler = std::function<void(const char* event, BSTR id, IDispatch* obj, BSTR element, VARIANT* value,
                                     VARIANT* cancel)>;
  // Whatever the handler captures by reference must outlive the events the sink receives.
  explicit VtableSink(Handler h) : handler_(std::move(h)) {}
  // Events without arguments reach the handler with null for the rest, so a shared handler has to
  // test its pointers.
  STDMETHODIMP SchemaLoaded() override { return Call("SchemaLoaded"); }
  STDMETHODIMP QueryLoaded() override { return Call("QueryLoaded"); }
  // Value and Cancel go through as the caller's own pointers, so a handler can change both.
  STDMETHODIMP ObjectChanging(BSTR Id, IDispatch* Obj, BSTR e, VARIANT* Value, VARIANT* Cancel) override {
    return Call("ObjectChanging", Id, Obj, e, Value, Cancel);
  }
  STDMETHODIMP ObjectChanged(BSTR Id, IDispatch* Obj, BSTR e) override { return Call("ObjectChanged", Id, Obj, e); }
  STDMETHODIMP ObjectRemoved(BSTR Id, IDispatch* Obj, BSTR e) override { return Call("ObjectRemoved", Id, Obj, e); }
  // The operand travels in the obj slot. cancel stays null, which lets a handler tell Format from
  // ObjectChanging.
  STDMETHODIMP Format(BSTR Id, IOperand* Operand, VARIANT* Value) override {
    return Call("Format", Id, Operand, nullptr, Value);
  }

 private:
  // The private destructor rules out sinks on the stack; holders let go of them with Release.
  ~VtableSink() override = default;
  HRESULT Call(const char* ev, BSTR id = nullptr, IDispatch* obj = nullptr, BSTR e = nullptr, VARIANT* v = nullptr,
               VARIANT* c = nullptr) {
    handler_(ev, id, obj, e, v, c);
    return S_OK;
  }
  Handler handler_;
};

// A property notification sink recording the DISPIDs it is told about.
class NotifySink final : public TestObject<IPropertyNotifySink, IPropertyNotifySink, &IID_IPropertyNotifySink> {
 public:
  STDMETHODIMP OnChanged(DISPID id) override {
    // Repeated notices are kept, in the order they arrive.
    changed.push_back(id);
    return S_OK;
  }
  STDMETHODIMP OnRequestEdit(DISPID) override {
    ++requests;
    // S_OK lets the requested change go ahead; the request is merely counted.
    return S_OK;
  }
  std::vector<DISPID> changed;
  int requests = 0;

 private:
  ~NotifySink() override = default;
};

// Advises sink on the control's connection point iid; returns the cookie.
inline DWORD Advise(IUnknown* control, REFIID iid, IUnknown* sink) {
  IConnectionPointContainer* cpc = nullptr;
  // A cookie of 0 stands for no connection, here and when the connection point is not found.
  if (FAILED(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)))) return 0;
  IConnectionPoint* cp = nullptr;
  DWORD cookie = 0;
  if (SUCCEEDED(cpc->FindConnectionPoint(iid, &cp))) {
    cp->Advise(sink, &cookie);
    cp->Release();
  }
  cpc->Release();
  return cookie;
}

// The description of the thread's error information (cleared).
inline std::u16string ErrorText() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return u"<none>";
  BSTR d = nullptr;
  info->GetDescription(&d);
  std::u16string s = Str(d);
  // GetDescription gives its caller ownership of the string, which has to be freed after the copy.
  SysFreeString(d);
  info->Release();
  return s;
}

}  // namespace schematest
