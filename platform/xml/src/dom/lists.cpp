// Node lists (selections and live child lists) and attribute maps.
#include "dom/internal.h"

namespace lr::xml::dom {
namespace {

// nextNode and reset over get_item, for node lists and attribute maps.
template <class I>
class Enumerable : public SimpleObj<I> {
 public:
  // The position moves only on S_OK. After the last of three items next_ is 3 and further calls
  // give S_FALSE without moving it, so a child appended to a live list later is still returned.
  // The position is an index, not a node: removing a child already passed shifts the ones after
  // it.
  STDMETHODIMP nextNode(IXMLDOMNode** p) override {
    if (!p) return E_POINTER;
    HRESULT hr = this->get_item(next_, p);
    if (hr == S_OK) ++next_;
    return hr;
  }
  STDMETHODIMP reset() override {
    next_ = 0;
    return S_OK;
  }

 protected:
  ~Enumerable() override = default;

 private:
  LONG next_ = 0;
};

// A selection: the nodes as they were selected, each held by its object.
class NodeList final : public Enumerable<IXMLDOMNodeList> {
 public:
  // Takes over one reference for each pointer; the destructor gives them back.
  explicit NodeList(std::vector<IXMLDOMNode*> nodes) : nodes_(std::move(nodes)) {}
  STDMETHODIMP get_item(LONG i, IXMLDOMNode** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    // The sign is tested first, since a negative index cast to size_t would become a huge one.
    if (i < 0 || static_cast<size_t>(i) >= nodes_.size()) return S_FALSE;
    *p = nodes_[static_cast<size_t>(i)];
    (*p)->AddRef();
    return S_OK;
  }
  STDMETHODIMP get_length(LONG* p) override {
    if (!p) return E_POINTER;
    *p = static_cast<LONG>(nodes_.size());
    return S_OK;
  }

 private:
  ~NodeList() override {
    for (IXMLDOMNode* n : nodes_) n->Release();
  }
  std::vector<IXMLDOMNode*> nodes_;
};

// The children of a node as they are at each call.
class ChildList final : public Enumerable<IXMLDOMNodeList> {
 public:
  // The reference keeps the parent's object, and with it the node and holder that each call asks
  // for, alive as long as the list.
  explicit ChildList(IXMLDOMNode* parent) : parent_(parent) { parent_->AddRef(); }
  STDMETHODIMP get_item(LONG i, IXMLDOMNode** p) override {
    return Guard([&]() -> HRESULT {
      if (!p) return E_POINTER;
      *p = nullptr;
      if (i < 0) return S_FALSE;
      NodeCore* c = CoreOf(parent_);
      xmlNodePtr k = FirstDomChild(c->Node());
      // Walks from the first child at each call, so item i costs i steps. Past the end k is null,
      // which Wrap answers with S_FALSE.
      for (LONG j = 0; k && j < i; ++j) k = NextDomSibling(k);
      return Wrap(c->Holder(), k, p);
    });
  }
  STDMETHODIMP get_length(LONG* p) override {
    if (!p) return E_POINTER;
    LONG n = 0;
    for (xmlNodePtr k = FirstDomChild(CoreOf(parent_)->Node()); k; k = NextDomSibling(k)) ++n;
    *p = n;
    return S_OK;
  }

 private:
  ~ChildList() override { parent_->Release(); }
  IXMLDOMNode* parent_;
};

// A live view of an element's attributes: it holds the element's object and reads the attribute
// chain anew at each call, so changes made elsewhere show at once. Changes made through the map go
// to the attrs functions, which the element shares.
class AttrMap final : public Enumerable<IXMLDOMNamedNodeMap> {
 public:
  explicit AttrMap(IXMLDOMNode* element) : element_(element) { element_->AddRef(); }

  STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** p) override {
    return Guard([&]() -> HRESULT {
      if (!p) return E_POINTER;
      *p = nullptr;
      std::string n;
      if (HRESULT hr = BstrToUtf8(name, &n); FAILED(hr)) return hr;
      NodeCore* c = Core();
      // A missing attribute reaches Wrap as null and comes back as S_FALSE, not as an error.
      return Wrap(c->Holder(), reinterpret_cast<xmlNodePtr>(FindAttr(c->Node(), n)), p);
    });
  }
  STDMETHODIMP setNamedItem(IXMLDOMNode* node, IXMLDOMNode** p) override {
    // The caller gets the attribute now in the element; a replaced one is not reported, hence the
    // null for old.
    return Guard([&]() { return attrs::SetNamed(Core(), node, p, nullptr); });
  }
  STDMETHODIMP removeNamedItem(BSTR name, IXMLDOMNode** p) override {
    return Guard([&]() -> HRESULT {
      if (p) *p = nullptr;
      std::string n;
      if (HRESULT hr = BstrToUtf8(name, &n); FAILED(hr)) return hr;
      return attrs::RemoveNamed(Core(), n, p);
    });
  }
  STDMETHODIMP get_item(LONG i, IXMLDOMNode** p) override {
    return Guard([&]() -> HRESULT {
      if (!p) return E_POINTER;
      *p = nullptr;
      if (i < 0) return S_FALSE;
      NodeCore* c = Core();
      // The properties field exists only in the full xmlNode layout, so the map must be made over
      // an element.
      xmlAttrPtr a = c->Node()->properties;
      for (LONG j = 0; a && j < i; ++j) a = a->next;
      return Wrap(c->Holder(), reinterpret_cast<xmlNodePtr>(a), p);
    });
  }
  STDMETHODIMP get_length(LONG* p) override {
    if (!p) return E_POINTER;
    LONG n = 0;
    for (xmlAttrPtr a = Core()->Node()->properties; a; a = a->next) ++n;
    *p = n;
    return S_OK;
  }

