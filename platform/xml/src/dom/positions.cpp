// The element children of a parent, counted once per state of the trees.
#include <unordered_map>
#include <vector>

#include "com/strconv.h"
#include "dom/internal.h"
#include "xml/dom.h"
#include "xml/xpath.h"

namespace lr::xml {

namespace {

// The element children of each parent counted since the trees last
// changed, and the place of each of them. Any link or unlink of a node (and
// the end of a document) changes the count, and with it every place.
struct Places {
  unsigned long long stamp = ~0ull;
  std::unordered_map<xmlNodePtr, std::vector<xmlNodePtr>> children;
  std::unordered_map<xmlNodePtr, LONG> position;
};

Places& Current() {
  static Places places;
  if (places.stamp != TreeChanges()) {
    places.children.clear();
    places.position.clear();
    places.stamp = TreeChanges();
  }
  return places;
}

const std::vector<xmlNodePtr>& ChildrenOf(Places& places, xmlNodePtr parent) {
  auto it = places.children.find(parent);
  if (it != places.children.end()) return it->second;
  std::vector<xmlNodePtr>& list = places.children[parent];
  for (xmlNodePtr k = parent->children; k; k = k->next) {
    if (k->type != XML_ELEMENT_NODE) continue;
    list.push_back(k);
    places.position[k] = static_cast<LONG>(list.size());
  }
  return list;
}

}  // namespace

HRESULT ElementChildAt(IXMLDOMNode* parent, LONG n, IXMLDOMElement** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(parent);
    if (!c) return E_INVALIDARG;
    if (n < 1) return S_FALSE;
    const std::vector<xmlNodePtr>& list = ChildrenOf(Current(), c->Node());
    if (static_cast<size_t>(n) > list.size()) return S_FALSE;
    return dom::WrapAs(c->Holder(), list[static_cast<size_t>(n - 1)], result);
  });
}

HRESULT ElementPosition(IXMLDOMNode* element, LONG* position) {
  if (!position) return E_POINTER;
  *position = 0;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(element);
    if (!c) return E_INVALIDARG;
    xmlNodePtr n = c->Node();
    if (n->type != XML_ELEMENT_NODE) return E_INVALIDARG;
    if (!n->parent) return S_FALSE;
    Places& places = Current();
    auto it = places.position.find(n);
    if (it == places.position.end()) {
      ChildrenOf(places, n->parent);
      it = places.position.find(n);
      if (it == places.position.end()) return E_FAIL;
    }
    *position = it->second;
    return S_OK;
  });
}

HRESULT AttributeText(IXMLDOMNode* element, std::u16string_view name, std::u16string* out) {
  if (!out) return E_POINTER;
  out->clear();
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(element);
    if (!c) return E_INVALIDARG;
    if (c->Node()->type != XML_ELEMENT_NODE) return E_FAIL;
    std::string n;
    if (HRESULT hr = dom::ToUtf8(name, &n); FAILED(hr)) return hr;
    xmlAttrPtr a = dom::FindAttr(c->Node(), n);
    if (!a) return S_FALSE;
    auto text = lr::Utf8ToUtf16(dom::AttrValue(a));
    if (!text) return E_FAIL;
    *out = std::move(*text);
    return S_OK;
  });
}

}  // namespace lr::xml
