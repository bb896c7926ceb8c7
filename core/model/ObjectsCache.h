// The object cache of a Schema control: one live COM object per element,
// kept under the element's plain object id.
//
// Elements are found through an index from plain id to element. A load
// indexes nothing: the first lookup that reaches below a parent after the
// main document changed indexes that parent's children (in no namespace)
// under the ids their names and keys make, once; every hit is checked
// against the element's place in the document (its id recomputed from its
// ancestors), and a miss or a stale hit falls back to the XPath selection,
// so the index never changes which element an id selects. A lookup
// therefore costs the same whatever the size of the document, once the
// siblings on its path have been indexed.
//
// Every entry holds one reference on the Schema control, given back whenever
// the entry goes: when its object is finally released (DetachFromCache),
// when a branch of entries is dropped (DetachChildsFromCache, RemoveObject)
// and when the cache is destroyed. An object dropped with its branch whose
// element no longer stands in the main document lets go of the element and
// answers errors from then on. Prefixes match whole id segments: the
// prefix "tables/table!Order" drops "tables/table!Order" and
// "tables/table!Order/columns", never "tables/table!Orders".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/comptr.h"
#include "com/types.h"
#include "com/wrappers.h"
#include "model/BlockPool.h"
#include "xml/dom.h"

class CSchema;
class CXMLBasedObj;

// Entries come and go with their objects: their blocks come from a pool.
struct ObjectCacheEntry : lr::model::PooledNew<ObjectCacheEntry> {
  IDispatch* object = nullptr;      // no reference held
  CXMLBasedObj* base = nullptr;
  std::u16string xpath;             // how the element was selected; empty: not yet asked for
  char16_t delimiter = u'!';        // the id delimiter when the entry was made
  CComPtr<IXMLDOMElement> element;  // one reference
  std::u16string id;                // the key of the entry
  size_t hash = 0;                  // the id's hash
  // Whether the entry is in the cache's id order yet; when not, where it
  // waits in the list of entries still to be ordered.
  bool ordered = false;
  size_t waitsAt = 0;
};

