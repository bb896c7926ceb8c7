// Node objects and the IXMLDOMNode operations.
#include <libxml/parser.h>

#include "com/strconv.h"
#include "dom/internal.h"

namespace lr::xml::dom {

// {484D6508-A7A6-40E0-B44C-53FFAB6C3118}
const IID IID_LrNodeCore =
    MakeGuid(0x484D6508, 0xA7A6, 0x40E0, 0xB4, 0x4C, 0x53, 0xFF, 0xAB, 0x6C, 0x31, 0x18);

// Gives a borrowed pointer: NodeObj answers this IID without counting a reference, so callers must
// not release the result, and it is valid only while they hold p. Null and an object that does not
// know the IID both give null, which callers take as "not one of our nodes". The cast fits because
// QueryInterface stores a NodeCore pointer, not an interface pointer.
NodeCore* CoreOf(IUnknown* p) {
  if (!p) return nullptr;
  void* v = nullptr;
  if (FAILED(p->QueryInterface(IID_LrNodeCore, &v))) return nullptr;
  return static_cast<NodeCore*>(v);
}

// Keeps one COM object per libxml2 node: the node's _private field points to its live NodeObj, so
// wrapping the same node twice gives the same object. On S_OK the caller owns one reference. A
// null node, or one the DOM does not show, gives S_FALSE with *out null, so callers can pass a
// missing sibling or parent straight in.
HRESULT Wrap(DocHolder* h, xmlNodePtr n, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!n || !IsDomNode(n)) return S_FALSE;
  // The document node is represented by the holder's owner, not by a NodeObj, so it must be
  // handled before _private is read as one.
  if (n->type == XML_DOCUMENT_NODE) {
    if (!h->IsCurrent()) return S_FALSE;
    *out = h->owner()->Primary();
    (*out)->AddRef();
    return S_OK;
  }
  // Only a NodeObj may be stored in _private of a node that gets here, since the cast is
  // unchecked.
  if (n->_private) {
    *out = static_cast<NodeObj*>(n->_private)->Primary();
    (*out)->AddRef();
    return S_OK;
  }
  NodeObj* obj = new NodeObj(h, n);
  *out = obj->Primary();  // the reference of the new object
  return S_OK;
}

// ---------------------------------------------------------------------------
// NodeObj
// ---------------------------------------------------------------------------
NodeObj::NodeObj(DocHolder* h, xmlNodePtr n) : holder_(h), doc_(h->owner()), node_(n) {
  // The wrapper keeps both the holder and the document object referenced, so a caller that holds
  // nothing but this node can still use its tree.
  holder_->AddRef();
  doc_->AddRef();
  // From here on Wrap finds this object instead of making a second one for the node.
  node_->_private = this;
}

NodeObj::~NodeObj() {
  // The order matters: the holder is told about the node while our reference still keeps it alive,
  // then that reference is dropped, and the document's goes last.
  IXMLDOMDocument2* doc = doc_;
  DocHolder* h = holder_;
  h->ObjectGone(node_);
  h->Release();
  doc->Release();
}

ULONG NodeObj::Release() {
  // The new count is kept in a local, as refs_ no longer exists once the object has deleted
  // itself.
  ULONG r = --refs_;
  if (r == 0) delete this;
  return r;
}

// The class has several bases that derive from IXMLDOMNode, so a plain conversion would be
// ambiguous. The node's type picks the base, and as that type stays the same, so does the pointer.
// No reference is added; callers do that themselves.
IXMLDOMNode* NodeObj::Primary() {
  switch (node_->type) {
    case XML_ELEMENT_NODE: return static_cast<IXMLDOMElement*>(this);
    case XML_ATTRIBUTE_NODE: return static_cast<IXMLDOMAttribute*>(this);
    case XML_TEXT_NODE:
      // Text is reached through the CDATA section interface, which derives from IXMLDOMText, hence
      // the two casts.
      return static_cast<IXMLDOMText*>(static_cast<IXMLDOMCDATASection*>(this));
    case XML_CDATA_SECTION_NODE: return static_cast<IXMLDOMCDATASection*>(this);
    case XML_COMMENT_NODE: return static_cast<IXMLDOMComment*>(this);
    case XML_PI_NODE: return static_cast<IXMLDOMProcessingInstruction*>(this);
    case XML_DOCUMENT_FRAG_NODE: return static_cast<IXMLDOMDocumentFragment*>(this);
    default: return static_cast<IXMLDOMElement*>(this);  // doctype, entity reference
  }
}

