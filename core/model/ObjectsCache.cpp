/*
 * Keeps one cache entry per plain object id and hands out its COM object, making the object over
 * its XML element when the id has no entry yet. A request first tries m_lookup, then finds or is
 * given the element, calls the creator for the element's name and ends in Enter, which takes the
 * entry's reference on the owner; FreeEntry gives it back. Entries sit in m_lookup and in either
 * m_waiting or m_order, and Order must run before a branch is walked. Work on a branch takes all
 * its entries out first, and only then changes, places or frees them.
 */
#include "model/ObjectsCache.h"

#include "xml/walk.h"
#include "xml/xpath.h"

#include <algorithm>
#include <vector>

#include "com/trace.h"
#include "model/ObjectCreators.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "model/XMLBasedObj.h"

ObjectCreatorFn FindObjectCreator(std::u16string_view element) {
  std::u16string_view name;
  return FindObjectCreator(element, &name);
}

// On a match *found views the row's own name, not the caller's string, so it may be kept after
// element is gone. On a miss it is empty and the result is null.
ObjectCreatorFn FindObjectCreator(std::u16string_view element, std::u16string_view* found) {
  *found = {};
  // The rows' names measured once: every new object passes here.
  static const std::vector<std::pair<std::u16string_view, ObjectCreatorFn>> kRows = [] {
    std::vector<std::pair<std::u16string_view, ObjectCreatorFn>> rows;
    // The table ends at the row whose element is null. Its order is kept, so of two rows with the
    // same name the first wins.
    for (const ObjectCreatorRow* row = ObjectCreators; row->element != nullptr; ++row)
      rows.emplace_back(row->element, row->create);
    return rows;
  }();
  for (const auto& [name, create] : kRows)
    if (name.size() == element.size() && (name.empty() || name[0] == element[0]) && name == element) {
      *found = name;
      return create;
    }
  return nullptr;
}

namespace {

// Whether id lies in the branch below prefix: it equals prefix followed by
// "/" and more (the empty prefix holds every id).
bool InBranch(std::u16string_view id, std::u16string_view prefix) {
  if (prefix.empty()) return !id.empty();
  // The test for "/" at the prefix's end keeps whole segments apart: for "tables/table!Order" the
  // id "tables/table!Orders" has an "s" there and is refused. The size test comes first, so that
  // the index is in range.
  return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0 &&
         id[prefix.size()] == u'/';
}

}  // namespace

// The owner is kept as a plain pointer; it is the entries that hold references on it, one each.
_CObjectsCache::_CObjectsCache(CSchema* owner) : m_owner(owner) {}

_CObjectsCache::~_CObjectsCache() {
  // Every entry holds a reference on the owner, so none is left when the
  // owner goes; whatever is left is freed without touching the owner.
  m_order.clear();
  m_waiting.clear();
  m_lookup.clear();
}

// Unlinks the entry from whichever list holds it and hands it to the caller, who must still pass
// it to FreeEntry or place it again. The owner's reference is not touched here.
void _CObjectsCache::Erase(EntryLookup::iterator it, std::vector<std::unique_ptr<ObjectCacheEntry>>* dropped) {
  ObjectCacheEntry* entry = it->second.get();
  if (entry->ordered) {
    // The set finds the entry by comparing ids, so entry->id must still be the one it was ordered
    // under.
    m_order.erase(entry);
  } else {
    // The last waiting entry fills the gap, so nothing is shifted: removing a from [a, b, c] gives
    // [c, b], with c's waitsAt set to 0. When the entry is itself the last, it is written over
    // itself and then popped.
    ObjectCacheEntry* last = m_waiting.back();
    m_waiting[entry->waitsAt] = last;
    last->waitsAt = entry->waitsAt;
    m_waiting.pop_back();
  }
  // The map's key is a view of the entry's id, so the entry must outlive the map node: it moves to
  // the vector before the node is erased.
  dropped->push_back(std::move(it->second));
  m_lookup.erase(it);
}

// The entry's id and hash must be set before this call and stay unchanged while it is entered,
// since the key views the id and the hash is not computed again.
void _CObjectsCache::Place(std::unique_ptr<ObjectCacheEntry> entry) {
  ObjectCacheEntry* raw = entry.get();
  if (!m_lookup.try_emplace(HashedId(raw->id, raw->hash), std::move(entry)).second) return;
  raw->ordered = false;
  raw->waitsAt = m_waiting.size();
  m_waiting.push_back(raw);
}

