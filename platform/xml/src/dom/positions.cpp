// The element children of a parent, counted once per state of the trees.
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/strconv.h"
#include "dom/internal.h"
#include "xml/dom.h"
#include "xml/xpath.h"

namespace lr::xml {

namespace {

// The element children of each parent counted since the trees last
// changed, and, once a place among them is asked for, the place of each of
// them. Any link or unlink of a node (and the end of a document) changes
// the count, and with it every place.
struct Children {
  std::vector<xmlNodePtr> list;
  // (child, place) sorted by the child, made on the first place asked for:
  // a parent whose children are only reached by place never needs it.
  std::vector<std::pair<xmlNodePtr, LONG>> places;
};

struct Places {
  unsigned long long stamp = ~0ull;
  std::unordered_map<xmlNodePtr, Children> parents;
};

Places& Current() {
  static Places places;
  if (places.stamp != TreeChanges()) {
    places.parents.clear();
    places.stamp = TreeChanges();
  }
  return places;
}

Children& ChildrenOf(Places& places, xmlNodePtr parent) {
  auto [it, added] = places.parents.try_emplace(parent);
  if (added) {
    for (xmlNodePtr k = parent->children; k; k = k->next)
      if (k->type == XML_ELEMENT_NODE) it->second.list.push_back(k);
  }
  return it->second;
}

// The place of child among the element children (0 when it is none of them).
LONG PlaceOf(Children& c, xmlNodePtr child) {
  if (c.places.empty() && !c.list.empty()) {
    c.places.reserve(c.list.size());
    for (size_t i = 0; i < c.list.size(); ++i) c.places.emplace_back(c.list[i], static_cast<LONG>(i + 1));
    std::sort(c.places.begin(), c.places.end());
  }
  auto it = std::lower_bound(c.places.begin(), c.places.end(), std::make_pair(child, LONG{0}));
  return it != c.places.end() && it->first == child ? it->second : 0;
}

}  // namespace

HRESULT ElementChildAt(IXMLDOMNode* parent, LONG n, IXMLDOMElement** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(parent);
    if (!c) return E_INVALIDARG;
    if (n < 1) return S_FALSE;
    const std::vector<xmlNodePtr>& list = ChildrenOf(Current(), c->Node()).list;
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
    LONG place = PlaceOf(ChildrenOf(Current(), n->parent), n);
    if (place == 0) return E_FAIL;
    *position = place;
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
