// The Schema control as an embedded control: its persisted state, its
// extent and the binding of the UI controls of its form.
#include "com/comerror.h"
#include "com/trace.h"
#include "ole/PropsXml.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "xml/walk.h"
#include "ui/drawing.h"

namespace {

// The interfaces of the query-building controls and of the composite
// control, as the controls library and the composite library publish them.
const IID kUiControlIids[] = {
    MakeGuid(0x1A551138, 0x432E, 0x4A12, 0xB4, 0xAB, 0x71, 0x8D, 0x81, 0x88, 0x2B, 0x66),  // IDBTree
    MakeGuid(0x11698E1E, 0x8F44, 0x44E1, 0x91, 0xA1, 0x25, 0x85, 0x88, 0x73, 0x60, 0x94),  // IFList
    MakeGuid(0x3479243D, 0x3079, 0x4A03, 0xBB, 0x23, 0x09, 0x85, 0x8E, 0x6E, 0x49, 0xE0),  // IFTree
    MakeGuid(0x79B78346, 0x471A, 0x488B, 0xA1, 0x4C, 0x6F, 0xEB, 0xE4, 0x73, 0xAF, 0x24),  // ILrUICombo
};

// Resolves the name to a DISPID on each call and then does a property get without arguments. When
// the name is unknown, value is left untouched, so callers pass a freshly constructed variant.
HRESULT GetByName(IDispatch* disp, const char16_t* name, VARIANT* value) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

// A property put by reference (an object), else a plain put.
HRESULT PutObjectByName(IDispatch* disp, const char16_t* name, IDispatch* object) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  CComVariant value(object);
  // Automation expects the new value of a property put to be passed as an argument named
  // DISPID_PROPERTYPUT. The same params serve both attempts below.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params, nullptr, nullptr,
                    nullptr);
  if (SUCCEEDED(hr)) return hr;
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                      nullptr);
}

// The extender object of the control at a client site.
HRESULT ExtenderOf(IOleClientSite* site, IDispatch** extender) {
  *extender = nullptr;
  if (site == nullptr) return E_UNEXPECTED;
  CComPtr<IOleControlSite> controlSite;
  HRESULT hr = site->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&controlSite));
  if (FAILED(hr)) return hr;
  if (!controlSite) return E_NOINTERFACE;
  hr = controlSite->GetExtendedControl(extender);
  // A site that reports success without an object is turned into a failure, so callers may use the
  // extender after checking only the HRESULT.
  if (SUCCEEDED(hr) && *extender == nullptr) hr = E_NOINTERFACE;
  return hr;
}

// A property as text; false when it cannot be read or converted.
bool TextOf(IDispatch* disp, const char16_t* name, std::u16string* text) {
  CComVariant value;
  if (FAILED(GetByName(disp, name, &value)) || FAILED(value.ChangeType(VT_BSTR))) return false;
  // SysStringLen gives 0 for a null BSTR, so a null text becomes an empty string, and characters
  // after an embedded null are kept.
  text->assign(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal));
  return true;
}

// Publishes the parser's reason as error information. A parse error code that is no failure, such
// as 0 when nothing was parsed, becomes E_FAIL, so the result is a failure in either case.
HRESULT SetParseErrorInfo(IXMLDOMDocument* doc) {
  CComPtr<IXMLDOMParseError> error;
  LONG code = 0;
  CComBSTR reason;
  if (SUCCEEDED(doc->get_parseError(&error)) && error) {
    error->get_errorCode(&code);
    error->get_reason(&reason);
  }
  HRESULT hr = FAILED(static_cast<HRESULT>(code)) ? static_cast<HRESULT>(code) : E_FAIL;
  return CSchema::Error(std::u16string(reason ? reason.m_str : u"", reason.Length()), hr);
}

}  // namespace