// Called at the start of each walk over m_order; an entry left in m_waiting would be missed by the
// walk.
void _CObjectsCache::Order() {
  for (ObjectCacheEntry* entry : m_waiting) {
    entry->ordered = true;
    m_order.insert(entry);
  }
  m_waiting.clear();
}

// Advances the iterator through the set's erase, since the old position is invalid afterwards. The
// owner's reference goes along with the entry, as in Erase.
void _CObjectsCache::TakeOrdered(EntryOrder::iterator* it, std::vector<std::unique_ptr<ObjectCacheEntry>>* taken) {
  ObjectCacheEntry* entry = **it;
  *it = m_order.erase(*it);
  auto found = m_lookup.find(HashedId(entry->id, entry->hash));
  taken->push_back(std::move(found->second));
  m_lookup.erase(found);
}

void _CObjectsCache::TakeBranch(std::u16string_view prefix, bool includeSelf,
                                std::vector<std::unique_ptr<ObjectCacheEntry>>* taken) {
  // Ordering comes before the prefix's own entry is erased, so Erase then finds it in m_order.
  Order();
  if (includeSelf) {
    auto self = m_lookup.find(prefix);
    if (self != m_lookup.end()) Erase(self, taken);
  }
  // The walk starts at the prefix plus "/", not at the prefix. An id such as "tables/table!Order
  // Details" sorts between "tables/table!Order" and "tables/table!Order/columns", because a space
  // is less than "/", and would end the loop before the branch was reached.
  std::u16string start(prefix);
  if (!start.empty()) start += u'/';
  for (auto it = m_order.lower_bound(std::u16string_view(start)); it != m_order.end() && InBranch((*it)->id, prefix);)
    TakeOrdered(&it, taken);
}

// Compares plain characters, not whole segments. OperandRemoved needs this, because its prefix
// ends in the delimiter, in the middle of a segment.
void _CObjectsCache::TakeStartingWith(std::u16string_view prefix,
                                      std::vector<std::unique_ptr<ObjectCacheEntry>>* taken) {
  Order();
  for (auto it = m_order.lower_bound(prefix);
       it != m_order.end() && std::u16string_view((*it)->id).substr(0, prefix.size()) == prefix;)
    TakeOrdered(&it, taken);
}

// Index, remembered parents and proof all speak of one document, so they go together. Identifiers
// still waiting to be written for a list are given up too.
void _CObjectsCache::ResetIndex(IXMLDOMDocument2* doc) {
  m_elements.clear();
  m_indexedParents.clear();
  m_proven = Proven();
  m_indexedDoc = doc;
  m_deferredIds.Release();
}

// Calls FindElement for the parent, which may call back here for the grandparent. Each round drops
// one segment, and the empty id, answered by the document element, ends it: "tables/table!Order"
// asks for "tables", which asks for the root.
bool _CObjectsCache::IndexChildren(const std::u16string& id, IXMLDOMDocument2* doc) {
  const size_t slash = id.rfind(u'/');
  std::u16string parentId = slash == std::u16string::npos ? std::u16string() : id.substr(0, slash);
  // Parents are remembered by the hash of their id: two that share one
  // leave the second's children to the selection, which finds them too.
  if (!m_indexedParents.insert(std::hash<std::u16string>()(parentId)).second) return false;
  // The parent is already marked at this point. If it cannot be found, lookups below it use the
  // selection until the index is reset.
  CComPtr<IXMLDOMElement> parent;
  if (parentId.empty()) {
    if (FAILED(doc->get_documentElement(&parent)) || !parent) return false;
  } else {
    std::u16string name;
    if (FAILED(IdToXPath(parentId, m_delimiter, nullptr, &name)) || FAILED(FindElement(parentId, &parent)))
      return false;
  }
  // The children under their ids, made from their names and keys; of
  // children that share an id, the first, which is the one a selection
  // finds.
  std::u16string segment, childId;
  lr::xml::ForEachElement(parent, [&](lr::xml::WalkedElement& e) -> HRESULT {
    // Depth 0 is the parent itself. Skipping the children of the others keeps the walk to one
    // level.
    if (e.Depth() == 0) return S_OK;
    e.SkipChildren();
    // The selection of an id matches elements in no namespace only.
    if (!e.InNoNamespace() || WalkedSegment(e, m_delimiter, &segment) != S_OK) return S_OK;
    childId = parentId;
    if (!childId.empty()) childId += u'/';
    childId += segment;
    auto [entry, fresh] = m_elements.try_emplace(childId);
    // A failed element is taken out again, so that no null pointer is left to be taken for a hit.
    if (fresh && FAILED(e.Element(&entry->second))) m_elements.erase(entry);
    return S_OK;
  });
  return true;
}

