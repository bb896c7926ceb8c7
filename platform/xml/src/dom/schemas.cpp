// The schema collection: compiled XDR schemas by namespace.
#include "dom/internal.h"
#include "xdr/xdr.h"

namespace lr::xml::dom {

// {153E13A3-213E-4551-82DB-D57E716D8AA2}: our own object behind an interface.
const IID IID_LrSchemaCollection =
    MakeGuid(0x153E13A3, 0x213E, 0x4551, 0x82, 0xDB, 0xD5, 0x7E, 0x71, 0x6D, 0x8A, 0xA2);

class SchemaCollectionObj final : public SimpleObj<IXMLDOMSchemaCollection> {
 public:
  // The private id yields the class pointer itself, which CollectionOf uses to get from an
  // interface back to this object. Other ids, and a null ppv, go to the base class.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_LrSchemaCollection) {
      *ppv = this;  // no reference added
      return S_OK;
    }
    return SimpleObj::QueryInterface(riid, ppv);
  }

  STDMETHODIMP add(BSTR namespaceURI, VARIANT schema) override {
    return Guard([&]() -> HRESULT {
      std::u16string ns(BstrView(namespaceURI));
      // Script callers may pass a variant that refers to another variant; the chain is followed to
      // the value at its end.
      const VARIANT* v = &schema;
      while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
      // Whichever branch sets doc, it carries one reference of ours: that of the newly created
      // document, or the one added to the caller's. It is released on failure below or handed to
      // an entry.
      IXMLDOMNode* doc = nullptr;
      if (v->vt == VT_BSTR) {
        // A path: load the schema document from it.
        IXMLDOMDocument2* d = nullptr;
        if (HRESULT hr = DocObj::Create(IID_IXMLDOMDocument2, reinterpret_cast<void**>(&d));
            FAILED(hr))
          return hr;
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = d->load(*v, &ok);
        // Load can return a success code and still report failure through ok, so both are tested.
        if (FAILED(hr) || !ok) {
          d->Release();
          return E_FAIL;
        }
        doc = d;
      } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
        IUnknown* u = v->vt == VT_DISPATCH ? static_cast<IUnknown*>(v->pdispVal) : v->punkVal;
        NodeCore* c = CoreOf(u);
        // Only a whole document is accepted, because the compiler is given the xmlDoc; an element
        // inside one gives E_INVALIDARG.
        if (!c || c->Node()->type != XML_DOCUMENT_NODE) return E_INVALIDARG;
        doc = c->Primary();
        doc->AddRef();
      } else {
        return E_INVALIDARG;
      }
      std::u16string error;
      std::shared_ptr<const xdr::Schema> compiled;
      try {
        compiled = xdr::CompileSchema(CoreOf(doc)->Holder()->doc(), &error);
      } catch (...) {
        // Gives up our reference before the exception travels on to Guard.
        doc->Release();
        throw;
      }
      if (!compiled) {
        doc->Release();
        return E_FAIL;
      }
      // A namespace occurs once in the list. Adding it again replaces document and schema in
      // place, so its index stays the same. Re-adding the same document works too, as the new
      // reference was taken before the old one is released.
      for (Entry& e : entries_) {
        if (e.ns == ns) {
          e.doc->Release();
          e.doc = doc;
          e.schema = std::move(compiled);
          return S_OK;
        }
      }
      entries_.push_back(Entry{std::move(ns), std::move(compiled), doc});
      return S_OK;
    });
  }

  STDMETHODIMP get(BSTR namespaceURI, IXMLDOMNode** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    for (Entry& e : entries_) {
      if (e.ns == BstrView(namespaceURI)) {
        *p = e.doc;
        // This reference belongs to the caller. An unknown namespace gives S_FALSE and a null
        // pointer instead.
        e.doc->AddRef();
        return S_OK;
      }
    }
    return S_FALSE;
  }

  STDMETHODIMP remove(BSTR namespaceURI) override {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->ns == BstrView(namespaceURI)) {
        it->doc->Release();
        // Later entries move down by one: after removing "b" from a, b, c, index 1 names "c".
        entries_.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }

  STDMETHODIMP get_length(LONG* p) override {
    if (!p) return E_POINTER;
    *p = static_cast<LONG>(entries_.size());
    return S_OK;
  }

  STDMETHODIMP get_namespaceURI(LONG index, BSTR* p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return E_INVALIDARG;
    return U16ToBstr(entries_[static_cast<size_t>(index)].ns, p);
  }

  // The shared pointer keeps the compiled schema alive for its holder even when the entry is
  // replaced or removed meanwhile.
  std::shared_ptr<const xdr::Schema> Find(std::u16string_view ns) const {
    for (const Entry& e : entries_)
      if (e.ns == ns) return e.schema;
    return nullptr;
  }

 private:
  // Private, so that outside code cannot delete the object directly and has to go through Release.
  ~SchemaCollectionObj() override {
    for (Entry& e : entries_) e.doc->Release();
  }
  struct Entry {
    std::u16string ns;
    std::shared_ptr<const xdr::Schema> schema;
    IXMLDOMNode* doc;  // the schema document, held
  };
  std::vector<Entry> entries_;
};

HRESULT CreateSchemaCollection(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return Guard([&]() -> HRESULT {
    auto* c = new SchemaCollectionObj();
    HRESULT hr = c->QueryInterface(riid, ppv);
    // Drops the reference from creation; the caller keeps the one QueryInterface added. If the
    // interface is not supported, this ends the object.
    c->Release();
    return hr;
  });
}

// The class is defined in this file alone, so other files hold just a pointer to it and work
// through these functions.
std::shared_ptr<const xdr::Schema> FindSchema(SchemaCollectionObj* c, std::u16string_view ns) {
  return c->Find(ns);
}
void AddRefCollection(SchemaCollectionObj* c) { c->AddRef(); }
void ReleaseCollection(SchemaCollectionObj* c) { c->Release(); }
IXMLDOMSchemaCollection* CollectionInterface(SchemaCollectionObj* c) { return c; }

// Gives null for a null pointer or an object that does not know the private id. The result carries
// no reference: a caller that keeps it must use AddRefCollection.
SchemaCollectionObj* CollectionOf(IUnknown* p) {
  void* v = nullptr;
  if (!p || FAILED(p->QueryInterface(IID_LrSchemaCollection, &v))) return nullptr;
  return static_cast<SchemaCollectionObj*>(v);
}

}  // namespace lr::xml::dom
