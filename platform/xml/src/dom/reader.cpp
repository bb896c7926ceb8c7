// Views of elements: reads straight from the libxml2 tree.
#include "xml/reader.h"

#include <cstdint>

#include "dom/internal.h"

namespace lr::xml {

namespace {

using dom::SV;

// A zero character counts as not ASCII, which sends such a name to ToUtf8 and keeps it away from
// SameAscii, where a zero would match the terminator and let the loop read past it.
bool Ascii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80 || c == 0) return false;
  return true;
}

// Whether the zero-terminated bytes spell the ASCII text s exactly (no
// length taken first: a mismatch usually shows in the first byte).
bool SameAscii(const xmlChar* bytes, std::u16string_view s) {
  // Relies on s holding no zero character: the terminator of shorter bytes then differs from s[i]
  // and ends the loop before anything beyond it is read.
  for (size_t i = 0; i < s.size(); ++i)
    if (bytes[i] != s[i]) return false;  // also at the terminating zero
  return bytes[s.size()] == 0;
}

// Whether the node (an element or an attribute) has the qualified name q,
// given as UTF-16 (ascii: q is plain ASCII) and, when it is not, as UTF-8.
bool NameIs(xmlNodePtr n, std::u16string_view q, bool ascii, const std::string& q8) {
  // A namespace without a prefix (a default one) counts as unprefixed, so such a node is compared
  // by its local name alone.
  const bool prefixed = n->ns && n->ns->prefix;
  if (!ascii) return prefixed ? dom::QName(n) == q8 : SV(n->name) == q8;
  if (!prefixed) return SameAscii(n->name, q);
  std::string_view prefix = SV(n->ns->prefix);
  // For prefix "ab" and q "ab:item", q[2] must be the colon; the size test comes first so that
  // this index stays inside q. The two halves are then compared in place, without building the
  // joined name.
  if (q.size() <= prefix.size() || q[prefix.size()] != u':') return false;
  return SameAscii(n->ns->prefix, q.substr(0, prefix.size())) && SameAscii(n->name, q.substr(prefix.size() + 1));
}

// A name to compare: ASCII names as they are, others in UTF-8 (E_INVALIDARG
// for a NUL or a lone surrogate).
struct Name {
  // A view, not a copy: the caller's characters must outlive this object. For ASCII names utf8
  // stays empty and nothing is allocated.
  std::u16string_view text;
  bool ascii = true;
  std::string utf8;
  HRESULT Prepare(std::u16string_view name) {
    text = name;
    ascii = Ascii(name);
    return ascii ? S_OK : dom::ToUtf8(name, &utf8);
  }
};

// Appends the UTF-8 text to out as it is, or as UTF-16.
HRESULT Append(std::string_view bytes, std::u16string* out) { return dom::AppendUtf16(bytes, out); }
HRESULT Append(std::string_view bytes, std::string* out) {
  out->append(bytes);
  return S_OK;
}
HRESULT AppendAttr(xmlAttrPtr a, std::u16string* out) { return dom::AppendAttrText(a, out); }
HRESULT AppendAttr(xmlAttrPtr a, std::string* out) {
  dom::AppendAttrText(a, out);
  return S_OK;
}

// The search begins at n itself, so callers pass the first candidate: children in FirstChild, next
// in NextSibling. An empty name accepts any element; text, comments and other nodes are passed
// over.
xmlNodePtr NextElement(xmlNodePtr n, const Name& name) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (name.text.empty() || NameIs(n, name.text, name.ascii, name.utf8)) return n;
  }
  return nullptr;
}

}  // namespace

// The view takes the current value of TreeChanges() as its stamp, and later reads compare against
// it. A node that is not an element gives E_FAIL, and out is then left as an empty view.
HRESULT ElementView::Of(IXMLDOMNode* element, ElementView* out) {
  if (!out) return E_POINTER;
  *out = ElementView();
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(element);
    if (!c) return E_INVALIDARG;
    if (c->Node()->type != XML_ELEMENT_NODE) return E_FAIL;
    *out = ElementView(c->Node(), c->Holder(), TreeChanges());
    return S_OK;
  });
}

// TreeChanges() takes no document, so a change that moves the count makes earlier views stale
// whichever tree it happened in. The methods that follow node_ test this first, since the node may
// be gone.
bool ElementView::Current() const { return node_ && stamp_ == TreeChanges(); }

// Guesses that elements lie evenly spaced in memory. With this node at 0x1000, next at 0x1100 and
// ahead 4, the span is 256 and the lines at 0x1400, 0x1440, 0x1480 and 0x14C0 are requested. Nodes
// are not dereferenced and a prefetch of an unmapped address does not fault, so a wrong guess
// costs only time.
void ElementView::Prefetch(const ElementView& next, unsigned ahead) const {
  constexpr std::uintptr_t kLine = 64, kMost = 16 * 1024;
  const auto from = reinterpret_cast<std::uintptr_t>(node_), to = reinterpret_cast<std::uintptr_t>(next.node_);
  // Gives up when next lies at or before this node or more than 16 KiB after it; the bounds also
  // limit one call to 256 lines.
  if (!from || to <= from || to - from > kMost || ahead > 64) return;
  const std::uintptr_t span = to - from, start = from + ahead * span;
  // The sum wrapped round the end of the address space.
  if (start < from) return;
  for (std::uintptr_t a = start; a < start + span; a += kLine) __builtin_prefetch(reinterpret_cast<const void*>(a));
}