STDMETHODIMP NodeObj::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The one interface given out without AddRef. CoreOf relies on that; adding a reference here
  // would leak one on each call.
  if (riid == IID_LrNodeCore) {
    *ppv = static_cast<NodeCore*>(this);
    return S_OK;
  }
  const auto t = node_->type;
  IUnknown* p = nullptr;
  // COM compares objects by their IUnknown pointer, so these requests must give the same address
  // every time, which Primary does.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode) {
    p = Primary();
  } else if (riid == IID_IXMLDOMElement && t == XML_ELEMENT_NODE) {
    // Further interfaces depend on the node type: a comment node asked for IXMLDOMElement gives
    // E_NOINTERFACE, although the C++ class implements it.
    p = Primary();
  } else if (riid == IID_IXMLDOMAttribute && t == XML_ATTRIBUTE_NODE) {
    p = Primary();
  } else if ((riid == IID_IXMLDOMCharacterData || riid == IID_IXMLDOMText) &&
             (t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE)) {
    // A CDATA section also answers as text, because in the DOM it is a kind of text node. Both
    // node types take the same cast path.
    p = static_cast<IXMLDOMText*>(static_cast<IXMLDOMCDATASection*>(this));
  } else if (riid == IID_IXMLDOMCDATASection && t == XML_CDATA_SECTION_NODE) {
    p = Primary();
  } else if ((riid == IID_IXMLDOMComment || riid == IID_IXMLDOMCharacterData) &&
             t == XML_COMMENT_NODE) {
    p = Primary();
  } else if (riid == IID_IXMLDOMProcessingInstruction && t == XML_PI_NODE) {
    p = Primary();
  } else if (riid == IID_IXMLDOMDocumentFragment && t == XML_DOCUMENT_FRAG_NODE) {
    p = Primary();
  }
  if (!p) return E_NOINTERFACE;
  AddRef();
  *ppv = p;
  return S_OK;
}

// IXMLDOMElement ------------------------------------------------------------
STDMETHODIMP NodeObj::get_tagName(BSTR* p) { return ops::nodeName(this, p); }

STDMETHODIMP NodeObj::getAttribute(BSTR name, VARIANT* p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    // VariantInit overwrites without freeing, so p may come in uninitialised, but a value it
    // already holds is not released.
    VariantInit(p);
    std::string n;
    if (HRESULT hr = BstrToUtf8(name, &n); FAILED(hr)) return hr;
    xmlAttrPtr a = FindAttr(node_, n);
    if (!a) {
      // A missing attribute is VT_NULL with S_FALSE, which lets the caller tell it from one that
      // is present but empty.
      p->vt = VT_NULL;
      return S_FALSE;
    }
    // The string is made before p is touched, so a failed conversion leaves p as VT_EMPTY and not
    // as a VT_BSTR with a bad pointer.
    BSTR s = nullptr;
    if (HRESULT hr = Utf8ToBstr(AttrValue(a), &s); FAILED(hr)) return hr;
    p->vt = VT_BSTR;
    p->bstrVal = s;
    return S_OK;
  });
}

STDMETHODIMP NodeObj::setAttribute(BSTR name, VARIANT v) {
  return Guard([&]() -> HRESULT {
    std::string n, value;
    if (HRESULT hr = BstrToUtf8(name, &n); FAILED(hr)) return hr;
    // Name and value are both checked before SetAttribute runs, so bad input leaves the element as
    // it was.
    if (!IsXmlName(n)) return E_INVALIDARG;
    if (HRESULT hr = VariantContentToUtf8(v, &value); FAILED(hr)) return hr;
    return SetAttribute(holder_, node_, n, value);
  });
}

