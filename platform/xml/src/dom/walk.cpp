// One pass over the elements of a subtree, straight over the libxml2 tree.
#include "xml/walk.h"

#include <cstdint>
#include <vector>

#include "dom/internal.h"

namespace lr::xml {

namespace {

using dom::SV;

// Walks the elements below a node in document order, without recursion, and hands them one by one
// to a callback. ForEachElementWith makes a Walker for the call; Below chooses the next node, and
// Visit refills the single WalkedElement that the whole walk shares before it calls the callback.
// The callback reads or changes the current element through that object, whose methods work on the
// libxml2 node directly, and an IXMLDOMElement is only asked for in Element.
xmlNodePtr NodeOf(const void* p) { return static_cast<xmlNodePtr>(const_cast<void*>(p)); }

}  // namespace

class Walker {
 public:
  Walker(dom::DocHolder* holder, ElementVisitFn fn, void* context) : fn_(fn), context_(context) {
    element_.holder_ = holder;
  }

  // Visits n (an element) at depth; S_FALSE: do not go below it.
  HRESULT Visit(xmlNodePtr n, size_t depth, LONG position) {
    // This overwrites what the previous visit left, so a callback must copy whatever it wants to
    // keep after it returns.
    element_.node_ = n;
    element_.depth_ = depth;
    element_.position_ = position;
    element_.skip_ = false;
    if (HRESULT hr = NameOf(n, &element_.name_); FAILED(hr)) return hr;
    HRESULT hr = fn_(context_, element_);
    if (FAILED(hr)) return hr;
    // Only skip_ prunes: an S_FALSE returned by the callback itself counts as success and the walk
    // still goes below.
    return element_.skip_ ? S_FALSE : S_OK;
  }

  // Every element below parent, parent's children at depth.
  HRESULT Below(xmlNodePtr top, size_t depth) {
    if (top->type == XML_ENTITY_REF_NODE || top->type == XML_DTD_NODE) return S_OK;
    xmlNodePtr parent = top;
    xmlNodePtr n = top->children;
    // Element children counted so far at each depth below top.
    counts_.assign(1, 0);
    // For <r><a/><b><c/></b></r> walked from r at depth 1, a gets depth 1 and position 1, b gets 1
    // and 2, c gets 2 and 1. counts_ grows and shrinks together with depth.
    while (true) {
      while (n) {
        if (n->type == XML_ELEMENT_NODE) {
          HRESULT hr = Visit(n, depth, ++counts_.back());
          if (FAILED(hr)) return hr;
          // Children and next sibling are read after the callback, so it must leave n linked where
          // it was.
          if (hr == S_OK && n->children) {
            parent = n;
            n = n->children;
            ++depth;
            counts_.push_back(0);
            continue;
          }
        }
        n = n->next;
      }
      if (parent == top) return S_OK;
      n = parent->next;
      parent = parent->parent;
      --depth;
      counts_.pop_back();
    }
  }

 private:
  // The element's qualified name, as UTF-16. The names of a parsed
  // document are shared by their elements (libxml2 keeps them in its
  // dictionary), so the few names of a document are converted once each.
  HRESULT NameOf(xmlNodePtr n, std::u16string_view* out) {
    const xmlChar* prefix = n->ns ? n->ns->prefix : nullptr;
    // Each slot holds one name: two names that land on the same slot replace each other and are
    // converted again.
    Name& slot = names_[(reinterpret_cast<std::uintptr_t>(n->name) >> 3) % kNames];
    if (slot.name != n->name || slot.prefix != prefix) {
      // Cleared first and set again last, so a failed conversion leaves no partial text that a
      // later lookup could match.
      slot.name = nullptr;
      slot.text.clear();
      if (prefix) {
        if (HRESULT hr = dom::AppendUtf16(SV(prefix), &slot.text); FAILED(hr)) return hr;
        slot.text += u':';
      }
      if (HRESULT hr = dom::AppendUtf16(SV(n->name), &slot.text); FAILED(hr)) return hr;
      slot.name = n->name;
      slot.prefix = prefix;
    }
    *out = slot.text;
    return S_OK;
  }