class _CObjectsCache {
  // Ids ordered by their UTF-16 units' bytes (one memcmp): every branch
  // (an id and the ids that continue it) is still one run of the order.
  struct IdOrder {
    using is_transparent = void;
    static std::u16string_view Of(std::u16string_view id) { return id; }
    static std::u16string_view Of(const ObjectCacheEntry* entry) { return entry->id; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const std::u16string_view x = Of(a), y = Of(b);
      int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()) * sizeof(char16_t));
      return c != 0 ? c < 0 : x.size() < y.size();
    }
  };
  // The entries in id order, for the work on whole branches. Entries made
  // since the last such work wait unordered (most are released before any
  // branch is asked for: a control filling its view), so that entering one
  // costs a hash, not a walk down a tree of long ids.
  using EntryOrder = std::set<ObjectCacheEntry*, IdOrder, lr::model::PoolAllocator<ObjectCacheEntry*>>;
  // An id with its hash, so that an id hashed for a lookup that missed is
  // not hashed again when its new entry goes in.
  struct HashedId {
    std::u16string_view id;
    size_t hash;
    HashedId(std::u16string_view v) : id(v), hash(Hash(v)) {}
    HashedId(const std::u16string& v) : HashedId(std::u16string_view(v)) {}
    HashedId(std::u16string_view v, size_t h) : id(v), hash(h) {}
    // Eight bytes at a time: the ids of deep branches are long.
    static size_t Hash(std::u16string_view v) {
      const char* p = reinterpret_cast<const char*>(v.data());
      size_t left = v.size() * sizeof(char16_t);
      uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
      auto mix = [&h](uint64_t w) {
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
      };
      for (; left >= 8; p += 8, left -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
      }
      if (left != 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, left);
        mix(w);
      }
      h *= 0xC4CEB9FE1A85EC53ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  struct IdHash {
    size_t operator()(const HashedId& key) const { return key.hash; }
  };
  struct IdEqual {
    bool operator()(const HashedId& x, const HashedId& y) const {
      const std::u16string_view a = x.id, b = y.id;
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
    }
  };

 public:
  explicit _CObjectsCache(CSchema* owner);
  ~_CObjectsCache();
  _CObjectsCache(const _CObjectsCache&) = delete;
  _CObjectsCache& operator=(const _CObjectsCache&) = delete;

  // The cached object of the plain id with one added reference; made and
  // entered when absent. An id that does not name an element of a model
  // class gives E_FAIL (with error information).
  HRESULT GetObject(const std::u16string& id, IDispatch** object);
  HRESULT GetDispatch(const std::u16string& id, IDispatch** object) { return GetObject(id, object); }
  // GetObject for a caller that holds the element of the id already (a
  // model object reaching its own child element): when absent, the object
  // is made over that element without selecting it. A null element is
  // GetObject.
  HRESULT GetObjectOver(const std::u16string& id, IXMLDOMElement* element, IDispatch** object);
  // GetObjectOver for a caller that also knows the element's oid (the
  // escaped id) and name, as an element's own `oid` attribute tells them.
  HRESULT GetObjectOver(const std::u16string& id, const std::u16string& oid, std::u16string_view elementName,
                        IXMLDOMElement* element, IDispatch** object);
  // Whether the object's element stands at the object's id in the main
  // document (and its oid is the escaped id): proven once, then known until
  // any tree changes (lr::xml::TreeChanges) or the main document does.
  bool StandsAtId(const CXMLBasedObj& obj) const;
  // The cached object of the id parent's id + suffix (a "/" and one
  // segment whose element name is elementName), for a parent that
  // StandsAtId and the child element that the id selects: when absent, it
  // is made over that element without a selection, its oid the parent's
  // followed by the escaped suffix.
  HRESULT GetObjectOfChild(const CXMLBasedObj& parent, std::u16string_view suffix, std::u16string_view elementName,
                           IXMLDOMElement* element, IDispatch** object);
  // Whether no tree changed (lr::xml::TreeChanges) over the last calls.
  // Reads that follow each other without an edit between them (a control
  // filling its view) take the ids of children from their parents
  // (GetObjectOfChild), whose places are then proven once for many reads;
  // with an edit every few reads, proving them each time would cost more
  // than the ids it saves.
  bool SteadyTrees() {
    const unsigned long long now = lr::xml::TreeChanges();
    m_steadyReads = now == m_lastRead ? m_steadyReads + 1 : 0;
    m_lastRead = now;
    return m_steadyReads >= kSteadyReads;
  }
  // From the object's final release: erases its entry when it is still the
  // object's own.
  HRESULT DetachFromCache(std::u16string_view id, CXMLBasedObj* base);
  // Drops the entries below prefix (whole segments), and the prefix's own
  // entry with includeSelf. A null prefix gives E_FAIL; the empty prefix
  // with includeSelf drops everything (the document goes: every object
  // held lets go of its element).
  HRESULT DetachChildsFromCache(const OLECHAR* prefix, bool includeSelf);
  // Removes the object's element from its parent, then the entries of the
  // id and below it.
  HRESULT RemoveObject(const std::u16string& id, CXMLBasedObj* base);
  // After positions below prefix were renumbered and the `oid` attributes
  // of the branch rebuilt: every live object of the branch (the prefix's own
  // included) whose element still stands in the main document takes the id
  // of its element's new `oid` and stays the cached object of it; one whose
  // element left the document leaves the cache and its element, so that it
  // answers errors instead of editing whatever element took its old place.
  void FollowBranch(std::u16string_view prefix);
  // After the operand at position (from 1) was taken out of the list
  // element whose plain id is listId: the objects of that operand and below
  // it leave the cache and their elements (they answer errors from now
  // on); the objects of the later operands take the ids one position lower
  // at once. With laterSiblings, the `oid` attributes below the list are
  // rewritten only when ids are next read (WriteDeferredIds), so that a
  // removal costs the same wherever it stands in a long list.
  void OperandRemoved(IXMLDOMElement* list, std::u16string_view listId, LONG position, bool laterSiblings);
  // Writes the `oid` attributes that OperandRemoved left for later. Every
  // way by which a client or the SQL text reaches the document's ids calls
  // it first; it costs nothing when nothing is left.
  void WriteDeferredIds() {
    if (m_deferredIds) WriteDeferredIdsNow();
  }
  // WriteDeferredIds when the element of the plain id is one whose `oid`
  // attribute waits (one below the list): reading or writing another
  // element's attributes needs nothing written.
  void WriteDeferredIdsOf(std::u16string_view id) {
    if (m_deferredIds && IdsDeferredBelow(id)) WriteDeferredIdsNow();
  }
  // Enters the element and its descendants that carry an `oid` into the
  // element index, so that their first objects are found without a
  // selection from the document's root (for elements the model has just
  // placed).
  void IndexBranch(IXMLDOMElement* top);
  // Selects the element of the id's entry again and gives it to the object.
  HRESULT RefreshNode(const std::u16string& id);
  // Exactly one character that may stand in an id as the delimiter, else
  // E_INVALIDARG and nothing changes.
  HRESULT SetDelimiter(BSTR text);
  void TraceBranch(const std::u16string& prefix) const;
  // The entry of id, when there is one, and its object follow element (a
  // new element that took the place of the entry's own).
  void Rebind(const std::u16string& id, IXMLDOMElement* element);
  // Starts the element index of doc (the main document from now on) empty:
  // each parent's children are indexed by their `oid` attributes when a
  // lookup first reaches below that parent.
  void ResetIndex(IXMLDOMDocument2* doc);

  OLECHAR Delimiter() const { return m_delimiter; }
  BSTR DelimiterText() const { return m_delimiterText; }
  size_t Size() const { return m_lookup.size(); }
  bool Contains(const std::u16string& id) const { return m_lookup.count(id) != 0; }

  // The element that the object of id stands over, without making the
  // object: the cached object's element (null when it let go of it), else
  // the element GetObject would make the object over; *elementName the
  // element name of the object's class. E_FAIL where GetObject fails for
  // the id's form.
  HRESULT ElementOf(const std::u16string& id, std::u16string* elementName, IXMLDOMElement** element);

  // Makes the object of the id without entering it; *element tells where
  // it was found (*xpath is left empty: made when first asked for).
  HRESULT CreateObject(const std::u16string& id, IDispatch** object, CXMLBasedObj** base,
                       std::u16string* xpath, IXMLDOMElement** element);

 private:
  // The cached object of id with one added reference, when there is one;
  // *hash the id's hash.
  bool Cached(std::u16string_view id, IDispatch** object, size_t* hash) const;
  void FreeEntry(std::unique_ptr<ObjectCacheEntry> entry);
  HRESULT Enter(const std::u16string& id, const std::u16string& oid, std::unique_ptr<ObjectCacheEntry> entry,
                IDispatch** object);
  // Makes the object of id (oid its escaped form, elementName the element
  // name of its last segment) over element and enters it.
  HRESULT MakeOver(const std::u16string& id, size_t hash, const std::u16string& oid, std::u16string_view elementName,
                   IXMLDOMElement* element, IDispatch** object, CXMLBasedObj** base);
  size_t DropBranch(std::u16string_view prefix, bool includeSelf);
  using EntryLookup = std::unordered_map<HashedId, std::unique_ptr<ObjectCacheEntry>, IdHash, IdEqual,
                                         lr::model::PoolAllocator<std::pair<const HashedId, std::unique_ptr<ObjectCacheEntry>>>>;
  void Erase(EntryLookup::iterator it, std::vector<std::unique_ptr<ObjectCacheEntry>>* dropped);
  // Enters the entry under its own id (unless the id has one already), to
  // wait for the id order.
  void Place(std::unique_ptr<ObjectCacheEntry> entry);
  // Takes the ordered entry at *it out of the cache; *it moves on.
  void TakeOrdered(EntryOrder::iterator* it, std::vector<std::unique_ptr<ObjectCacheEntry>>* taken);
  // Puts the entries that wait into the id order.
  void Order();
  // Takes the entries of the branch below prefix (whole segments; the
  // prefix's own with includeSelf) out of the cache, in id order.
  void TakeBranch(std::u16string_view prefix, bool includeSelf,
                  std::vector<std::unique_ptr<ObjectCacheEntry>>* taken);
  // Takes the entries whose ids begin with prefix out of the cache.
  void TakeStartingWith(std::u16string_view prefix, std::vector<std::unique_ptr<ObjectCacheEntry>>* taken);
  // The element of id: the index's hit when it stands at the id, else the
  // selection of the id's XPath.
  HRESULT FindElement(const std::u16string& id, IXMLDOMElement** element);
  // Indexes the children of the parent of id, unless that was done since
  // the index was reset; whether it was done now.
  bool IndexChildren(const std::u16string& id, IXMLDOMDocument2* doc);
  bool IsElementOf(IXMLDOMElement* element, const std::u16string& id, IXMLDOMDocument2* doc) const;
  void WriteDeferredIdsNow();
  bool IdsDeferredBelow(std::u16string_view id) const;
  // Whether the node stands in the main document (not in a detached
  // subtree, nor in a document that a reload replaced).
  bool InMainDocument(IXMLDOMNode* node) const;

  // The entries, hashed; the keys are views of the entries' own ids.
  EntryLookup m_lookup;
  EntryOrder m_order;                       // the entries that are ordered
  std::vector<ObjectCacheEntry*> m_waiting;  // the others
  std::unordered_map<std::u16string, CComPtr<IXMLDOMElement>> m_elements;
  std::unordered_set<size_t> m_indexedParents;  // hashes of the ids whose children m_elements holds
  CComPtr<IXMLDOMDocument2> m_indexedDoc;
  // The element last proven to stand at an id (the parent of the element
  // IsElementOf last checked): while nothing changed in any document
  // (lr::xml::TreeChanges), a check that reaches it needs to go no higher.
  struct Proven {
    std::u16string id;
    CComPtr<IUnknown> element;
    IXMLDOMDocument2* doc = nullptr;
    unsigned long long treeChanges = 0;
  };
  mutable Proven m_proven;
  // The list whose operands' `oid` attributes are still to be rewritten,
  // and its plain id (every change of ids writes them first, so the id
  // stays the list's).
  CComPtr<IXMLDOMElement> m_deferredIds;
  std::u16string m_deferredListId;
  // SteadyTrees: the state of the trees at the last call, and the calls
  // since it last changed.
  static constexpr unsigned kSteadyReads = 16;
  unsigned long long m_lastRead = ~0ull;
  unsigned m_steadyReads = 0;
  CSchema* m_owner;
  OLECHAR m_delimiter = u'!';
  CComBSTR m_delimiterText{u"!"};
};
