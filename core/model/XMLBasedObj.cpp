/*
 * Implements the shared state behind each model object: one DOM element, the plain id that keys it
 * in the Schema control's cache, and a counted reference on that control. InitObject fills these
 * after creation, AttachNode moves the object to another element, and the getters and setters pass
 * COM calls on to the element or the cache. Ids may wait in the cache unwritten, so members that
 * read the document first call IdsCurrent or OwnIdCurrent. A registry of live objects serves the
 * debug trace.
 */
#include "model/XMLBasedObj.h"

#include <new>

#include "com/comerror.h"
#include "com/trace.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"

// The node goes first and the control last, because this may be the control's final reference.
// Both schema fields are already null when Release runs, so nothing reached from that call finds a
// stale pointer here.
CXMLBasedObj::~CXMLBasedObj() {
  m_node.Release();
  if (m_schemaRef != nullptr) {
    IUnknown* schema = m_schemaRef;
    m_schemaRef = nullptr;
    m_schema = nullptr;
    schema->Release();
  }
}

void CXMLBasedObj::InitObject(CSchema* schema, const std::u16string& id, IXMLDOMElement* node) {
  m_node = node;
  m_id = id;
  if (schema != nullptr && m_schemaRef == nullptr) {
    m_schemaRef = schema->GetUnknown();
    m_schemaRef->AddRef();
  }
  m_schema = schema;
}

void CXMLBasedObj::IdsCurrent() const {
  if (m_schema != nullptr) m_schema->Cache().WriteDeferredIds();
}

// An empty CComBSTR holds a null pointer, so an empty literal takes its place in the view.
void CXMLBasedObj::OwnIdCurrent() const {
  if (m_schema != nullptr) m_schema->Cache().WriteDeferredIdsOf(std::u16string_view(m_id.m_str ? m_id.m_str : u"", m_id.Length()));
}

HRESULT CXMLBasedObj::GetNode(IDispatch** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (!m_node) return E_POINTER;
  // The client reads the document from here as it likes.
  IdsCurrent();
  *pVal = m_node;
  (*pVal)->AddRef();
  return S_OK;
}

HRESULT CXMLBasedObj::GetXml(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  IdsCurrent();
  return m_node->get_xml(pVal);
}

HRESULT CXMLBasedObj::GetOid(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  OwnIdCurrent();
  CComVariant value;
  hr = m_node->getAttribute(CComBSTR(u"oid"), &value);
  if (FAILED(hr)) return hr;
  hr = value.ChangeType(VT_BSTR);
  if (FAILED(hr)) return hr;
  *pVal = value.bstrVal;
  // The string now belongs to the caller; marking the variant empty keeps its destructor from
  // freeing it.
  value.vt = VT_EMPTY;
  return S_OK;
}

HRESULT CXMLBasedObj::GetParent(IDispatch** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  std::u16string parent;
  // The parent is worked out from the text of the id, not from the DOM, and the cache then
  // supplies the object for it.
  hr = GetParentId(std::u16string_view(m_id.m_str ? m_id.m_str : u"", m_id.Length()), &parent);
  if (FAILED(hr)) return hr;
  return m_schema->Cache().GetDispatch(parent, pVal);
}

HRESULT CXMLBasedObj::GetSchema(IDispatch** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  return m_schema->GetUnknown()->QueryInterface(IID_ISchema, reinterpret_cast<void**>(pVal));
}

HRESULT CXMLBasedObj::SetAttribute(BSTR name, VARIANT value) {
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  // An `oid` still waiting is written before the client's value, so that the deferred write cannot
  // later replace an `oid` set here.
  OwnIdCurrent();
  CComVariant copy;
  // Follows a by-reference variant to its value, so the DOM gets plain data.
  hr = VariantCopyInd(&copy, &value);
  if (FAILED(hr)) return hr;
  return m_node->setAttribute(name, copy);
}

HRESULT CXMLBasedObj::GetAttribute(BSTR name, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  VariantInit(value);
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  OwnIdCurrent();
  hr = m_node->getAttribute(name, value);
  if (FAILED(hr)) return hr;
  // A missing attribute may come back as S_FALSE; clients get S_OK for every success.
  return S_OK;
}

void CXMLBasedObj::AttachNode(IXMLDOMElement* node) {
  m_node = node;
  // Attaching null leaves the old id in place, and CheckNode answers E_POINTER from then on.
  if (!m_node) return;
  IdsCurrent();
  CComVariant value;
  if (FAILED(m_node->getAttribute(CComBSTR(u"oid"), &value)) || value.vt != VT_BSTR) return;
  std::u16string oid(value.bstrVal, SysStringLen(value.bstrVal));
  std::u16string id;
  if (FAILED(DecodeXmlName(oid, &id))) return;
  // The entry under the old id is this object's no longer: it goes (with
  // its reference on the control), so that no entry outlives its object.
  if (m_schema != nullptr && m_id.Length() != 0 && std::u16string_view(m_id.m_str, m_id.Length()) != id)
    m_schema->Cache().DetachFromCache(std::u16string(m_id.m_str, m_id.Length()), this);
  m_oid = oid;
  m_id = id;
}

ActiveObjectMap& ActiveObjectRegistry() {
  // Never destroyed: the entry point's detach work reads it during the
  // library's static destruction. It lives in the library's own storage, not
  // on the heap, so that unloading the library leaves nothing behind once
  // every object is gone (each takes its entry with it).
  using Registry = ActiveObjectMap;
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static auto* registry = new (storage) Registry;
  return *registry;
}

void DumpActiveObjects() {
  if (!lr::TraceOn()) return;
  auto& registry = ActiveObjectRegistry();
  lr::Trace("DumpActiveObjects: count=%d\n", static_cast<int>(registry.size()));
  for (const auto& [obj, name] : registry) {
    IUnknown* unk = static_cast<IUnknown*>(const_cast<void*>(obj));
    // The pair reads the count without changing it. AddRef comes first so that Release cannot be
    // the final one, which would erase this entry during the loop. With 3 references Release
    // returns 3 and the trace shows 2.
    unk->AddRef();
    ULONG refs = unk->Release();
    lr::Trace("DumpActiveObjects: obj=%08x, rtti=%s, refs=%d\n", lr::TraceAddress(obj), name,
              static_cast<int>(refs) - 1);
  }
}

// _CComObjectSpec calls this from its last Release, while the count is still 1 and the object is
// whole.
void DetachObjectFromCache(CSchema* schema, BSTR id, CXMLBasedObj* base) {
  if (schema == nullptr || id == nullptr) return;
  schema->Cache().DetachFromCache(std::u16string_view(id, SysStringLen(id)), base);
}