STDMETHODIMP CSchema::OnAmbientPropertyChange(DISPID dispID) {
  lr::Trace("IOleControlImpl::OnAmbientPropertyChange(%d)\n", static_cast<int>(dispID));
  return IOleControlImpl<CSchema>::OnAmbientPropertyChange(dispID);
}

// Reads the settings, then the document text, and puts either the parsed document or the
// placeholder in force. A document that is rejected still gives S_OK, with the cause left as error
// information; failures are returned when a part cannot be read or no document can be created.
HRESULT CSchema::IPersistStreamInit_Load(IStream* stream) {
  lr::Trace("CSchema::Load\n");
  LR_TRY
  HRESULT hr = LoadPropsFromXml(stream, GetPropertyMap(), this, GetUnknown());
  if (FAILED(hr)) return hr;
  // A document part that cannot be read leaves the document the control
  // holds alone.
  CComBSTR text;
  hr = ReadPersistedString(stream, &text);
  if (FAILED(hr)) return Error(u"the persisted document cannot be read.", hr);

  m_tempDoc.Release();
  CComPtr<IXMLDOMDocument2> temp;
  hr = CreateValidatingDocument(&temp);
  if (FAILED(hr)) return hr;
  m_tempDoc = temp;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Both results are tested because loadXML can return a success code (S_FALSE) for text that is
  // not well formed. A null text, from a zero-length part, counts as not parsed.
  bool parsed = text && SUCCEEDED(temp->loadXML(text, &ok)) && ok == VARIANT_TRUE;

  HRESULT valid = parsed ? S_OK : E_FAIL;
  CComPtr<IErrorInfo> validationError;
  if (parsed) {
    CComPtr<IXMLDOMElement> root;
    valid = temp->get_documentElement(&root);
    if (SUCCEEDED(valid) && !root) valid = E_FAIL;
    if (SUCCEEDED(valid)) valid = AssignObjectIds(root, m_cache.Delimiter());
    // Each check runs only while valid still holds success, so the first failure keeps its code:
    // if the schema check fails, the function definitions and the query are not looked at.
    if (SUCCEEDED(valid)) valid = ValidateSchema(temp);
    CComPtr<IXMLDOMNode> node;
    CComQIPtr<IXMLDOMElement> defs, query;
    // The comparison is with S_OK because selectSingleNode returns S_FALSE when nothing matches. A
    // document without functiondefs or without query ends as E_FAIL.
    if (SUCCEEDED(valid) && temp->selectSingleNode(CComBSTR(u"schema/functiondefs"), &node) == S_OK)
      defs = node;
    if (SUCCEEDED(valid)) valid = defs ? ValidateFunctionDefs(temp, defs) : E_FAIL;
    node.Release();
    if (SUCCEEDED(valid) && temp->selectSingleNode(CComBSTR(u"schema/query"), &node) == S_OK) query = node;
    if (SUCCEEDED(valid)) valid = query ? ValidateQuery(temp, query) : E_FAIL;
    // GetErrorInfo takes the error object off the thread. It is held here because the calls that
    // follow, event sinks included, may set or clear error information, and is put back at the
    // end.
    if (FAILED(valid)) GetErrorInfo(0, &validationError);
  }

  // Objects of the document held so far go with it.
  m_cache.DetachChildsFromCache(u"", true);
  if (SUCCEEDED(valid)) {
    CComVariant none;
    none.vt = VT_NULL;
    // Setting schemas to null detaches the schema collection used for validating the load, so the
    // live document no longer carries it.
    temp->putref_schemas(none);
    m_doc = temp;
    ForgetKeptDocument();
  } else {
    // The placeholder stands in; the text is kept to be saved again, so
    // that saving the form does not lose the user's document.
    CComPtr<IXMLDOMDocument2> placeholder;
    if (FAILED(CreatePlaceholderDocument(&placeholder))) {
      m_tempDoc.Release();
      return E_FAIL;
    }
    m_doc = placeholder;
    // The text is moved, not copied, and may be null; the flag beside it, not the pointer,
    // therefore tells whether something is kept.
    m_keptDocument.Attach(text.Detach());
    m_documentKept = true;
  }
  m_loaded = true;
  CComPtr<IXMLDOMElement> mainRoot;
  if (SUCCEEDED(m_doc->get_documentElement(&mainRoot)) && mainRoot) AssignObjectIds(mainRoot, m_cache.Delimiter());

  // The result is ignored: a form without matching UI controls, or a host without a client site,
  // must not fail the load. Binding comes before the event, so handlers find the UI controls
  // already connected.
  ConnectUiControls();
  Fire_SchemaLoaded();

  // Set only after the event has been sent, so that a handler cannot overwrite it.
  if (!parsed)
    SetParseErrorInfo(temp);
  else if (validationError)
    SetErrorInfo(0, validationError);
  m_tempDoc.Release();
  return S_OK;
  LR_CATCH_RETURN
}