STDMETHODIMP NodeObj::removeAttribute(BSTR name) {
  return Guard([&]() -> HRESULT {
    std::string n;
    if (HRESULT hr = BstrToUtf8(name, &n); FAILED(hr)) return hr;
    return attrs::RemoveNamed(this, n, nullptr) == S_OK ? S_OK : S_FALSE;
  });
}

STDMETHODIMP NodeObj::getAttributeNode(BSTR name, IXMLDOMAttribute** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string n;
    if (HRESULT hr = BstrToUtf8(name, &n); FAILED(hr)) return hr;
    // xmlAttr begins with the same fields as xmlNode, so the cast is valid for the shared part,
    // and a null from FindAttr stays null.
    return WrapAs(holder_, reinterpret_cast<xmlNodePtr>(FindAttr(node_, n)), p);
  });
}

STDMETHODIMP NodeObj::setAttributeNode(IXMLDOMAttribute* a, IXMLDOMAttribute** p) {
  return Guard([&]() -> HRESULT {
    if (p) *p = nullptr;
    IXMLDOMNode* old = nullptr;
    HRESULT hr = attrs::SetNamed(this, a, nullptr, &old);
    if (FAILED(hr)) return hr;
    // The replaced attribute arrives with a reference of its own. QueryInterface adds another for
    // the caller, so ours is released whether or not the caller wanted the result.
    if (old) {
      if (p) hr = old->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(p));
      old->Release();
    }
    return hr;
  });
}

STDMETHODIMP NodeObj::removeAttributeNode(IXMLDOMAttribute* a, IXMLDOMAttribute** p) {
  return Guard([&]() -> HRESULT {
    if (p) *p = nullptr;
    NodeCore* c = CoreOf(a);
    // An attribute's parent in libxml2 is its element, so this one comparison also rules out
    // attributes of other elements, detached ones and those of other documents.
    if (!c || c->Node()->type != XML_ATTRIBUTE_NODE || c->Node()->parent != node_)
      return E_INVALIDARG;
    holder_->Detach(c->Node());
    if (p) {
      *p = a;
      a->AddRef();
    }
    return S_OK;
  });
}

// IXMLDOMAttribute ----------------------------------------------------------
STDMETHODIMP NodeObj::get_name(BSTR* p) { return ops::nodeName(this, p); }
STDMETHODIMP NodeObj::get_value(VARIANT* p) { return ops::getNodeValue(this, p); }
STDMETHODIMP NodeObj::put_value(VARIANT v) { return ops::putNodeValue(this, v); }

// IXMLDOMCharacterData, IXMLDOMProcessingInstruction ------------------------
STDMETHODIMP NodeObj::get_data(BSTR* p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    return Utf8ToBstr(SV(node_->content), p);
  });
}

STDMETHODIMP NodeObj::put_data(BSTR d) { return ops::putText(this, d); }

STDMETHODIMP NodeObj::get_length(LONG* p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    // The length is in UTF-16 units, as a BSTR counts, while libxml2 stores UTF-8: U+1F600 takes
    // four bytes there and gives 2 here. Text that cannot be converted counts as 0.
    auto s = lr::Utf8ToUtf16(SV(node_->content));
    *p = s ? static_cast<LONG>(s->size()) : 0;
    return S_OK;
  });
}

