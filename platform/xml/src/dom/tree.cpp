// Strings, the document holder and the tree primitives.
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <vector>

#include "com/errorinfo.h"
#include "com/strconv.h"
#include "dom/internal.h"

namespace lr::xml::dom {

namespace {
// Nodes linked or unlinked and attribute values written, in every document
// (see lr::xml::TreeChanges).
unsigned long long treeChanges = 0;
// Nodes linked or unlinked only (see lr::xml::ChildChanges).
unsigned long long childChanges = 0;
}  // namespace


// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------
std::u16string_view BstrView(BSTR s) {
  // A null BSTR counts as the empty string. The length comes from the BSTR itself and not from a
  // terminator, so embedded NULs stay inside the view.
  if (!s) return {};
  return std::u16string_view(s, SysStringLen(s));
}

namespace {

// Whether the n units are ASCII without NUL; and their narrowing (loops
// the compiler can vectorise: the texts are ids and names of any length).
bool IsPlainAscii(const char16_t* p, size_t n) {
  unsigned other = 0;
  // Subtracting 1 in 16 bits folds both bounds into one comparison: U+0001 to U+007F become 0 to
  // 0x7E and pass, 0x80 becomes 0x7F and is flagged, and NUL wraps to 0xFFFF and is flagged too.
  // An early exit would keep the loop from being vectorised.
  for (size_t i = 0; i < n; ++i) other |= static_cast<unsigned>(static_cast<char16_t>(p[i] - 1) >= 0x7F);
  return other == 0;
}

// Expects text that IsPlainAscii accepted, because a larger unit would lose its high byte in the
// cast. __restrict promises the compiler that p and d do not overlap.
void Narrow(const char16_t* __restrict p, char* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<char>(p[i]);
}

}  // namespace

// Empty text succeeds with an empty result, and a refused text leaves *out empty.
HRESULT ToUtf8(std::u16string_view s, std::string* out) {
  // Names and ids are mostly ASCII: narrowed in one pass, which tells at
  // its end whether the text was ASCII without NUL.
  out->resize(s.size());
  char* d = out->data();
  const char16_t* p = s.data();
  const size_t n = s.size();
  if (IsPlainAscii(p, n)) {
    Narrow(p, d, n);
    return S_OK;
  }
  out->clear();
  // libxml2 takes zero-terminated strings, so text with a NUL inside would be cut short there
  // without notice; it is refused instead.
  if (s.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
  auto r = lr::Utf16ToUtf8(s);
  if (!r) return E_INVALIDARG;
  *out = std::move(*r);
  return S_OK;
}

namespace {

// Whether c may stand in the text of an XML 1.0 document (surrogates are
// checked in pairs by the conversion).
bool XmlChar(char16_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

HRESULT RefuseText(const std::u16string& description) {
  return lr::ReportError(u"XML DOM", description.c_str(), IID_IXMLDOMNode, E_INVALIDARG);
}

}  // namespace

HRESULT ContentToUtf8(std::u16string_view s, std::string* out) {
  const char16_t* p = s.data();
  const size_t n = s.size();
  // One pass the compiler can vectorise for the common text; a refusal
  // then looks for the character to name.
  unsigned bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = p[i];
    bad |= static_cast<unsigned>((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c >= 0xFFFE);
  }
  if (bad) {
    out->clear();
    for (char16_t c : s) {
      if (XmlChar(c)) continue;
      if (c == 0) return RefuseText(u"The text holds a NUL character, which an XML document cannot hold.");
      static constexpr char16_t kHex[] = u"0123456789ABCDEF";
      std::u16string code = u"U+";
      for (int shift = 12; shift >= 0; shift -= 4) code += kHex[(c >> shift) & 0xF];
      return RefuseText(u"The text holds the character " + code + u", which an XML document cannot hold.");
    }
  }
  HRESULT hr = ToUtf8(s, out);
  if (FAILED(hr)) return RefuseText(u"The text holds a lone surrogate, which is no character.");
  return hr;
}

HRESULT VariantContentToUtf8(const VARIANT& v, std::string* out) {
  if (v.vt == VT_BSTR) return ContentToUtf8(BstrView(v.bstrVal), out);
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantChangeType(&tmp, &v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  hr = ContentToUtf8(BstrView(tmp.bstrVal), out);
  VariantClear(&tmp);
  return hr;
}

// A BSTR is converted in place. Other types go through a temporary string that VariantChangeType
// makes, so a VT_I4 of 42 gives "42"; a type it cannot convert returns its HRESULT and leaves *out
// untouched.
HRESULT VariantToUtf8(const VARIANT& v, std::string* out) {
  if (v.vt == VT_BSTR) return BstrToUtf8(v.bstrVal, out);
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantChangeType(&tmp, &v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  hr = BstrToUtf8(tmp.bstrVal, out);
  // The temporary BSTR belongs to this function and is freed whether or not the conversion to
  // UTF-8 succeeded.
  VariantClear(&tmp);
  return hr;
}

HRESULT U16ToBstr(std::u16string_view s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT AppendUtf16(std::string_view s, std::u16string* out) {
  // Widened in one pass the compiler can vectorise; text with a byte above
  // ASCII is converted again as a whole.
  const size_t start = out->size();
  // Text already in *out is kept: the new units go after it, from start on.
  out->resize(start + s.size());
  char16_t* d = out->data() + start;
  unsigned char high = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The bits of the bytes are gathered here, so one test after the loop tells whether some byte
    // was 0x80 or more.
    high |= b;
    d[i] = b;
  }
  if (high < 0x80) return S_OK;
  auto text = lr::Utf8ToUtf16(s);
  // Bytes widened one by one are wrong for multi-byte sequences ("é" is the two bytes C3 A9 but
  // one UTF-16 unit), so they are cut off before the real conversion. This also gives the caller
  // back the old text when that conversion fails.
  out->resize(start);
  if (!text) return E_FAIL;  // libxml2 keeps valid UTF-8; this does not happen
  out->append(*text);
  return S_OK;
}

HRESULT Utf8ToBstr(std::string_view s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  if (ascii == s.size()) {  // ASCII: widened straight into the string
    *out = SysAllocStringLen(nullptr, static_cast<UINT>(s.size()));
    if (!*out) return E_OUTOFMEMORY;
    // SysAllocStringLen with a null source reserves the length and the terminator but leaves the
    // characters unset, so this loop has to fill the whole length.
    for (size_t i = 0; i < s.size(); ++i) (*out)[i] = static_cast<char16_t>(static_cast<unsigned char>(s[i]));
    return S_OK;
  }
  auto r = lr::Utf8ToUtf16(s);
  if (!r) return E_FAIL;  // libxml2 keeps valid UTF-8; this does not happen
  return U16ToBstr(*r, out);
}

// ---------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------
bool IsDomNode(xmlNodePtr n) {
  if (!n) return false;
  // Only the type field is read, which makes the test usable on the namespace records that an
  // XPath node set can hold. Those and DTD declarations fall to the default and stay hidden from
  // the DOM.
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DTD_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return true;
    default:
      return false;
  }
}

// Covers the same node types as IsDomNode, and the two lists must stay in step. Unlike IsDomNode
// it does not accept null.
DOMNodeType DomType(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    default: return NODE_INVALID;
  }
}

namespace {
xmlNodePtr ChildrenOf(xmlNodePtr n) {
  // The child pointer of an entity reference leads to the entity's declaration, which belongs to
  // the DTD, and the children of a DTD are declarations. Following either would leave the DOM
  // tree.
  if (!n || n->type == XML_DTD_NODE || n->type == XML_ENTITY_REF_NODE) return nullptr;
  return n->children;
}
}  // namespace

xmlNodePtr FirstDomChild(xmlNodePtr n) {
  xmlNodePtr c = ChildrenOf(n);
  while (c && !IsDomNode(c)) c = c->next;
  return c;
}

xmlNodePtr LastDomChild(xmlNodePtr n) {
  // n->last needs the same guard as n->children, since it too leads into the declaration for an
  // entity reference.
  if (!ChildrenOf(n)) return nullptr;
  xmlNodePtr c = n->last;
  while (c && !IsDomNode(c)) c = c->prev;
  return c;
}

xmlNodePtr NextDomSibling(xmlNodePtr n) {
  // libxml2 chains the attributes of an element through next and prev, but in the DOM an attribute
  // has no siblings.
  if (!n || n->type == XML_ATTRIBUTE_NODE) return nullptr;
  xmlNodePtr c = n->next;
  while (c && !IsDomNode(c)) c = c->next;
  return c;
}

xmlNodePtr PrevDomSibling(xmlNodePtr n) {
  if (!n || n->type == XML_ATTRIBUTE_NODE) return nullptr;
  xmlNodePtr c = n->prev;
  while (c && !IsDomNode(c)) c = c->prev;
  return c;
}

std::string QName(xmlNodePtr n) {
  std::string name(SV(n->name));
  // The ns field exists only in element and attribute structures among the node types used here;
  // documents and DTDs have another layout at that place, so the type is tested first.
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix)
    return std::string(SV(n->ns->prefix)) + ":" + name;
  return name;
}

xmlAttrPtr FindAttr(xmlNodePtr element, std::string_view qname) {
  if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
  // prefix:name compared in its parts, without making the text of each.
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    std::string_view name = SV(a->name);
    if (a->ns && a->ns->prefix) {
      std::string_view prefix = SV(a->ns->prefix);
      // The length is compared first, which keeps the index of the colon in range. For "xml:lang"
      // the sizes are 8 = 3 + 1 + 4, then the prefix, the colon and the local name are compared. A
      // prefixed attribute is not found by its local name alone.
      if (qname.size() == prefix.size() + 1 + name.size() && qname.substr(0, prefix.size()) == prefix &&
          qname[prefix.size()] == ':' && qname.substr(prefix.size() + 1) == name)
        return a;
    } else if (qname == name) {
      return a;
    }
  }
  return nullptr;
}

// Entity references are written back unexpanded: the children "a", a reference to x, and "b" give
// "a&x;b".
std::string AttrValue(xmlAttrPtr a) {
  std::string v;
  for (xmlNodePtr c = a->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      v += SV(c->content);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      v += "&";
      v += SV(c->name);
      v += ";";
    }
  }
  return v;
}