// For "tables/table!Order" the first round matches "table!Order" against the element (end 18,
// start 7), and the second matches "tables" against its parent (end 6, start 0). With end at 0 the
// next element up must be the root. An empty id therefore fits the root alone.
bool _CObjectsCache::IsElementOf(IXMLDOMElement* element, const std::u16string& id, IXMLDOMDocument2* doc) const {
  // Recompute the element's id from its ancestors, segment by segment from
  // the right.
  size_t end = id.size();
  CComPtr<IXMLDOMElement> current(element);
  // The element's parent, remembered as proven when the check succeeds.
  const unsigned long long changes = lr::xml::TreeChanges();
  // The remembered proof counts only for the same document and an unchanged tree counter, as any
  // edit could have moved the proven element or one of its ancestors.
  const bool provenHolds = m_proven.element && m_proven.doc == doc && m_proven.treeChanges == changes;
  std::u16string parentId;
  CComPtr<IUnknown> parentIdentity;
  auto proven = [&]() {
    // For the root itself no parent was recorded, and the previous proof stays.
    if (parentIdentity) m_proven = Proven{std::move(parentId), parentIdentity, doc, changes};
    return true;
  };
  for (;;) {
    // What is left of the id equals the proven id, so if this ancestor is the proven element, all
    // segments above it are known to match. The element itself is excluded, because its own
    // segment must be compared.
    if (current.p != element && provenHolds && end == m_proven.id.size() &&
        id.compare(0, end, m_proven.id) == 0) {
      CComPtr<IUnknown> identity;
      // COM promises a stable pointer for identity only through IUnknown; other interface pointers
      // to one node may differ.
      current->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
      if (identity.p == m_proven.element.p) return proven();
    }
    CComBSTR tag;
    if (FAILED(current->get_tagName(&tag))) return false;
    std::u16string_view name(tag.m_str ? tag.m_str : u"", tag.Length());
    CComPtr<IXMLDOMNode> parent;
    if (FAILED(current->get_parentNode(&parent)) || !parent) return false;
    DOMNodeType parentType = NODE_INVALID;
    parent->get_nodeType(&parentType);
    if (end == 0) {
      // Every segment matched: this must be the main document's root.
      if (parentType != NODE_DOCUMENT || name != u"schema") return false;
      CComQIPtr<IXMLDOMDocument2> owner(parent);
      // The root must belong to the current main document; a well-formed path in a document that
      // was replaced does not count.
      return owner.p == doc && proven();
    }
    size_t slash = id.rfind(u'/', end - 1);
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    // The segment is the name, and for a keyed element the delimiter and
    // the key value: compared in place, piece by piece.
    std::u16string_view segment = std::u16string_view(id).substr(start, end - start);
    // The name may be a mere beginning of the segment, as "table" is of "tables". The remainder
    // settles it: it must start with the delimiter for a keyed element and be empty for any other.
    if (segment.substr(0, name.size()) != name) return false;
    std::u16string_view rest = segment.substr(name.size());
    if (const char16_t* key = FindObjectKeyAttribute(name)) {
      if (rest.empty() || rest[0] != m_delimiter) return false;
      rest.remove_prefix(1);
      if (std::u16string_view(key) == u"number") {
        LONG position = 0;
        if (lr::xml::ElementPosition(current, &position) != S_OK) return false;
        // The position is compared as decimal text, so "3" matches the third element and "03" does
        // not.
        std::string digits = std::to_string(position);
        if (rest.size() != digits.size() || !std::equal(digits.begin(), digits.end(), rest.begin())) return false;
      } else {
        static const CComBSTR kName(u"name");
        CComBSTR other;
        BSTR keyName = kName;
        if (std::u16string_view(key) != u"name") {
          other = CComBSTR(key);
          keyName = other;
        }
        CComVariant value;
        // A missing attribute gives S_FALSE, which is a success code, hence the comparison with
        // S_OK.
        if (current->getAttribute(keyName, &value) != S_OK || value.vt != VT_BSTR) return false;
        if (rest != std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))) return false;
      }
    } else if (!rest.empty()) {
      return false;
    }
    // Steps over the "/" to the end of the parent's segment; 0 means that no segment is left.
    end = start == 0 ? 0 : start - 1;
    if (parentType != NODE_ELEMENT) return false;
    CComQIPtr<IXMLDOMElement> up(parent);
    if (!up) return false;
    // Only in the first round is end the length of the parent's id, so the parent is recorded here
    // for a later proof. Siblings checked one after another then climb a single level each.
    if (current.p == element) {
      parentId = id.substr(0, end);
      up->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&parentIdentity));
    }
    current = up;
  }
}