STDMETHODIMP NodeObj::get_target(BSTR* p) { return ops::nodeName(this, p); }

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------
namespace ops {
namespace {

// Does the null check for getters that have none of their own, such as namespaceURI, prefix and
// baseName.
HRESULT Str(std::string_view s, BSTR* out) {
  if (!out) return E_POINTER;
  return Utf8ToBstr(s, out);
}

// Checks that a node's content may be set to text: comments may not hold
// "--", CDATA sections "]]>", processing instructions "?>".
bool ContentAllowed(xmlNodePtr n, const std::string& text) {
  switch (n->type) {
    case XML_COMMENT_NODE:
      // A final hyphen is refused too, as it would run into the comment's closing mark: "a-b"
      // passes, "a--b" and "a-" do not.
      return text.find("--") == std::string::npos && (text.empty() || text.back() != '-');
    case XML_CDATA_SECTION_NODE: return text.find("]]>") == std::string::npos;
    case XML_PI_NODE: return text.find("?>") == std::string::npos;
    default: return true;
  }
}

// Whether child may be placed under parent (before ref). Hierarchy errors
// give E_FAIL.
HRESULT CheckChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref, xmlNodePtr replacing) {
  // Linking a node below itself would make a cycle. Moving an element into its own grandchild is
  // caught here, since the walk up from the grandchild meets the element.
  for (xmlNodePtr p = parent; p; p = p->parent)
    if (p == child) return E_FAIL;  // the node itself or one of its ancestors
  // The XML declaration is held in the tree as a processing instruction named "xml", so it needs
  // placement rules that other instructions do not.
  const bool isDecl = child->type == XML_PI_NODE && SV(child->name) == "xml";
  switch (parent->type) {
    case XML_DOCUMENT_NODE:
      switch (child->type) {
        case XML_ELEMENT_NODE:
          // The child itself is passed over so that the root can be moved among its siblings, and
          // the node being replaced so that a new root can take its place. With root a, appending
          // b fails, but replacing a with b passes.
          for (xmlNodePtr c = parent->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && c != child && c != replacing)
              return E_FAIL;  // one document element only
          break;
        case XML_PI_NODE:
        case XML_COMMENT_NODE: break;
        // Text, CDATA sections and entity references may not stand directly under a document.
        default: return E_FAIL;
      }
      break;
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      switch (child->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        case XML_ENTITY_REF_NODE: break;
        default: return E_FAIL;
      }
      break;
    case XML_ATTRIBUTE_NODE:
      if (child->type != XML_TEXT_NODE) return E_FAIL;
      break;
    default: return E_FAIL;
  }
  if (isDecl) {
    // The declaration goes first into a document, and nowhere else.
    if (parent->type != XML_DOCUMENT_NODE) return E_FAIL;
    // If the declaration is already first, its next sibling is what counts, because the move will
    // take the declaration out of the way.
    xmlNodePtr first = FirstDomChild(parent);
    if (first == child) first = NextDomSibling(first);
    // With a reference node, that must be the first child; without one, the document must have no
    // other child. In a document that holds only root a, inserting the declaration before a passes
    // and appending it fails.
    if (ref ? ref != first : first != nullptr) return E_FAIL;
  } else if (parent->type == XML_DOCUMENT_NODE) {
    xmlNodePtr decl = DeclarationOf(parent->doc);
    if (decl && decl != child && ref == decl) return E_FAIL;  // nothing before the declaration
  }
  return S_OK;
}

// The copy of a node of another document, adopted by h.
xmlNodePtr ImportCopy(DocHolder* h, xmlNodePtr n) {
  // Copies the whole subtree and leaves the source document unchanged. Failure is thrown, not
  // returned, so calls must be made inside a Guard, as those of InsertNode are.
  xmlNodePtr copy = xmlDocCopyNode(n, h->doc(), 1);
  if (!copy) throw std::bad_alloc();
  h->Adopt(copy);
  return copy;
}

// A node argument of ours, as the NodeCore and its libxml2 node.
NodeCore* Arg(IUnknown* p) { return CoreOf(p); }

// The reference node of insertBefore: null to append.
HRESULT RefNode(const VARIANT& v, NodeCore** out) {
  *out = nullptr;
  const VARIANT* pv = &v;
  // Automation callers may pass a variable by reference; one such level is unwrapped.
  if (pv->vt == (VT_BYREF | VT_VARIANT) && pv->pvarVal) pv = pv->pvarVal;
  switch (pv->vt) {
    case VT_EMPTY:
    // Empty, null and a null object pointer (below) all mean "append". An object that is not one
    // of our nodes is an error, so that a wrong argument does not silently append.
    case VT_NULL: return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* u = pv->vt == VT_DISPATCH ? static_cast<IUnknown*>(pv->pdispVal) : pv->punkVal;
      if (!u) return S_OK;
      *out = CoreOf(u);
      return *out ? S_OK : E_INVALIDARG;
    }
    default: return E_INVALIDARG;
  }
}

}  // namespace