ElementView ElementView::FirstChild(std::u16string_view name) const {
  if (!Current()) return {};
  Name n;
  if (FAILED(n.Prepare(name))) return {};
  xmlNodePtr found = NextElement(static_cast<xmlNodePtr>(node_)->children, n);
  // Passing on stamp_ is right because Current() has just found it equal to the present count.
  return found ? ElementView(found, holder_, stamp_) : ElementView();
}

ElementView ElementView::NextSibling(std::u16string_view name) const {
  if (!Current()) return {};
  Name n;
  if (FAILED(n.Prepare(name))) return {};
  xmlNodePtr found = NextElement(static_cast<xmlNodePtr>(node_)->next, n);
  return found ? ElementView(found, holder_, stamp_) : ElementView();
}

namespace {

xmlAttrPtr FindAttribute(xmlNodePtr element, const Name& name) {
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (NameIs(reinterpret_cast<xmlNodePtr>(a), name.text, name.ascii, name.utf8)) return a;
  return nullptr;
}

// One body for both encodings: the type of out selects the AppendAttr overload. A missing
// attribute gives S_FALSE, which is a success code, so callers must compare with S_OK to tell it
// from an attribute that is present but empty.
template <class String>
HRESULT ReadAttribute(xmlNodePtr element, std::u16string_view name, String* out) {
  return dom::Guard([&]() -> HRESULT {
    Name n;
    if (HRESULT hr = n.Prepare(name); FAILED(hr)) return hr;
    xmlAttrPtr a = FindAttribute(element, n);
    return a ? AppendAttr(a, out) : S_FALSE;
  });
}

template <class String>
HRESULT ReadText(xmlNodePtr n, String* out) {
  return dom::Guard([&]() -> HRESULT {
    // The usual case, a single text or CDATA child, is read in place; other content goes through
    // TextOf, which gathers it into a string first.
    xmlNodePtr only = n->children;
    if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
      return Append(SV(only->content), out);
    return Append(dom::TextOf(n), out);
  });
}

}  // namespace

HRESULT ElementView::Attribute(std::u16string_view name, std::u16string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  if (!Current()) return E_FAIL;
  return ReadAttribute(static_cast<xmlNodePtr>(node_), name, out);
}

HRESULT ElementView::AttributeUtf8(std::u16string_view name, std::string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  if (!Current()) return E_FAIL;
  return ReadAttribute(static_cast<xmlNodePtr>(node_), name, out);
}

// A missing attribute is not equal to any value, not even an empty one, and a stale view or a name
// that cannot be converted also gives false.
bool ElementView::AttributeIs(std::u16string_view name, std::u16string_view value) const {
  if (!Current()) return false;
  Name n;
  if (FAILED(n.Prepare(name))) return false;
  xmlAttrPtr a = FindAttribute(static_cast<xmlNodePtr>(node_), n);
  if (!a) return false;
  xmlNodePtr only = a->children;
  // Compares without a copy when the value is one text node. An attribute with no child nodes, or
  // with entity references among them, takes the longer way through AttrValue below.
  if (only && !only->next && only->type == XML_TEXT_NODE && Ascii(value)) return SameAscii(only->content, value);
  std::string expected;
  if (FAILED(dom::ToUtf8(value, &expected))) return false;
  try {
    return dom::AttrValue(a) == expected;
  } catch (...) {
    return false;
  }
}

HRESULT ElementView::Text(std::u16string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  if (!Current()) return E_FAIL;
  return ReadText(static_cast<xmlNodePtr>(node_), out);
}

HRESULT ElementView::TextUtf8(std::string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  if (!Current()) return E_FAIL;
  return ReadText(static_cast<xmlNodePtr>(node_), out);
}

// Looks at direct text children alone: for <a><b>x</b>y</a> it gives "y", and a CDATA section is
// passed over. S_FALSE with an empty out means there was none.
HRESULT ElementView::FirstText(std::u16string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  if (!Current()) return E_FAIL;
  return dom::Guard([&]() -> HRESULT {
    for (xmlNodePtr k = static_cast<xmlNodePtr>(node_)->children; k; k = k->next)
      if (k->type == XML_TEXT_NODE) return Append(SV(k->content), out);
    return S_FALSE;
  });
}

HRESULT ElementView::Element(IXMLDOMElement** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Current()) return E_FAIL;
  return dom::Guard([&]() -> HRESULT {
    return dom::WrapAs(static_cast<dom::DocHolder*>(holder_), static_cast<xmlNodePtr>(node_), out);
  });
}

}  // namespace lr::xml
