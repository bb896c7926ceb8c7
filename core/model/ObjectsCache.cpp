#include "model/ObjectsCache.h"

#include <cstdio>
#include <vector>

#include "model/ObjectCreators.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "model/XMLBasedObj.h"

ObjectCreatorFn FindObjectCreator(std::u16string_view element) {
  for (const ObjectCreatorRow* row = ObjectCreators; row->element != nullptr; ++row)
    if (element == row->element) return row->create;
  return nullptr;
}

namespace {

// Whether id lies in the branch below prefix: it equals prefix followed by
// "/" and more (the empty prefix holds every id).
bool InBranch(std::u16string_view id, std::u16string_view prefix) {
  if (prefix.empty()) return !id.empty();
  return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0 &&
         id[prefix.size()] == u'/';
}

}  // namespace

_CObjectsCache::_CObjectsCache(CSchema* owner) : m_owner(owner) {}

_CObjectsCache::~_CObjectsCache() {
  // Every entry holds a reference on the owner, so none is left when the
  // owner goes; whatever is left is freed without touching the owner.
  m_entries.clear();
}

void _CObjectsCache::FreeEntry(std::unique_ptr<ObjectCacheEntry> entry) {
  entry.reset();
  // The entry's reference on the Schema control; the caller holds another
  // (a client calling in, or the object whose release brought us here).
  m_owner->GetUnknown()->Release();
}

HRESULT _CObjectsCache::CreateObject(const std::u16string& id, IDispatch** object, CXMLBasedObj** base,
                                     std::u16string* xpath, IXMLDOMElement** element) {
  *object = nullptr;
  *base = nullptr;
  *element = nullptr;
  xpath->clear();
  std::u16string path;
  std::u16string elementName;
  if (FAILED(IdToXPath(id, m_delimiter, &path, &elementName))) return E_FAIL;
  ObjectCreatorFn create = FindObjectCreator(elementName);
  if (create == nullptr) return E_FAIL;
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (doc == nullptr) return E_FAIL;
  CComPtr<IXMLDOMNode> node;
  HRESULT hr = doc->selectSingleNode(CComBSTR(path), &node);
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  CComPtr<IXMLDOMElement> el;
  if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&el))) || !el) return E_FAIL;
  hr = create(m_owner, id, el, object, base);
  if (FAILED(hr)) return hr;
  if (*object == nullptr || *base == nullptr) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
    *base = nullptr;
    return E_FAIL;
  }
  (*base)->m_elementName = elementName;
  *xpath = std::move(path);
  *element = el.Detach();
  return S_OK;
}

HRESULT _CObjectsCache::GetObject(const std::u16string& id, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto it = m_entries.find(id);
  if (it != m_entries.end()) {
    *object = it->second->object;
    (*object)->AddRef();
    return S_OK;
  }
  std::u16string oid;
  if (FAILED(EncodeXmlName(id, &oid))) return E_FAIL;
  auto entry = std::make_unique<ObjectCacheEntry>();
  CComPtr<IXMLDOMElement> element;
  HRESULT hr = CreateObject(id, &entry->object, &entry->base, &entry->xpath, &element);
  if (FAILED(hr)) return hr;
  entry->element = element;
  entry->base->m_self = entry->object;
  entry->base->m_oid = oid;
  IDispatch* result = entry->object;
  m_owner->GetUnknown()->AddRef();  // the entry's reference
  m_entries.emplace(id, std::move(entry));
  *object = result;
  return S_OK;
}

HRESULT _CObjectsCache::DetachFromCache(const std::u16string& id, CXMLBasedObj* base) {
  auto it = m_entries.find(id);
  if (it == m_entries.end() || it->second->base != base) return S_OK;
  std::unique_ptr<ObjectCacheEntry> entry = std::move(it->second);
  m_entries.erase(it);
  FreeEntry(std::move(entry));
  return S_OK;
}

size_t _CObjectsCache::DropBranch(std::u16string_view prefix, bool includeSelf) {
  std::vector<std::unique_ptr<ObjectCacheEntry>> dropped;
  if (includeSelf) {
    auto self = m_entries.find(prefix);
    if (self != m_entries.end()) {
      dropped.push_back(std::move(self->second));
      m_entries.erase(self);
    }
  }
  std::u16string start(prefix);
  if (!start.empty()) start += u'/';
  for (auto it = m_entries.lower_bound(start); it != m_entries.end() && InBranch(it->first, prefix);) {
    dropped.push_back(std::move(it->second));
    it = m_entries.erase(it);
  }
  // The map is consistent before any reference is given back.
  for (auto& entry : dropped) FreeEntry(std::move(entry));
  return dropped.size();
}

HRESULT _CObjectsCache::DetachChildsFromCache(const OLECHAR* prefix, bool includeSelf) {
  if (prefix == nullptr) return E_FAIL;
  DropBranch(std::u16string_view(prefix), includeSelf);
  return S_OK;
}

HRESULT _CObjectsCache::RemoveObject(const std::u16string& id, CXMLBasedObj* base) {
  if (base != nullptr && base->m_node) {
    CComPtr<IXMLDOMNode> parent;
    HRESULT hr = base->m_node->get_parentNode(&parent);
    if (FAILED(hr)) return hr;
    if (parent) {
      CComPtr<IXMLDOMNode> removed;
      hr = parent->removeChild(base->m_node, &removed);
      if (FAILED(hr)) return hr;
    }
  }
  DropBranch(id, true);
  TraceBranch(u"query");
  return S_OK;
}

HRESULT _CObjectsCache::RefreshNode(const std::u16string& id) {
  auto it = m_entries.find(id);
  if (it == m_entries.end()) return S_OK;
  ObjectCacheEntry& entry = *it->second;
  CComPtr<IXMLDOMElement> element;
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (doc != nullptr) {
    CComPtr<IXMLDOMNode> node;
    HRESULT hr = doc->selectSingleNode(CComBSTR(entry.xpath), &node);
    if (FAILED(hr)) return hr;
    if (node) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
  }
  entry.element = element;
  entry.base->m_node = element;
  return S_OK;
}

HRESULT _CObjectsCache::SetDelimiter(BSTR text) {
  if (text == nullptr || SysStringLen(text) != 1) return E_INVALIDARG;
  OLECHAR c = text[0];
  // The delimiter must be a character that no id segment's element name
  // holds and that cannot stand for the segment separator.
  bool asciiAlnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  if (c == 0 || c == u'/' || asciiAlnum || (c >= 0xD800 && c <= 0xDFFF)) return E_INVALIDARG;
  m_delimiter = c;
  m_delimiterText = std::u16string_view(&c, 1);
  return S_OK;
}

void _CObjectsCache::TraceBranch(const std::u16string& prefix) const {
#ifdef LR_DEBUG_TRACE
  for (const auto& [id, entry] : m_entries)
    if (id.compare(0, prefix.size(), prefix) == 0) std::fprintf(stderr, "TraceBranch: %zu\n", id.size());
#else
  (void)prefix;
#endif
}