HRESULT nodeName(NodeCore* c, BSTR* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    xmlNodePtr n = c->Node();
    switch (n->type) {
      case XML_TEXT_NODE: return Str("#text", out);
      case XML_CDATA_SECTION_NODE: return Str("#cdata-section", out);
      case XML_COMMENT_NODE: return Str("#comment", out);
      case XML_DOCUMENT_NODE: return Str("#document", out);
      case XML_DOCUMENT_FRAG_NODE: return Str("#document-fragment", out);
      default: return Str(QName(n), out);
    }
  });
}

HRESULT getNodeValue(NodeCore* c, VARIANT* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    // As in getAttribute, the result stays VT_EMPTY if the conversion fails.
    VariantInit(out);
    xmlNodePtr n = c->Node();
    std::string v;
    switch (n->type) {
      case XML_ATTRIBUTE_NODE: v = AttrValue(reinterpret_cast<xmlAttrPtr>(n)); break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE: v = SV(n->content); break;
      // Elements, documents and the other types without a value give VT_NULL and S_FALSE, which is
      // not a failure.
      default: out->vt = VT_NULL; return S_FALSE;
    }
    BSTR s = nullptr;
    if (HRESULT hr = Utf8ToBstr(v, &s); FAILED(hr)) return hr;
    out->vt = VT_BSTR;
    out->bstrVal = s;
    return S_OK;
  });
}

HRESULT putNodeValue(NodeCore* c, const VARIANT& v) {
  return Guard([&]() -> HRESULT {
    xmlNodePtr n = c->Node();
    // The type is settled first, so an element gives E_FAIL whatever the variant holds.
    switch (n->type) {
      case XML_ATTRIBUTE_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE: break;
      default: return E_FAIL;
    }
    std::string s;
    if (HRESULT hr = VariantContentToUtf8(v, &s); FAILED(hr)) return hr;
    // Must come before the write, since xmlNodeSetContent does not look for these strings.
    if (!ContentAllowed(n, s)) return E_INVALIDARG;
    // Attributes need their own path: xmlNodeSetContent would read entity references in an
    // attribute's text, while for the other types accepted above it stores the text as it is.
    if (n->type == XML_ATTRIBUTE_NODE)
      SetAttrValue(c->Holder(), reinterpret_cast<xmlAttrPtr>(n), s);
    else
      xmlNodeSetContent(n, X(s));
    return S_OK;
  });
}

HRESULT nodeType(NodeCore* c, DOMNodeType* out) {
  if (!out) return E_POINTER;
  *out = DomType(c->Node());
  return S_OK;
}

HRESULT parentNode(NodeCore* c, IXMLDOMNode** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    xmlNodePtr n = c->Node();
    // libxml2 links an attribute to its element through parent, but in the DOM an attribute has no
    // parent.
    if (n->type == XML_ATTRIBUTE_NODE) {
      *out = nullptr;
      return S_FALSE;
    }
    // A document and a detached node have a null parent, which Wrap turns into S_FALSE.
    return Wrap(c->Holder(), n->parent, out);
  });
}

HRESULT childNodes(NodeCore* c, IXMLDOMNodeList** out) {
  return Guard([&]() -> HRESULT { return NewChildList(c, out); });
}

// This and the three functions below leave the null check of out to Wrap, which also gives S_FALSE
// where there is no such node.
HRESULT firstChild(NodeCore* c, IXMLDOMNode** out) {
  return Guard([&]() { return Wrap(c->Holder(), FirstDomChild(c->Node()), out); });
}
HRESULT lastChild(NodeCore* c, IXMLDOMNode** out) {
  return Guard([&]() { return Wrap(c->Holder(), LastDomChild(c->Node()), out); });
}
HRESULT previousSibling(NodeCore* c, IXMLDOMNode** out) {
  return Guard([&]() { return Wrap(c->Holder(), PrevDomSibling(c->Node()), out); });
}
HRESULT nextSibling(NodeCore* c, IXMLDOMNode** out) {
  return Guard([&]() { return Wrap(c->Holder(), NextDomSibling(c->Node()), out); });
}