HRESULT AppendAttrText(xmlAttrPtr a, std::u16string* out) {
  // Most values are one text node: read in place.
  xmlNodePtr only = a->children;
  // A lone text node is converted without building a string first; an attribute without children,
  // or with several, goes through AttrValue.
  if (only && !only->next && only->type == XML_TEXT_NODE) return AppendUtf16(SV(only->content), out);
  return AppendUtf16(AttrValue(a), out);
}

void AppendAttrText(xmlAttrPtr a, std::string* out) {
  xmlNodePtr only = a->children;
  if (only && !only->next && only->type == XML_TEXT_NODE) {
    out->append(SV(only->content));
  } else {
    out->append(AttrValue(a));
  }
}

// The change is counted once here, since Detach leaves out nodes whose parent is an attribute.
// Running out of memory is reported by an exception and not by an HRESULT.
void SetAttrValue(DocHolder* h, xmlAttrPtr a, const std::string& value) {
  ++treeChanges;
  while (a->children) h->Detach(a->children);
  // An empty value is represented by an attribute without children, which AttrValue reads back as
  // "".
  if (value.empty()) return;
  xmlNodePtr t = xmlNewDocText(a->doc, X(value));
  if (!t) throw std::bad_alloc();
  t->parent = reinterpret_cast<xmlNodePtr>(a);
  a->children = a->last = t;
}

