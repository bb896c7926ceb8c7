// Reading many elements of a document without a node object for each.
//
// A view names one element of a document of this DOM service as the tree
// is now. Walks that read thousands of elements (the text of a large
// condition tree, the tables a query uses) go through views: no object, no
// reference count and no BSTR per node, and attribute names compared in
// place. A view holds nothing: the caller keeps an object of the tree (the
// element it started from) for as long as it reads. Once any tree changes
// (lr::xml::TreeChanges) a view is stale: it answers E_FAIL and null views,
// and never reaches a node that may have gone.
#pragma once

#include <string>
#include <string_view>

#include "xml/dom.h"

namespace lr::xml {

class ElementView {
 public:
  ElementView() = default;

  // The view of an element of this DOM service: E_INVALIDARG for a node of
  // another implementation, E_FAIL for a node that is no element.
  static HRESULT Of(IXMLDOMNode* element, ElementView* out);

  explicit operator bool() const { return node_ != nullptr; }
  // Whether the tree is as it was when the view was taken.
  bool Current() const;

  // A hint for walks of long lists of siblings that each hold a subtree:
  // the nodes of this element's subtree will be read soon. A parse lays
  // out a subtree's nodes one after the other up to the next sibling
  // (`next`); that memory is asked for ahead (at most a few pages, and
  // nothing when the nodes lie otherwise). With `ahead`, the memory of the
  // subtree that many siblings after `next` is asked for instead, taking
  // the siblings to be laid out alike: for a first pass over a list,
  // before the next siblings are known. Reads nothing, changes nothing.
  void Prefetch(const ElementView& next, unsigned ahead = 0) const;

  // The first child element with the qualified name `name` (any element
  // when name is empty), and the next sibling element after this one with
  // that name; a null view when there is none or the view is stale.
  ElementView FirstChild(std::u16string_view name = {}) const;
  ElementView NextSibling(std::u16string_view name = {}) const;

  // The attribute's text (S_OK), or S_FALSE and an empty text when the
  // element has none.
  HRESULT Attribute(std::u16string_view name, std::u16string* out) const;
  // Whether the element has the attribute `name` with exactly the text
  // `value` (false for a stale view).
  bool AttributeIs(std::u16string_view name, std::u16string_view value) const;
  // The text below the element, as IXMLDOMNode::text.
  HRESULT Text(std::u16string* out) const;
  // Attribute and Text in UTF-8, as the document holds them: for texts used
  // as keys, read without a conversion.
  HRESULT AttributeUtf8(std::u16string_view name, std::string* out) const;
  HRESULT TextUtf8(std::string* out) const;
  // The value of the element's first text child (S_OK), or S_FALSE and an
  // empty text when it has no text child.
  HRESULT FirstText(std::u16string* out) const;
  // The element's object.
  HRESULT Element(IXMLDOMElement** out) const;

 private:
  ElementView(void* node, void* holder, unsigned long long stamp) : node_(node), holder_(holder), stamp_(stamp) {}

  void* node_ = nullptr;    // the libxml2 element
  void* holder_ = nullptr;  // its document holder
  unsigned long long stamp_ = 0;
};

}  // namespace lr::xml