HRESULT attributes(NodeCore* c, IXMLDOMNamedNodeMap** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (c->Node()->type != XML_ELEMENT_NODE) return S_FALSE;
    return NewAttrMap(c, out);
  });
}

// The common path of insertBefore, appendChild and replaceChild. A null ref appends. The replacing
// node only loosens the check for a single document element; removing it is left to the caller.
// When out is given it receives the inserted node, which for a node of another document is the
// copy, not newChild.
HRESULT InsertNode(NodeCore* c, IXMLDOMNode* newChild, xmlNodePtr ref, xmlNodePtr replacing,
                   IXMLDOMNode** out) {
  if (out) *out = nullptr;
  DocHolder* h = c->Holder();
  xmlNodePtr parent = c->Node();
  NodeCore* nc = Arg(newChild);
  if (!nc) return E_INVALIDARG;
  xmlNodePtr n = nc->Node();
  if (n->type == XML_DOCUMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_DTD_NODE)
    return E_FAIL;
  if (ref && ref->parent != parent) return E_INVALIDARG;

  // Keeps the node inserted (and, for an import, its copy) referenced.
  IXMLDOMNode* result = nullptr;
  // A node of another document is copied, not moved, so the caller's newChild stays where it was.
  if (nc->Holder() != h) {
    HRESULT hr = Wrap(h, ImportCopy(h, n), &result);
    if (FAILED(hr)) return hr;
    n = CoreOf(result)->Node();
  } else {
    // The extra reference puts this path level with the import, where Wrap gave one: from here
    // result owns exactly one reference in both cases.
    result = newChild;
    result->AddRef();
  }

  HRESULT hr = S_OK;
  if (n->type == XML_DOCUMENT_FRAG_NODE) {
    // The children are listed first because taking one out changes its next pointer, which would
    // cut the walk short.
    std::vector<xmlNodePtr> kids;
    for (xmlNodePtr k = n->children; k; k = k->next) kids.push_back(k);
    // Every child is checked before any is moved, so a refused one leaves both the fragment and
    // the parent as they were.
    for (xmlNodePtr k : kids)
      if (hr = CheckChild(parent, k, ref, replacing); FAILED(hr)) break;
    if (SUCCEEDED(hr)) {
      for (xmlNodePtr k : kids) {
        // Each child goes before the same ref, which keeps their order: a and b inserted before r
        // give a, b, r. An empty fragment changes nothing and succeeds.
        h->Take(k);
        LinkChild(parent, k, ref);
      }
    }
  } else if ((hr = CheckChild(parent, n, ref, replacing)), SUCCEEDED(hr) && n != ref) {
    // Skipped when the node is its own reference: it is already in place, and taking it out would
    // leave ref outside the parent.
    h->Take(n);
    LinkChild(parent, n, ref);
  }
  // The reference passes to the caller. If it does not, because of a failure or a null out, it is
  // released below.
  if (SUCCEEDED(hr) && out) {
    *out = result;
    result = nullptr;
  }
  if (result) result->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT insertBefore(NodeCore* c, IXMLDOMNode* newChild, const VARIANT& ref, IXMLDOMNode** out) {
  return Guard([&]() -> HRESULT {
    if (out) *out = nullptr;
    NodeCore* r = nullptr;
    if (HRESULT hr = RefNode(ref, &r); FAILED(hr)) return hr;
    // Unlike the new child, the reference node is not imported; it has to be in this tree already.
    if (r && r->Holder() != c->Holder()) return E_INVALIDARG;
    return InsertNode(c, newChild, r ? r->Node() : nullptr, nullptr, out);
  });
}

HRESULT appendChild(NodeCore* c, IXMLDOMNode* newChild, IXMLDOMNode** out) {
  return Guard([&]() { return InsertNode(c, newChild, nullptr, nullptr, out); });
}

HRESULT replaceChild(NodeCore* c, IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                     IXMLDOMNode** out) {
  return Guard([&]() -> HRESULT {
    if (out) *out = nullptr;
    NodeCore* oc = Arg(oldChild);
    NodeCore* nc = Arg(newChild);
    // The old child must belong to this document, while the new one may come from another, as
    // InsertNode imports it.
    if (!oc || !nc || oc->Holder() != c->Holder()) return E_INVALIDARG;
    xmlNodePtr old = oc->Node();
    if (old->parent != c->Node() || old->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    if (old->type == XML_DTD_NODE) return E_FAIL;
    // Replacing a node with itself changes nothing but still succeeds and returns it.
    if (nc->Node() != old) {
      // The new node goes in before the old one comes out, so a refused insertion leaves the old
      // child in place, and its position serves as the reference.
      HRESULT hr = InsertNode(c, newChild, old, old, nullptr);
      if (FAILED(hr)) return hr;
      if (old->parent) c->Holder()->Detach(old);
    }
    // What comes back is the node replaced, not the one inserted.
    if (out) {
      *out = oldChild;
      oldChild->AddRef();
    }
    return S_OK;
  });
}

HRESULT removeChild(NodeCore* c, IXMLDOMNode* child, IXMLDOMNode** out) {
  return Guard([&]() -> HRESULT {
    if (out) *out = nullptr;
    NodeCore* cc = Arg(child);
    if (!cc || cc->Holder() != c->Holder()) return E_INVALIDARG;
    xmlNodePtr n = cc->Node();
    // The type test is needed besides the parent test, since an attribute's parent is also its
    // element and would match.
    if (n->parent != c->Node() || n->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    if (n->type == XML_DTD_NODE) return E_FAIL;
    c->Holder()->Detach(n);  // the caller's object keeps it
    if (out) {
      *out = child;
      child->AddRef();
    }
    return S_OK;
  });
}

HRESULT hasChildNodes(NodeCore* c, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = FirstDomChild(c->Node()) ? VARIANT_TRUE : VARIANT_FALSE;
  // The answer is given twice, in *out and as S_OK or S_FALSE, so a test with SUCCEEDED does not
  // show whether there are children.
  return *out ? S_OK : S_FALSE;
}

HRESULT ownerDocument(NodeCore* c, IXMLDOMDocument** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (c->Node()->type == XML_DOCUMENT_NODE) return S_FALSE;
  *out = c->Holder()->owner();
  (*out)->AddRef();
  return S_OK;
}

HRESULT cloneNode(NodeCore* c, VARIANT_BOOL deep, IXMLDOMNode** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    xmlNodePtr n = c->Node();
    DocHolder* h = c->Holder();
    if (n->type == XML_DTD_NODE) return E_FAIL;
    if (n->type == XML_DOCUMENT_NODE) {
      // A shallow clone of a document is a new document without children.
      xmlDocPtr copy = xmlCopyDoc(h->doc(), deep ? 1 : 0);
      if (!copy) return E_OUTOFMEMORY;
      DocObj* d = new DocObj();
      d->SetContent(copy);
      // Carried over so that queries on the clone are read in the same language as on the
      // original.
      d->SetSelectionLanguage(h->owner()->SelectionLanguage());
      *out = d->Primary();
      return S_OK;
    }
    // In libxml2, 1 copies the whole subtree and 2 an element's attributes and namespaces without
    // its children. A shallow clone therefore keeps its attributes, which 0 would lose.
    xmlNodePtr copy = xmlDocCopyNode(n, h->doc(), deep ? 1 : 2);
    if (!copy) return E_OUTOFMEMORY;
    // The copy is linked to no parent, so the holder has to know of it before it is wrapped.
    h->Adopt(copy);
    return Wrap(h, copy, out);
  });
}

HRESULT nodeTypeString(NodeCore* c, BSTR* out) {
  if (!out) return E_POINTER;
  // Indexed by the DOMNodeType number, so the order is fixed: 1 is "element", 7
  // "processinginstruction", 12 "notation". The index is not checked and must lie within 0 to 12.
  static const char* const names[] = {
      "",          "element", "attribute", "text",     "cdatasection", "entityreference", "entity",
      "processinginstruction", "comment", "document", "documenttype", "documentfragment",
      "notation"};
  return Guard([&]() { return Str(names[DomType(c->Node())], out); });
}

HRESULT getText(NodeCore* c, BSTR* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    xmlNodePtr n = c->Node();
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_DOCUMENT_NODE:
      case XML_DOCUMENT_FRAG_NODE: return Str(TextOf(n), out);
      case XML_ATTRIBUTE_NODE: return Str(AttrValue(reinterpret_cast<xmlAttrPtr>(n)), out);
      default: return Str(SV(n->content), out);
    }
  });
}