// An existing attribute keeps its node, and with it its place and the objects that refer to it;
// only its text is replaced. The name is checked only when a new attribute has to be made, as a
// name that was found is already in the tree.
HRESULT SetAttribute(DocHolder* h, xmlNodePtr element, const std::string& qname, const std::string& value) {
  xmlAttrPtr a = FindAttr(element, qname);
  if (!a) {
    if (!IsXmlName(qname)) return E_INVALIDARG;
    // The qualified name is stored whole, with no namespace attached, and FindAttr finds it again
    // by comparing the full text.
    a = xmlNewDocProp(element->doc, X(qname), nullptr);
    if (!a) return E_OUTOFMEMORY;
    LinkAttr(element, a, nullptr);
  }
  SetAttrValue(h, a, value);
  return S_OK;
}

void LinkChild(xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref) {
  // Also a link that no Take came before (the text of an element that had
  // no children).
  ++childChanges;
  n->parent = parent;
  if (ref) {
    n->next = ref;
    n->prev = ref->prev;
    if (ref->prev)
      ref->prev->next = n;
    else
      parent->children = n;
    ref->prev = n;
  } else {
    n->next = nullptr;
    n->prev = parent->last;
    if (parent->last)
      parent->last->next = n;
    else
      parent->children = n;
    parent->last = n;
  }
}