  struct Name {
    const xmlChar* name = nullptr;
    const xmlChar* prefix = nullptr;
    std::u16string text;
  };
  static constexpr size_t kNames = 31;
  Name names_[kNames];
  ElementVisitFn fn_;
  void* context_;
  WalkedElement element_;
  std::vector<LONG> counts_;
};

LONG WalkedElement::Position() const {
  // Zero means not yet counted, as for the top element; the result is then kept for later calls.
  if (position_ > 0) return position_;
  LONG n = 1;
  for (xmlNodePtr p = NodeOf(node_)->prev; p; p = p->prev)
    if (p->type == XML_ELEMENT_NODE) ++n;
  const_cast<WalkedElement*>(this)->position_ = n;
  return n;
}

bool WalkedElement::InNoNamespace() const { return NodeOf(node_)->ns == nullptr; }

HRESULT WalkedElement::Attribute(std::u16string_view name, std::u16string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  return dom::Guard([&]() -> HRESULT {
    if (HRESULT hr = dom::ToUtf8(name, &name8_); FAILED(hr)) return hr;
    xmlAttrPtr a = dom::FindAttr(NodeOf(node_), name8_);
    // S_FALSE tells a missing attribute from an empty one, which gives S_OK.
    if (!a) return S_FALSE;
    HRESULT hr = dom::AppendAttrText(a, out);
    if (FAILED(hr)) out->clear();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT WalkedElement::SetAttribute(std::u16string_view name, std::u16string_view value) {
  return dom::Guard([&]() -> HRESULT {
    if (HRESULT hr = dom::ToUtf8(name, &name8_); FAILED(hr)) return hr;
    // Both texts are converted before the tree is touched, so a refused value leaves the attribute
    // as it was.
    if (HRESULT hr = dom::ContentToUtf8(value, &value8_); FAILED(hr)) return hr;
    return dom::SetAttribute(static_cast<dom::DocHolder*>(holder_), NodeOf(node_), name8_, value8_);
  });
}

HRESULT WalkedElement::RemoveAttribute(std::u16string_view name) {
  return dom::Guard([&]() -> HRESULT {
    if (HRESULT hr = dom::ToUtf8(name, &name8_); FAILED(hr)) return hr;
    xmlAttrPtr a = dom::FindAttr(NodeOf(node_), name8_);
    if (!a) return S_FALSE;
    // Detach frees the attribute unless an object still refers to it.
    static_cast<dom::DocHolder*>(holder_)->Detach(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  });
}

HRESULT WalkedElement::Element(IXMLDOMElement** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  return dom::Guard(
      [&]() -> HRESULT { return dom::WrapAs(static_cast<dom::DocHolder*>(holder_), NodeOf(node_), out); });
}

HRESULT ForEachElementWith(IXMLDOMNode* top, ElementVisitFn fn, void* context) {
  if (!top || !fn) return E_POINTER;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(top);
    if (!c) return E_INVALIDARG;
    xmlNodePtr n = c->Node();
    Walker walker(c->Holder(), fn, context);
    // A top that is no element is not visited itself; its element children start at depth 1.
    if (n->type != XML_ELEMENT_NODE) {
      HRESULT hr = walker.Below(n, 1);
      return FAILED(hr) ? hr : S_OK;
    }
    HRESULT hr = walker.Visit(n, 0, 0);
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    hr = walker.Below(n, 1);
    return FAILED(hr) ? hr : S_OK;
  });
}

}  // namespace lr::xml

namespace lr::xml {

// The answer is S_OK for too deep and S_FALSE for not, so a SUCCEEDED test cannot tell them apart.
HRESULT NestedTooDeep(IXMLDOMNode* top) {
  if (!top) return E_POINTER;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(top);
    if (!c) return E_INVALIDARG;
    return dom::TooDeep(c->Node()) ? S_OK : S_FALSE;
  });
}

}  // namespace lr::xml