HRESULT CSchema::IPersistStreamInit_Save(IStream* stream, BOOL clearDirty) {
  LR_TRY
  HRESULT hr = SavePropsToXml(stream, clearDirty, GetPropertyMap(), this, GetUnknown());
  if (FAILED(hr)) return hr;
  CComBSTR text;
  if (m_documentKept) {
    text = m_keptDocument;  // null again for a zero-length part
  } else {
    // A copy without the object ids; the live document keeps them.
    CComPtr<IXMLDOMNode> copy;
    // The clone is deep, so removing the ids from it leaves the live document as it is.
    hr = m_doc->cloneNode(VARIANT_TRUE, &copy);
    if (FAILED(hr)) return hr;
    if (!copy) return E_FAIL;
    hr = RemoveObjectIds(copy);
    if (FAILED(hr)) return hr;
    // What would not load again is not written.
    if (lr::xml::NestedTooDeep(copy) == S_OK) return TooDeepToSave();
    hr = copy->get_xml(&text);
    if (FAILED(hr)) return hr;
  }
  hr = WritePersistedString(stream, text);
  if (FAILED(hr)) return hr;
  // Cleared only once both parts are written; a failed save leaves this flag as it was.
  if (clearDirty) SetDirty(false);
  return S_OK;
  LR_CATCH_RETURN
}

// The requested size serves only as a trigger. With an extent of 900 by 900, a request for 900 by
// 900 changes nothing, while 1000 by 500 gives 700 by 700.
HRESULT CSchema::OnSetExtent(DWORD, const SIZEL& size) {
  if (size.cx != m_sizeExtent.cx || size.cy != m_sizeExtent.cy) m_sizeExtent = SIZEL{700, 700};
  return S_OK;
}

HRESULT CSchema::OnDraw(lr::ole::DrawInfo& di) {
  HDC dc = di.hdcDraw;
  RECT rc{di.bounds.left, di.bounds.top, di.bounds.right, di.bounds.bottom};
  // Errors of the drawing are ignored: a container always gets S_OK.
  Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
  DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_FLAT);
  if (m_designPicture == nullptr) return S_OK;
  SIZE source{};
  // The bitmap's own pixel size is the source of the stretch; the target size comes from the
  // HIMETRIC size, so the two may differ.
  if (!GetBitmapSize(m_designPicture, &source)) return S_OK;
  LONG width = lr::ui::HimetricToPixels(m_designPictureSize.cx);
  LONG height = lr::ui::HimetricToPixels(m_designPictureSize.cy);
  // In bounds 100 wide, a picture of 40 starts 30 from the left. A picture larger than the bounds
  // gets a negative offset and starts outside them.
  LONG left = rc.left + (RectWidth(rc) - width) / 2;
  LONG top = rc.top + (RectHeight(rc) - height) / 2;
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return S_OK;
  SelectObject(memory, m_designPicture);
  StretchBlt(dc, left, top, width, height, memory, 0, 0, source.cx, source.cy, SRCCOPY);
  DeleteDC(memory);
  return S_OK;
}