// On success the caller gets the element with one added reference. Without a main document the
// answer is E_FAIL.
HRESULT _CObjectsCache::FindElement(const std::u16string& id, IXMLDOMElement** element) {
  *element = nullptr;
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (doc == nullptr) return E_FAIL;
  if (m_indexedDoc.p != doc) ResetIndex(doc);
  auto hit = m_elements.find(id);
  // The first lookup below a parent indexes the parent's children.
  if (hit == m_elements.end() && IndexChildren(id, doc)) hit = m_elements.find(id);
  // An index hit may have been moved, renamed or removed since it was stored, so it is used only
  // after its place is confirmed.
  if (hit != m_elements.end() && IsElementOf(hit->second, id, doc)) {
    *element = hit->second;
    (*element)->AddRef();
    return S_OK;
  }
  // The selection, made only when the index has no hit that holds.
  std::u16string xpath;
  HRESULT hr = IdToXPath(id, m_delimiter, &xpath, nullptr);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> node;
  hr = doc->selectSingleNode(CComBSTR(xpath), &node);
  if (FAILED(hr)) return hr;
  if (!node) {
    // The selection shows that the id names nothing now, so the stale hit is forgotten.
    if (hit != m_elements.end()) m_elements.erase(hit);
    return E_FAIL;
  }
  CComPtr<IXMLDOMElement> el;
  if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&el))) || !el) return E_FAIL;
  // Replaces a stale hit, so that the next lookup of this id can skip the selection.
  m_elements[id] = el;
  *element = el.Detach();
  return S_OK;
}

// The hash is set on a miss as well, so that the caller can store it in the new entry.
bool _CObjectsCache::Cached(std::u16string_view id, IDispatch** object, size_t* hash) const {
  const HashedId key(id);
  *hash = key.hash;
  auto found = m_lookup.find(key);
  if (found == m_lookup.end()) return false;
  *object = found->second->object;
  (*object)->AddRef();
  return true;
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
  std::u16string elementName;
  if (FAILED(IdToXPath(id, m_delimiter, nullptr, &elementName))) return E_FAIL;
  std::u16string_view rowName;
  ObjectCreatorFn create = FindObjectCreator(elementName, &rowName);
  if (create == nullptr) return E_FAIL;
  CComPtr<IXMLDOMElement> el;
  HRESULT hr = FindElement(id, &el);
  if (FAILED(hr)) return hr;
  hr = create(m_owner, id, el, object, base);
  if (FAILED(hr)) return hr;
  // Both the interface and the base are needed for an entry, so a creator that succeeds with only
  // one of them counts as failed, and the object it did make is released.
  if (*object == nullptr || *base == nullptr) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
    *base = nullptr;
    return E_FAIL;
  }
  (*base)->m_elementName = rowName;
  *element = el.Detach();
  return S_OK;
}

HRESULT _CObjectsCache::ElementOf(const std::u16string& id, std::u16string* elementName, IXMLDOMElement** element) {
  *element = nullptr;
  elementName->clear();
  auto found = m_lookup.find(id);
  if (found != m_lookup.end()) {
    CXMLBasedObj* base = found->second->base;
    elementName->assign(base->m_elementName);
    // The object may have let go of its element; the call then still succeeds, with a null
    // element.
    if (base->m_node) {
      *element = base->m_node;
      (*element)->AddRef();
    }
    return S_OK;
  }
  // The check for a creator refuses ids whose element exists but has no model class, as GetObject
  // would.
  if (FAILED(IdToXPath(id, m_delimiter, nullptr, elementName)) || FindObjectCreator(*elementName) == nullptr) {
    elementName->clear();
    return E_FAIL;
  }
  HRESULT hr = FindElement(id, element);
  if (FAILED(hr)) elementName->clear();
  return hr;
}

