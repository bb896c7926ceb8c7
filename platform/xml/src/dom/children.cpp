// Element children of one name, read straight from the libxml2 tree.
#include "xml/children.h"

#include <string>

#include "dom/internal.h"

namespace lr::xml {

namespace {

// Whether the element n is in no namespace and has the qualified name
// name (name8: the same in UTF-8).
bool Matches(xmlNodePtr n, const std::string& name8) {
  if (n->type != XML_ELEMENT_NODE) return false;
  if (n->ns && n->ns->href && n->ns->href[0] != 0) return false;
  if (n->ns && n->ns->prefix) return dom::QName(n) == name8;
  return dom::SV(n->name) == name8;
}

// The first node to look at: node's first child (children) or the
// sibling after it; null when there is none to look at.
xmlNodePtr Start(xmlNodePtr n, bool children) {
  if (children)
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE
               ? n->children
               : nullptr;
  return n->type == XML_ATTRIBUTE_NODE || !n->parent ? nullptr : n->next;
}

// Calls visit(holder, n) for the matches among node's children (children)
// or among the siblings after it, in order, until it answers anything but
// S_FALSE; that answer, or S_FALSE after the last match.
template <class F>
HRESULT EachMatch(IXMLDOMNode* node, bool children, std::u16string_view name, F&& visit) {
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(node);
    if (!c) return E_INVALIDARG;
    std::string name8;
    if (HRESULT hr = dom::ToUtf8(name, &name8); FAILED(hr)) return hr;
    for (xmlNodePtr n = Start(c->Node(), children); n; n = n->next) {
      if (!Matches(n, name8)) continue;
      if (HRESULT hr = visit(c->Holder(), n); hr != S_FALSE) return hr;
    }
    return S_FALSE;
  });
}

HRESULT Find(IXMLDOMNode* node, bool children, std::u16string_view name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return EachMatch(node, children, name, [&](dom::DocHolder* h, xmlNodePtr n) { return dom::WrapAs(h, n, out); });
}

}  // namespace

HRESULT FirstChildNamed(IXMLDOMNode* parent, std::u16string_view name, IXMLDOMElement** out) {
  return Find(parent, true, name, out);
}

HRESULT NextSiblingNamed(IXMLDOMNode* node, std::u16string_view name, IXMLDOMElement** out) {
  return Find(node, false, name, out);
}

HRESULT CountChildrenNamed(IXMLDOMNode* parent, std::u16string_view name, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  HRESULT hr = EachMatch(parent, true, name, [&](dom::DocHolder*, xmlNodePtr) {
    ++*count;
    return S_FALSE;
  });
  return hr == S_FALSE ? S_OK : hr;
}

}  // namespace lr::xml