 private:
  ~AttrMap() override { element_->Release(); }
  NodeCore* Core() { return CoreOf(element_); }

  IXMLDOMNode* element_;
};

}  // namespace

HRESULT NewNodeList(DocHolder* h, const std::vector<xmlNodePtr>& nodes, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<IXMLDOMNode*> objects;
  // Reserving before the first Wrap means push_back cannot throw while o holds a reference that
  // the vector does not have yet.
  objects.reserve(nodes.size());
  try {
    for (xmlNodePtr n : nodes) {
      IXMLDOMNode* o = nullptr;
      if (Wrap(h, n, &o) == S_OK) objects.push_back(o);
    }
    *out = new NodeList(std::move(objects));
  } catch (...) {
    // If allocating the list fails, objects has not been moved from yet, so the references are
    // still here to release. The exception goes on to the caller, which needs a Guard around the
    // call.
    for (IXMLDOMNode* o : objects) o->Release();
    throw;
  }
  return S_OK;
}

HRESULT NewChildList(NodeCore* parent, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = new ChildList(parent->Primary());
  return S_OK;
}

HRESULT NewAttrMap(NodeCore* element, IXMLDOMNamedNodeMap** out) {
  if (!out) return E_POINTER;
  *out = new AttrMap(element->Primary());
  return S_OK;
}

namespace attrs {

// Puts attr into the element, replacing one of the same qualified name. Everything that can report
// failure comes before the first change to the element, so an error leaves its attributes as they
// were. On success each requested output carries a reference for the caller.
HRESULT SetNamed(NodeCore* element, IXMLDOMNode* attr, IXMLDOMNode** added, IXMLDOMNode** old) {
  if (added) *added = nullptr;
  if (old) *old = nullptr;
  NodeCore* ac = CoreOf(attr);
  if (!ac || ac->Node()->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
  DocHolder* h = element->Holder();
  xmlNodePtr e = element->Node();
  IXMLDOMNode* result = nullptr;  // holds the attribute being added
  xmlAttrPtr a = nullptr;
  // A node cannot move between holders, so a foreign attribute is copied: the caller's object
  // stays with its own document and added receives the copy's object. Adopt comes before Wrap so
  // that the copy has an owner even when Wrap fails.
  if (ac->Holder() != h) {
    xmlNodePtr copy = xmlDocCopyNode(ac->Node(), h->doc(), 1);
    if (!copy) return E_OUTOFMEMORY;
    h->Adopt(copy);
    if (HRESULT hr = Wrap(h, copy, &result); FAILED(hr)) return hr;
    a = reinterpret_cast<xmlAttrPtr>(copy);
  } else {
    a = reinterpret_cast<xmlAttrPtr>(ac->Node());
    // Setting an attribute the element already has changes nothing, and old stays null.
    if (a->parent == e) {  // already there
      if (added) {
        *added = attr;
        attr->AddRef();
      }
      return S_OK;
    }
    if (a->parent) return E_FAIL;  // in use by another element
    result = attr;
    result->AddRef();
  }
  xmlAttrPtr existing = FindAttr(e, QName(reinterpret_cast<xmlNodePtr>(a)));
  IXMLDOMNode* oldObj = nullptr;
  if (existing) {
    // Keep the replaced attribute referenced while it moves out.
    HRESULT hr = Wrap(h, reinterpret_cast<xmlNodePtr>(existing), &oldObj);
    if (FAILED(hr)) {
      result->Release();
      return hr;
    }
  }
  // Takes the attribute out of the detached set first; left there, it would belong to both the set
  // and the element and could be freed twice.
  h->Take(reinterpret_cast<xmlNodePtr>(a));
  LinkAttr(e, a, existing);
  if (existing) h->Detach(reinterpret_cast<xmlNodePtr>(existing));
  if (old)
    *old = oldObj;
  else if (oldObj)
    oldObj->Release();
  if (added)
    *added = result;
  else
    result->Release();
  return S_OK;
}

// Returns S_FALSE when the element has no such attribute.
HRESULT RemoveNamed(NodeCore* element, std::string_view qname, IXMLDOMNode** removed) {
  if (removed) *removed = nullptr;
  xmlAttrPtr a = FindAttr(element->Node(), qname);
  if (!a) return S_FALSE;
  IXMLDOMNode* obj = nullptr;
  // The object must exist before Detach, which frees a subtree at once when no object refers into
  // it. If the caller does not want the attribute, the Release below drops this reference.
  HRESULT hr = Wrap(element->Holder(), reinterpret_cast<xmlNodePtr>(a), &obj);
  if (FAILED(hr)) return hr;
  element->Holder()->Detach(reinterpret_cast<xmlNodePtr>(a));
  if (removed)
    *removed = obj;
  else
    obj->Release();
  return S_OK;
}

}  // namespace attrs
}  // namespace lr::xml::dom