HRESULT putText(NodeCore* c, BSTR text) {
  return Guard([&]() -> HRESULT {
    std::string s;
    if (HRESULT hr = ContentToUtf8(BstrView(text), &s); FAILED(hr)) return hr;
    xmlNodePtr n = c->Node();
    DocHolder* h = c->Holder();
    switch (n->type) {
      // Replaces all content with at most one text node. A document is refused by the default
      // case, as text may not stand directly under it.
      case XML_ELEMENT_NODE:
      case XML_DOCUMENT_FRAG_NODE: {
        while (n->children) h->Detach(n->children);
        // Empty text adds no node, so the element ends up without children and hasChildNodes gives
        // S_FALSE.
        if (!s.empty()) {
          // xmlNewDocText takes the string literally: an ampersand in it stays a character and
          // starts no entity reference.
          xmlNodePtr t = xmlNewDocText(n->doc, X(s));
          if (!t) return E_OUTOFMEMORY;
          LinkChild(n, t, nullptr);
        }
        return S_OK;
      }
      case XML_ATTRIBUTE_NODE: SetAttrValue(h, reinterpret_cast<xmlAttrPtr>(n), s); return S_OK;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        // The same limits as in putNodeValue, so neither way of writing can put a forbidden string
        // into the node.
        if (!ContentAllowed(n, s)) return E_INVALIDARG;
        xmlNodeSetContent(n, X(s));
        return S_OK;
      default: return E_FAIL;
    }
  });
}