HRESULT _CObjectsCache::GetObject(const std::u16string& id, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  size_t hash = 0;
  if (Cached(id, object, &hash)) return S_OK;
  std::u16string oid;
  // Encoding before the object is made means that a failure here leaves nothing to undo.
  if (FAILED(EncodeXmlName(id, &oid))) return E_FAIL;
  auto entry = std::make_unique<ObjectCacheEntry>();
  entry->hash = hash;
  CComPtr<IXMLDOMElement> element;
  HRESULT hr = CreateObject(id, &entry->object, &entry->base, &entry->xpath, &element);
  if (FAILED(hr)) return hr;
  entry->element = element;
  entry->delimiter = m_delimiter;
  return Enter(id, oid, std::move(entry), object);
}

// Nothing can fail from here on, so each caller does its checks first. The reference that the
// creator gave passes to the client; the entry keeps its pointer without one.
HRESULT _CObjectsCache::Enter(const std::u16string& id, const std::u16string& oid,
                              std::unique_ptr<ObjectCacheEntry> entry, IDispatch** object) {
  entry->base->m_self = entry->object;
  entry->base->m_oid = oid;
  IDispatch* result = entry->object;
  m_owner->GetUnknown()->AddRef();  // the entry's reference
  // The id is filled in before Place, whose map key views it.
  entry->id = id;
  Place(std::move(entry));
  *object = result;
  return S_OK;
}

bool _CObjectsCache::StandsAtId(const CXMLBasedObj& obj) const {
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (doc == nullptr || !obj.m_node || obj.m_id.Length() == 0) return false;
  const unsigned long long changes = lr::xml::TreeChanges();
  // A proof also depends on the delimiter, because the same id splits differently under another
  // one. Only successes are remembered; a failed check is made again at the next call.
  if (obj.m_placed.doc == doc && obj.m_placed.treeChanges == changes && obj.m_placed.delimiter == m_delimiter)
    return true;
  std::u16string_view id(obj.m_id.m_str, obj.m_id.Length());
  std::u16string oid;
  // The oid is compared too, since GetObjectOfChild builds the child's oid by appending to it.
  if (FAILED(EncodeXmlName(id, &oid)) || oid != std::u16string_view(obj.m_oid.m_str ? obj.m_oid.m_str : u"",
                                                                     obj.m_oid.Length()))
    return false;
  if (!IsElementOf(obj.m_node, std::u16string(id), doc)) return false;
  obj.m_placed = CXMLBasedObj::Placed{doc, changes, m_delimiter};
  return true;
}

HRESULT _CObjectsCache::GetObjectOfChild(const CXMLBasedObj& parent, std::u16string_view suffix,
                                         std::u16string_view elementName, IXMLDOMElement* element,
                                         IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (element == nullptr) return E_POINTER;
  std::u16string id;
  id.reserve(parent.m_id.Length() + suffix.size());
  id.append(parent.m_id.m_str, parent.m_id.Length());
  id += suffix;
  size_t hash = 0;
  if (Cached(id, object, &hash)) return S_OK;
  std::u16string oid, escaped;
  // Only the new suffix is escaped; the parent's oid already holds the escaped form of the rest.
  if (FAILED(EncodeXmlName(suffix, &escaped))) return E_FAIL;
  oid.reserve(parent.m_oid.Length() + escaped.size());
  oid.append(parent.m_oid.m_str, parent.m_oid.Length());
  oid += escaped;
  CXMLBasedObj* base = nullptr;
  HRESULT hr = MakeOver(id, hash, oid, elementName, element, object, &base);
  // The child was reached from a parent whose place is proven, so it takes over that proof and
  // need not climb the tree itself.
  if (SUCCEEDED(hr)) base->m_placed = parent.m_placed;
  return hr;
}

HRESULT _CObjectsCache::GetObjectOver(const std::u16string& id, IXMLDOMElement* element, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (element == nullptr) return GetObject(id, object);
  size_t hash = 0;
  if (Cached(id, object, &hash)) return S_OK;
  std::u16string oid, elementName;
  if (FAILED(EncodeXmlName(id, &oid)) || FAILED(IdToXPath(id, m_delimiter, nullptr, &elementName))) return E_FAIL;
  CXMLBasedObj* base = nullptr;
  return MakeOver(id, hash, oid, elementName, element, object, &base);
}

HRESULT _CObjectsCache::GetObjectOver(const std::u16string& id, const std::u16string& oid,
                                     std::u16string_view elementName, IXMLDOMElement* element, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (element == nullptr) return E_POINTER;
  size_t hash = 0;
  if (Cached(id, object, &hash)) return S_OK;
  CXMLBasedObj* base = nullptr;
  return MakeOver(id, hash, oid, elementName, element, object, &base);
}