// With old given, a takes over its exact place and old is left without parent or siblings, for the
// caller to deal with. Otherwise a goes to the end of the list, which keeps the attributes in the
// order they were added.
void LinkAttr(xmlNodePtr element, xmlAttrPtr a, xmlAttrPtr old) {
  ++treeChanges;
  a->parent = element;
  if (old) {
    a->prev = old->prev;
    a->next = old->next;
    if (old->prev)
      old->prev->next = a;
    else
      element->properties = a;
    if (old->next) old->next->prev = a;
    old->prev = old->next = nullptr;
    old->parent = nullptr;
    return;
  }
  a->next = nullptr;
  a->prev = nullptr;
  if (!element->properties) {
    element->properties = a;
    return;
  }
  xmlAttrPtr last = element->properties;
  while (last->next) last = last->next;
  last->next = a;
  a->prev = last;
}

// Walks without recursion, so a very deep tree cannot exhaust the call stack while it is being
// measured. The children of n are at depth 1: with a limit of 2, n/a/b passes and n/a/b/c is too
// deep.
bool TooDeep(xmlNodePtr n) {
  int depth = 0;
  xmlNodePtr cur = n;
  while (cur) {
    if (cur != n && cur->type == XML_ELEMENT_NODE && depth > kMaxNestingDepth) return true;
    xmlNodePtr down = (cur == n || cur->type == XML_ELEMENT_NODE) ? cur->children : nullptr;
    if (down) {
      ++depth;
      cur = down;
      continue;
    }
    // Climbs until a node has a next sibling, undoing one level for each step; reaching n again
    // ends the walk.
    while (cur != n && !cur->next) {
      cur = cur->parent;
      --depth;
    }
    cur = cur == n ? nullptr : cur->next;
  }
  return false;
}

void FreeSubtree(xmlNodePtr n) {
  // Attributes have a structure of their own and must be released with xmlFreeProp.
  if (n->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  else
    xmlFreeNode(n);
}

std::string TextOf(xmlNodePtr n) {
  std::string out;
  std::vector<xmlNodePtr> stack;
  // Children are pushed last to first, so they are popped in document order: x, an element holding
  // y, then z give "xyz". Comments, processing instructions and entity references add nothing.
  for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  while (!stack.empty()) {
    xmlNodePtr c = stack.back();
    stack.pop_back();
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out += SV(c->content);
    } else if (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_FRAG_NODE) {
      for (xmlNodePtr k = c->last; k; k = k->prev) stack.push_back(k);
    }
  }
  return out;
}

bool IsXmlName(const std::string& name) {
  // xmlValidateName returns 0 for a valid name, and its second argument of 0 refuses surrounding
  // spaces.
  return !name.empty() && xmlValidateName(X(name), 0) == 0;
}

xmlNodePtr DeclarationOf(xmlDocPtr doc) {
  xmlNodePtr first = doc ? doc->children : nullptr;
  // The XML declaration is represented as a processing instruction named "xml", and counts only as
  // the very first child of the document.
  if (first && first->type == XML_PI_NODE && SV(first->name) == "xml") return first;
  return nullptr;
}

namespace {

xmlNodePtr TopOf(xmlNodePtr n) {
  while (n->parent) n = n->parent;
  return n;
}

// Whether an object refers to a node of the subtree.
bool Referenced(xmlNodePtr top) {
  // Attributes and their text are searched as well as child nodes, since an object may refer to
  // any of them. The explicit stack keeps deep trees off the call stack.
  std::vector<xmlNodePtr> stack{top};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    // _private is non-null while an object stands for the node; ObjectGone clears it.
    if (n->_private) return true;
    if (n->type == XML_ELEMENT_NODE)
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        stack.push_back(reinterpret_cast<xmlNodePtr>(a));
    if (n->type != XML_ENTITY_REF_NODE && n->type != XML_DTD_NODE)
      for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
  }
  return false;
}