HRESULT xml(NodeCore* c, BSTR* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    return Str(Serialize(c->Node()), out);
  });
}

HRESULT selectNodes(NodeCore* c, BSTR query, IXMLDOMNodeList** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNodePtr> nodes;
    if (HRESULT hr = Select(c, BstrView(query), {}, &nodes); FAILED(hr)) return hr;
    return NewNodeList(c->Holder(), nodes, out);
  });
}

HRESULT selectSingleNode(NodeCore* c, BSTR query, IXMLDOMNode** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNodePtr> nodes;
    if (HRESULT hr = Select(c, BstrView(query), {}, &nodes); FAILED(hr)) return hr;
    // The whole query is run and its first node taken. No match is not an error: Wrap gets null
    // and gives S_FALSE.
    return Wrap(c->Holder(), nodes.empty() ? nullptr : nodes.front(), out);
  });
}

HRESULT namespaceURI(NodeCore* c, BSTR* out) {
  return Guard([&]() -> HRESULT {
    xmlNodePtr n = c->Node();
    // The type has to be tested before ns is read, because document and doctype structures share
    // only their leading fields with xmlNode. Other node types give an empty string.
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return Str(named && n->ns ? SV(n->ns->href) : std::string_view(), out);
  });
}

HRESULT prefix(NodeCore* c, BSTR* out) {
  return Guard([&]() -> HRESULT {
    xmlNodePtr n = c->Node();
    // Tested before ns is read, for the same reason as in namespaceURI.
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return Str(named && n->ns ? SV(n->ns->prefix) : std::string_view(), out);
  });
}

HRESULT baseName(NodeCore* c, BSTR* out) {
  return Guard([&]() -> HRESULT {
    xmlNodePtr n = c->Node();
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE:
      case XML_PI_NODE:
      // libxml2 keeps a bound prefix in ns and not in the name, so p:item gives "item".
      case XML_ENTITY_REF_NODE: return Str(SV(n->name), out);
      // Text, comments and documents have no base name and give an empty string, where nodeName
      // gives names such as "#text".
      default: return Str("", out);
    }
  });
}

}  // namespace ops
}  // namespace lr::xml::dom