// Works as CreateObject does but trusts the given element to be the one the id names; no place is
// checked here.
HRESULT _CObjectsCache::MakeOver(const std::u16string& id, size_t hash, const std::u16string& oid, std::u16string_view elementName,
                                 IXMLDOMElement* element, IDispatch** object, CXMLBasedObj** base) {
  std::u16string_view rowName;
  ObjectCreatorFn create = FindObjectCreator(elementName, &rowName);
  if (create == nullptr) return E_FAIL;
  auto entry = std::make_unique<ObjectCacheEntry>();
  HRESULT hr = create(m_owner, id, element, &entry->object, &entry->base);
  if (FAILED(hr)) return hr;
  if (entry->object == nullptr || entry->base == nullptr) {
    if (entry->object != nullptr) entry->object->Release();
    return E_FAIL;
  }
  entry->base->m_elementName = rowName;
  entry->hash = hash;
  entry->delimiter = m_delimiter;
  entry->element = element;
  *base = entry->base;
  return Enter(id, oid, std::move(entry), object);
}

HRESULT _CObjectsCache::DetachFromCache(std::u16string_view id, CXMLBasedObj* base) {
  auto it = m_lookup.find(id);
  // After a branch was dropped, a new object may be cached under the same id while a client still
  // holds the old one. Comparing the base keeps the old one's final release from evicting the new
  // one.
  if (it == m_lookup.end() || it->second->base != base) return S_OK;
  std::vector<std::unique_ptr<ObjectCacheEntry>> dropped;
  Erase(it, &dropped);
  FreeEntry(std::move(dropped.front()));
  return S_OK;
}

size_t _CObjectsCache::DropBranch(std::u16string_view prefix, bool includeSelf) {
  // The dropped entries do not own their objects, which clients may hold on to; only the cache's
  // link to them ends here.
  std::vector<std::unique_ptr<ObjectCacheEntry>> dropped;
  TakeBranch(prefix, includeSelf, &dropped);
  // An object whose element left the document, or whose document goes
  // (everything dropped: a reload or the control's end), answers errors
  // from now on instead of editing another document.
  for (auto& entry : dropped)
    if (entry->base != nullptr && (prefix.empty() || !InMainDocument(entry->base->m_node)))
      entry->base->m_node.Release();
  if (lr::TraceOn()) {
    for (const auto& entry : dropped)
      lr::Trace("_CObjectsCache::DetachChildsFromCache: %s\n", lr::TraceText(entry->id).c_str());
    lr::Trace("_CObjectsCache::DetachChildsFromCache: detached: %d\n", static_cast<int>(dropped.size()));
  }
  // The map is consistent before any reference is given back.
  const size_t count = dropped.size();
  for (auto& entry : dropped) FreeEntry(std::move(entry));
  return count;
}

HRESULT _CObjectsCache::DetachChildsFromCache(const OLECHAR* prefix, bool includeSelf) {
  if (prefix == nullptr) return E_FAIL;
  DropBranch(std::u16string_view(prefix), includeSelf);
  return S_OK;
}