HRESULT CSchema::ConnectUiControls() {
  LR_TRY
  CComPtr<IDispatch> ownExtender;
  // Also covers a missing client site, which gives E_UNEXPECTED, so m_spClientSite can be used
  // below without another check.
  HRESULT hr = ExtenderOf(m_spClientSite, &ownExtender);
  if (FAILED(hr)) return hr;
  std::u16string name;
  if (!TextOf(ownExtender, u"Name", &name)) name.clear();
  // A control without a name on its form is named by no UI control.
  if (name.empty()) return S_OK;

  CComPtr<IOleContainer> container;
  hr = m_spClientSite->GetContainer(&container);
  if (FAILED(hr)) return hr;
  if (!container) return E_NOINTERFACE;
  CComPtr<IEnumUnknown> objects;
  hr = container->EnumObjects(OLECONTF_EMBEDDINGS, &objects);
  if (FAILED(hr)) return hr;
  if (!objects) return E_NOINTERFACE;

  CComPtr<ISchema> self;
  hr = GetUnknown()->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&self));
  if (FAILED(hr)) return hr;
  CComPtr<IUnknown> object;
  ULONG fetched = 0;
  while (objects->Next(1, &object, &fetched) == S_OK && fetched == 1) {
    CComPtr<IUnknown> current;
    // Moves the reference out, leaving object null for the next call of Next, which writes a new
    // pointer into it.
    current.Attach(object.Detach());
    CComQIPtr<IOleObject> ole(current);
    CComPtr<IOleClientSite> site;
    CComPtr<IDispatch> extender;
    // An embedding that lacks a site or an extender is skipped, so one foreign control does not
    // stop the others from being bound.
    if (!ole || FAILED(ole->GetClientSite(&site)) || FAILED(ExtenderOf(site, &extender))) continue;
    bool uiControl = false;
    for (const IID& iid : kUiControlIids) {
      CComPtr<IUnknown> itf;
      if (SUCCEEDED(extender->QueryInterface(iid, reinterpret_cast<void**>(&itf))) && itf) {
        uiControl = true;
        break;
      }
    }
    if (!uiControl) continue;
    std::u16string wanted;
    // The comparison is exact, case included: "schema1" does not match a control named "Schema1".
    if (!TextOf(extender, u"SchemaControlName", &wanted) || wanted != name) continue;
    CComVariant bound;
    if (FAILED(GetByName(extender, u"SchemaControl", &bound))) continue;
    // Only an object property that is null is filled; a UI control already bound to some schema
    // control keeps it. A failed put is ignored and the loop goes on.
    if (bound.vt == VT_DISPATCH && bound.pdispVal == nullptr) PutObjectByName(extender, u"SchemaControl", self);
  }
  return S_OK;
  LR_CATCH_RETURN
}

HRESULT CSchema::LoadPersisted(const BYTE* data, size_t size, IPersistStreamInit** control) {
  if (control == nullptr) return E_POINTER;
  *control = nullptr;
  if (data == nullptr && size != 0) return E_POINTER;
  // The limit also keeps the cast to ULONG below from cutting the size.
  if (size > 0x7FFFFFFF) return E_INVALIDARG;
  CComPtr<IPersistStreamInit> persist;
  HRESULT hr = CreateInstance(&persist);
  if (FAILED(hr)) return hr;
  CComPtr<IStream> stream;
  // TRUE makes the stream free its memory when the last reference is released.
  hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) return hr;
  ULONG done = 0;
  if (size != 0) {
    hr = stream->Write(data, static_cast<ULONG>(size), &done);
    if (FAILED(hr)) return hr;
  }
  LARGE_INTEGER zero{};
  // Writing left the position at the end; without the seek the load would find no bytes.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  hr = persist->Load(stream);
  *control = persist.Detach();
  return hr;
}