// A subtree about to move keeps no number of its old place: libxml2 compares
// by them only when both nodes have one, and falls back to walking the tree
// otherwise.
void ForgetOrder(xmlNodePtr top) {
  std::vector<xmlNodePtr> stack{top};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    // Elements have no text of their own, so libxml2 keeps the number given by
    // xmlXPathOrderDocElems in their content field.
    if (n->type == XML_ELEMENT_NODE) n->content = nullptr;
    if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE)
      for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
  }
}

// A subtree taken out of its place must not point at namespace declarations
// of its former ancestors, which may be freed before it.
void KeepNamespaces(xmlNodePtr n) {
  if (n->type == XML_ELEMENT_NODE) xmlDOMWrapReconcileNamespaces(nullptr, n, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Document holder
// ---------------------------------------------------------------------------
DocHolder::DocHolder(xmlDocPtr doc, DocObj* owner) : doc_(doc), owner_(owner) {}

DocHolder::~DocHolder() {
  // The document's nodes go: nothing remembered about them may stand.
  ++treeChanges;
  ++childChanges;
  if (xpath_) xmlXPathFreeContext(xpath_);
  for (xmlNodePtr n : orphans_) FreeSubtree(n);
  xmlFreeDoc(doc_);
}

void DocHolder::Take(xmlNodePtr n) {
  ++treeChanges;
  if (n->type != XML_ATTRIBUTE_NODE) ++childChanges;
  if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE) {
    ForgetOrder(n);
    ordered_ = false;
  }
  if (!n->parent) {
    orphans_.erase(n);
    return;
  }
  xmlNodePtr top = TopOf(n);
  xmlUnlinkNode(n);
  KeepNamespaces(n);
  if (top != docNode()) Collect(top);
}

void DocHolder::Detach(xmlNodePtr n) {
  if (n->parent) {
    if (n->parent->type != XML_ATTRIBUTE_NODE) {
      ++treeChanges;
      if (n->type != XML_ATTRIBUTE_NODE) ++childChanges;
    }
    xmlNodePtr top = TopOf(n);
    xmlUnlinkNode(n);
    KeepNamespaces(n);
    orphans_.insert(n);
    if (top != docNode()) Collect(top);
  } else {
    orphans_.insert(n);
  }
  Collect(n);
}

// Called when the object for n goes away. The mark must be cleared first, or Referenced would
// still find it and the subtree would stay.
void DocHolder::ObjectGone(xmlNodePtr n) {
  n->_private = nullptr;
  // Only a detached subtree may have to go with its last object.
  if (orphans_.empty()) return;
  xmlNodePtr top = TopOf(n);
  if (top != docNode()) Collect(top);
}

xmlXPathContextPtr DocHolder::XPathContext() {
  // Created at the first selection and then shared by later ones on this document; a failed
  // creation returns null and is tried again at the next call.
  if (!xpath_) xpath_ = xmlXPathNewContext(doc_);
  return xpath_;
}

void DocHolder::ContentReplaced() {
  ++treeChanges;
  ++childChanges;
}

void DocHolder::OrderElements() {
  // Numbering visits the whole document, so it is repeated only after Take has moved an element or
  // a fragment. Removing nodes leaves the relative order of the rest intact.
  if (ordered_) return;
  xmlXPathOrderDocElems(doc_);
  ordered_ = true;
}

// Does nothing unless top is the root of an orphan without references. The entry is erased before
// the free, so the set holds no dangling pointer.
void DocHolder::Collect(xmlNodePtr top) {
  auto it = orphans_.find(top);
  if (it == orphans_.end() || Referenced(top)) return;
  orphans_.erase(it);
  FreeSubtree(top);
}

}  // namespace lr::xml::dom

namespace lr::xml {
unsigned long long TreeChanges() { return dom::treeChanges; }
unsigned long long ChildChanges() { return dom::childChanges; }
}  // namespace lr::xml
