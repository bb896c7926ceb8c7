// Walking every element of a subtree in one pass, reading and writing
// attributes on the way, without a node object for each element.
//
// Whole-document passes (assigning or removing object ids, indexing the
// elements, checking the rules of a document) visit every element once:
//     lr::xml::ForEachElement(root, [&](lr::xml::WalkedElement& e) -> HRESULT {
//       if (e.Name() == u"table") ...
//       return e.SetAttribute(u"oid", oid);
//     });
// Elements come in document order, each before its children. The visit may
// read and write attributes of the element it is given, and make its node
// object; it must not add, move or remove nodes of the tree being walked
// (what it finds out is best acted on after the walk).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "xml/dom.h"

namespace lr::xml {

class WalkedElement {
 public:
  // 0 for the top of the walk, 1 for its children, and so on.
  size_t Depth() const { return depth_; }
  // 1 + the number of element siblings (of any name) before this element.
  LONG Position() const;
  // The element's name as nodeName gives it (prefix:local).
  std::u16string_view Name() const { return name_; }
  // Whether the element is in no namespace, as a name test without a
  // prefix in an XPath expression requires.
  bool InNoNamespace() const;
  // The attribute's text (S_OK), or S_FALSE and an empty text when the
  // element has none; name is a qualified name, compared as getAttribute
  // compares it.
  HRESULT Attribute(std::u16string_view name, std::u16string* out) const;
  // As IXMLDOMElement::setAttribute with a text value, and removeAttribute
  // (S_FALSE when there was none).
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value);
  HRESULT RemoveAttribute(std::u16string_view name);
  // The element's node object.
  HRESULT Element(IXMLDOMElement** out) const;
  // The walk does not go below this element.
  void SkipChildren() { skip_ = true; }

 private:
  friend class Walker;
  WalkedElement() = default;

  void* node_ = nullptr;    // the libxml2 element
  void* holder_ = nullptr;  // its document holder
  size_t depth_ = 0;
  LONG position_ = 0;  // 0 when not counted yet (the top)
  bool skip_ = false;
  std::u16string_view name_;
  mutable std::string name8_, value8_;  // UTF-8 of the names and values asked for
};

using ElementVisitFn = HRESULT (*)(void* context, WalkedElement& element);

// Calls fn(context, element) for top when it is an element (at depth 0) and
// for every element below it, in document order; for a document or a
// fragment, from its element children (at depth 1). The first failing
// visit ends the walk with its HRESULT. E_POINTER for a null top,
// E_INVALIDARG for a node of another implementation.
HRESULT ForEachElementWith(IXMLDOMNode* top, ElementVisitFn fn, void* context);

template <class Visit>
HRESULT ForEachElement(IXMLDOMNode* top, Visit&& visit) {
  using V = std::remove_reference_t<Visit>;
  return ForEachElementWith(
      top, [](void* context, WalkedElement& element) -> HRESULT { return (*static_cast<V*>(context))(element); },
      const_cast<std::remove_const_t<V>*>(&visit));
}

// S_OK when an element below top stands deeper than kMaxNestingDepth,
// counted from top (a document's element at 1): a document that a save
// refuses (XML_E_TOODEEP); S_FALSE when every element fits. E_POINTER for
// a null top, E_INVALIDARG for a node of another implementation.
HRESULT NestedTooDeep(IXMLDOMNode* top);

}  // namespace lr::xml