HRESULT _CObjectsCache::RemoveObject(const std::u16string& id, CXMLBasedObj* base) {
  if (base != nullptr && base->m_node) {
    // The element is taken out of the tree before DropBranch runs, because DropBranch makes
    // objects let go of their elements only when these no longer stand in the main document. If
    // the removal fails, the cache is left as it was.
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

// Goes by the `oid` attributes without checking them, as FindElement checks each hit before using
// it. The stack in pending replaces recursion, so deep trees do not use up the call stack.
void _CObjectsCache::IndexBranch(IXMLDOMElement* top) {
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (top == nullptr || doc == nullptr) return;
  if (m_indexedDoc.p != doc) ResetIndex(doc);
  CComBSTR oidName(u"oid");
  std::vector<CComPtr<IXMLDOMNode>> pending{CComPtr<IXMLDOMNode>(top)};
  while (!pending.empty()) {
    CComPtr<IXMLDOMNode> node = std::move(pending.back());
    pending.pop_back();
    CComQIPtr<IXMLDOMElement> element(node);
    if (!element) continue;
    CComVariant oid;
    std::u16string id;
    if (element->getAttribute(oidName, &oid) == S_OK && oid.vt == VT_BSTR &&
        SUCCEEDED(DecodeXmlName(std::u16string_view(oid.bstrVal, SysStringLen(oid.bstrVal)), &id)))
      m_elements[id] = element;
    CComPtr<IXMLDOMNode> child;
    node->get_firstChild(&child);
    while (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      CComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      if (type == NODE_ELEMENT) pending.push_back(child);
      child = std::move(next);
    }
  }
}

void _CObjectsCache::FollowBranch(std::u16string_view prefix) {
  // The new ids are read from the `oid` attributes.
  WriteDeferredIds();
  std::vector<std::unique_ptr<ObjectCacheEntry>> moving;
  // The whole branch leaves the cache before any new id is entered. If operand 3 becomes 2 while
  // the old 2 becomes 1, neither then meets the other's former entry.
  TakeBranch(prefix, true, &moving);
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  CComBSTR oidName(u"oid");
  std::vector<std::unique_ptr<ObjectCacheEntry>> dropped;
  for (auto& entry : moving) {
    std::u16string id;
    CComVariant oid;
    // The `oid` alone is not enough: the element must also stand where that id says in the main
    // document.
    bool placed = doc != nullptr && entry->element &&
                  entry->element->getAttribute(oidName, &oid) == S_OK && oid.vt == VT_BSTR &&
                  SUCCEEDED(DecodeXmlName(std::u16string_view(oid.bstrVal, SysStringLen(oid.bstrVal)), &id)) &&
                  IsElementOf(entry->element, id, doc);
    if (!placed) {
      entry->base->m_node.Release();
      dropped.push_back(std::move(entry));
      continue;
    }
    std::u16string xpath;
    // An id that another entry already holds, or that gives no XPath, costs this entry its place
    // in the cache, but the object keeps its element.
    if (m_lookup.count(id) != 0 || FAILED(IdToXPath(id, m_delimiter, &xpath, nullptr))) {
      dropped.push_back(std::move(entry));
      continue;
    }
    entry->base->m_id = id;
    entry->base->m_oid = std::u16string_view(oid.bstrVal, SysStringLen(oid.bstrVal));
    entry->xpath = std::move(xpath);
    entry->delimiter = m_delimiter;
    m_elements[id] = entry->element;
    entry->id = std::move(id);
    entry->hash = HashedId(entry->id).hash;
    Place(std::move(entry));
  }
  for (auto& entry : dropped) FreeEntry(std::move(entry));
}

// With position 2, the entries of operand 1 go back unchanged, those of operand 2 are dropped, and
// an id ending in "operand!3/x" becomes "operand!2/x".
void _CObjectsCache::OperandRemoved(IXMLDOMElement* list, std::u16string_view listId, LONG position,
                                    bool laterSiblings) {
  std::u16string prefix(listId);
  prefix += u"/operand";
  prefix += m_delimiter;
  // The entries of the list's operands, by the position in their ids.
  std::vector<std::unique_ptr<ObjectCacheEntry>> moving;
  TakeStartingWith(prefix, &moving);
  std::vector<std::unique_ptr<ObjectCacheEntry>> dropped;
  for (auto& entry : moving) {
    // This views the object's m_id, so it must not be read after m_id is assigned further down.
    const std::u16string_view id(entry->base->m_id.m_str, entry->base->m_id.Length());
    size_t end = prefix.size();
    // The bound on at prevents overflow: the largest value that can still grow is 134217726, which
    // gives at most 1342177269. A longer number leaves digits unread, so wellFormed is false and
    // the entry is dropped.
    LONG at = 0;
    while (end < id.size() && id[end] >= u'0' && id[end] <= u'9' && at < 0x7FFFFFF) at = at * 10 + (id[end++] - u'0');
    const bool wellFormed = end > prefix.size() && (end == id.size() || id[end] == u'/');
    if (!wellFormed || at == position) {
      // The removed operand's objects left with their elements.
      entry->base->m_node.Release();
      dropped.push_back(std::move(entry));
      continue;
    }
    std::u16string newId(id);
    if (at > position) {
      const std::string digits = std::to_string(at - 1);
      newId = prefix;
      newId.append(digits.begin(), digits.end());
      newId.append(id.substr(end));
      std::u16string oid, xpath;
      if (FAILED(EncodeXmlName(newId, &oid)) || FAILED(IdToXPath(newId, m_delimiter, &xpath, nullptr))) {
        entry->base->m_node.Release();
        dropped.push_back(std::move(entry));
        continue;
      }
      entry->base->m_id = newId;
      entry->base->m_oid = oid;
      // The remembered place was proven for the old id.
      entry->base->m_placed = CXMLBasedObj::Placed();
      entry->xpath = std::move(xpath);
      if (entry->element) m_elements[newId] = entry->element;
    }
    entry->id = std::move(newId);
    entry->hash = HashedId(entry->id).hash;
    Place(std::move(entry));
  }
  for (auto& entry : dropped) FreeEntry(std::move(entry));
  // Without later operands no position changed, so there are no attributes to rewrite.
  if (!laterSiblings || list == nullptr) return;
  // One list waits at a time: another list's ids are written now.
  if (m_deferredIds && m_deferredIds.p != list) WriteDeferredIdsNow();
  m_deferredIds = list;
  m_deferredListId = listId;
}

// Meaningful only while a list waits: with an empty m_deferredListId every non-empty id would
// match, so callers test m_deferredIds first.
bool _CObjectsCache::IdsDeferredBelow(std::u16string_view id) const { return InBranch(id, m_deferredListId); }

void _CObjectsCache::WriteDeferredIdsNow() {
  // The waiting state is cleared before anything is written, so a nested call would find nothing
  // left to do.
  CComPtr<IXMLDOMElement> list = std::move(m_deferredIds);
  m_deferredListId.clear();
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (!list || doc == nullptr) return;
  // Only a list that still stands in the main document: one that left it
  // with its condition, or with a reload, keeps what it had.
  if (InMainDocument(list)) AssignObjectIds(list, m_delimiter);
}

bool _CObjectsCache::InMainDocument(IXMLDOMNode* node) const {
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (node == nullptr || doc == nullptr) return false;
  CComPtr<IXMLDOMNode> top(node);
  for (;;) {
    CComPtr<IXMLDOMNode> parent;
    if (FAILED(top->get_parentNode(&parent)) || !parent) break;
    top = std::move(parent);
  }
  // The top of a detached subtree is no document, so the query gives null and the comparison
  // fails.
  CComQIPtr<IXMLDOMDocument2> owner(top);
  return owner.p == doc;
}

HRESULT _CObjectsCache::RefreshNode(const std::u16string& id) {
  auto it = m_lookup.find(id);
  if (it == m_lookup.end()) return S_OK;
  ObjectCacheEntry& entry = *it->second;
  // The XPath is made on first need, with the delimiter the entry was made with, since its id was
  // built with that one.
  if (entry.xpath.empty() && FAILED(IdToXPath(entry.id, entry.delimiter, &entry.xpath, nullptr))) return E_FAIL;
  CComPtr<IXMLDOMElement> element;
  IXMLDOMDocument2* doc = m_owner->MainDocument();
  if (doc != nullptr) {
    CComPtr<IXMLDOMNode> node;
    HRESULT hr = doc->selectSingleNode(CComBSTR(entry.xpath), &node);
    if (FAILED(hr)) return hr;
    if (node) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
  }
  // When nothing is selected, or there is no main document, entry and object both end up without
  // an element, and the call still succeeds.
  entry.element = element;
  entry.base->m_node = element;
  return S_OK;
}

HRESULT _CObjectsCache::SetDelimiter(BSTR text) {
  // The length counts UTF-16 units, so a character that takes a surrogate pair has length 2 and is
  // refused here; a lone surrogate is refused below.
  if (text == nullptr || SysStringLen(text) != 1) return E_INVALIDARG;
  // The ids that wait are written with the delimiter they were made with.
  WriteDeferredIds();
  OLECHAR c = text[0];
  // The delimiter must be a character that no id segment's element name
  // holds and that cannot stand for the segment separator.
  bool asciiAlnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  if (c == 0 || c == u'/' || asciiAlnum || (c >= 0xD800 && c <= 0xDFFF)) return E_INVALIDARG;
  m_delimiter = c;
  m_delimiterText = std::u16string_view(&c, 1);
  return S_OK;
}

// Matches by characters, not segments: "query" also lists ids that merely begin with those
// letters.
void _CObjectsCache::TraceBranch(const std::u16string& prefix) const {
  if (!lr::TraceOn()) return;
  for (const auto& [id, entry] : m_lookup)
    if (id.id.compare(0, prefix.size(), prefix) == 0) lr::Trace("TraceBranch: %s\n", lr::TraceText(id.id).c_str());
}

// Does nothing when the id has no entry. The element index is not updated; FindElement's check of
// each hit covers an old element that no longer stands at the id.
void _CObjectsCache::Rebind(const std::u16string& id, IXMLDOMElement* element) {
  auto it = m_lookup.find(id);
  if (it == m_lookup.end()) return;
  it->second->element = element;
  it->second->base->AttachNode(element);
}
