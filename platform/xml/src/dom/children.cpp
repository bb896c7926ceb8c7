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

// The first match among node's children (children) or among the siblings
// after it.
HRESULT Find(IXMLDOMNode* node, bool children, std::u16string_view name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(node);
    if (!c) return E_INVALIDARG;
    xmlNodePtr n = c->Node();
    xmlNodePtr from = nullptr;
    if (children) {
      if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_DOCUMENT_FRAG_NODE)
        return S_FALSE;
      from = n->children;
    } else {
      if (n->type == XML_ATTRIBUTE_NODE || !n->parent) return S_FALSE;
      from = n->next;
    }
    std::string name8;
    if (HRESULT hr = dom::ToUtf8(name, &name8); FAILED(hr)) return hr;
    for (; from; from = from->next)
      if (Matches(from, name8)) return dom::WrapAs(c->Holder(), from, out);
    return S_FALSE;
  });
}

}  // namespace

HRESULT FirstChildNamed(IXMLDOMNode* parent, std::u16string_view name, IXMLDOMElement** out) {
  return Find(parent, true, name, out);
}

HRESULT NextSiblingNamed(IXMLDOMNode* node, std::u16string_view name, IXMLDOMElement** out) {
  return Find(node, false, name, out);
}

}  // namespace lr::xml
