// Object ids: building, escaping, assigning and removing them, and turning a
// plain id into the XPath of its element.
#include "model/ObjectIds.h"

#include <array>
#include <new>
#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/wrappers.h"
#include "xml/xpath.h"

const ObjectKeyAttribute ObjectKeyAttributes[kObjectKeyAttributeCount] = {
    {u"table", u"name"},  {u"column", u"name"},      {u"ltable", u"name"}, {u"lcolumn", u"name"},
    {u"key", u"name"},    {u"functiondef", u"name"}, {u"operand", u"number"},
};

namespace {

constexpr std::array<std::u16string_view, 20> kSchemaElementNames = {
    u"tables",   u"table",        u"columns",     u"column",      u"keys",
    u"key",      u"ltables",      u"ltable",      u"lcolumns",    u"lcolumn",
    u"query",    u"selected",     u"selcolumn",   u"function",    u"operands",
    u"operand",  u"functiondefs", u"functiondef", u"operanddefs", u"operanddef",
};

constexpr std::u16string_view kNumberKey = u"number";
constexpr std::u16string_view kOidAttribute = u"oid";

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool HasLoneSurrogate(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsHigh(s[i])) {
      if (i + 1 >= s.size() || !IsLow(s[i + 1])) return true;
      ++i;
    } else if (IsLow(s[i])) {
      return true;
    }
  }
  return false;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string Decimal(long value) {
  std::u16string out;
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return out;
}

std::u16string ToString(BSTR b) {
  return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

bool IsElement(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  return node && SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT;
}

HRESULT NodeName(IXMLDOMNode* node, std::u16string* name) {
  CComBSTR b;
  HRESULT hr = node->get_nodeName(&b);
  if (FAILED(hr)) return hr;
  *name = ToString(b);
  return S_OK;
}

// S_OK with the value, S_FALSE when the attribute is missing.
HRESULT AttributeValue(IXMLDOMNode* node, std::u16string_view name, std::u16string* value) {
  CComQIPtr<IXMLDOMElement> element(node);
  if (!element) return E_FAIL;
  // The key attributes are few: "name" is asked for at almost every element.
  static const CComBSTR kName(u"name");
  CComBSTR other;
  BSTR bname = kName;
  if (name != u"name") {
    other = CComBSTR(name);
    bname = other;
  }
  CComVariant v;
  HRESULT hr = element->getAttribute(bname, &v);
  if (FAILED(hr)) return hr;
  if (v.vt != VT_BSTR) return S_FALSE;
  *value = ToString(v.bstrVal);
  return S_OK;
}

HRESULT SetOid(IXMLDOMNode* node, const std::u16string& oid) {
  CComQIPtr<IXMLDOMElement> element(node);
  if (!element) return E_FAIL;
  static const CComBSTR name(kOidAttribute);
  return element->setAttribute(name, CComVariant(std::u16string_view(oid)));
}

// 1 + the number of element siblings before the node.
HRESULT Position(IXMLDOMNode* node, long* position) {
  long n = 1;
  CComPtr<IXMLDOMNode> cur;
  HRESULT hr = node->get_previousSibling(&cur);
  while (SUCCEEDED(hr) && cur) {
    if (IsElement(cur)) ++n;
    CComPtr<IXMLDOMNode> prev;
    hr = cur->get_previousSibling(&prev);
    cur = std::move(prev);
  }
  if (FAILED(hr)) return hr;
  *position = n;
  return S_OK;
}

// The id segment of an element: its name, and for a keyed element the
// delimiter and the key value (position: its place among its siblings, when
// already known, else 0). Empty for `schema`, which is no part of an id.
// E_FAIL when the key attribute is missing.
HRESULT Segment(IXMLDOMNode* element, char16_t delimiter, long position, std::u16string* segment) {
  std::u16string name;
  HRESULT hr = NodeName(element, &name);
  if (FAILED(hr)) return hr;
  if (name == u"schema") {
    segment->clear();
    return S_OK;
  }
  const char16_t* key = FindObjectKeyAttribute(name);
  *segment = name;
  if (!key) return S_OK;
  if (kNumberKey == key) {
    if (position <= 0) {
      hr = Position(element, &position);
      if (FAILED(hr)) return hr;
    }
    *segment += delimiter;
    *segment += Decimal(position);
    return S_OK;
  }
  std::u16string value;
  hr = AttributeValue(element, key, &value);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return E_FAIL;
  *segment += delimiter;
  *segment += value;
  return S_OK;
}

void Join(std::u16string* id, const std::u16string& segment) {
  if (segment.empty()) return;
  if (!id->empty()) *id += u'/';
  *id += segment;
}

// The plain id of an element, from its element ancestors.
HRESULT PlainId(IXMLDOMNode* element, char16_t delimiter, std::u16string* id) {
  std::vector<CComPtr<IXMLDOMNode>> chain;
  CComPtr<IXMLDOMNode> cur(element);
  while (IsElement(cur)) {
    chain.push_back(cur);
    CComPtr<IXMLDOMNode> parent;
    HRESULT hr = cur->get_parentNode(&parent);
    if (FAILED(hr)) return hr;
    cur = std::move(parent);
  }
  id->clear();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::u16string segment;
    HRESULT hr = Segment(*it, delimiter, 0, &segment);
    if (FAILED(hr)) return hr;
    Join(id, segment);
  }
  return S_OK;
}

// Assigns the oid of element (whose parent's plain id is parentId and oid
// parentOid, or whose parent failed when !parentOk) and of all its
// descendant elements. The escaped "/" is "_002f", so an oid is its parent's
// oid, "_002f" and the escaped segment: each oid is made from its parent's.
void AssignBelow(IXMLDOMNode* element, char16_t delimiter, const std::u16string& parentId,
                 const std::u16string& parentOid, bool parentOk, long position, AssignedIds* assigned) {
  std::u16string id;
  std::u16string oid;
  bool ok = parentOk;
  if (ok) {
    std::u16string segment;
    ok = SUCCEEDED(Segment(element, delimiter, position, &segment));
    if (ok) {
      id = parentId;
      Join(&id, segment);
      std::u16string escaped;
      if (SUCCEEDED(EncodeXmlName(segment, &escaped))) {
        oid = parentOid;
        if (!oid.empty() && !escaped.empty()) oid += u"_002f";
        oid += escaped;
      } else {
        ok = false;  // no id below can be escaped either
      }
      if (ok && SUCCEEDED(SetOid(element, oid)) && assigned) {
        CComQIPtr<IXMLDOMElement> e(element);
        if (e) assigned->emplace_back(id, e);
      }
    }
  }
  CComPtr<IXMLDOMNode> child;
  if (FAILED(element->get_firstChild(&child))) return;
  long n = 0;
  while (child) {
    if (IsElement(child)) AssignBelow(child, delimiter, id, oid, ok, ++n, assigned);
    CComPtr<IXMLDOMNode> next;
    if (FAILED(child->get_nextSibling(&next))) return;
    child = std::move(next);
  }
}

// Calls visit(element, depth) for every element below top (and top itself
// when it is one, at depth 0; the children of top are at depth 1), in
// document order, without recursion; the first failure ends the walk.
template <class Visit>
HRESULT WalkElements(IXMLDOMNode* top, Visit&& visit) {
  CComPtr<IXMLDOMNode> cur(top);
  size_t depth = 0;
  while (cur) {
    bool element = IsElement(cur);
    if (element) {
      HRESULT hr = visit(cur.p, depth);
      if (FAILED(hr)) return hr;
    }
    CComPtr<IXMLDOMNode> next;
    // Only elements (and the top) hold elements.
    if (element || depth == 0) {
      HRESULT hr = cur->get_firstChild(&next);
      if (FAILED(hr)) return hr;
      if (next) ++depth;
    }
    while (!next && depth > 0) {
      HRESULT hr = cur->get_nextSibling(&next);
      if (FAILED(hr)) return hr;
      if (next) break;
      CComPtr<IXMLDOMNode> up;
      hr = cur->get_parentNode(&up);
      if (FAILED(hr)) return hr;
      cur = std::move(up);
      --depth;
    }
    cur = std::move(next);
  }
  return S_OK;
}

}  // namespace

const char16_t* FindObjectKeyAttribute(std::u16string_view element) {
  for (const auto& row : ObjectKeyAttributes)
    if (element == row.element) return row.key;
  return nullptr;
}

bool IsSchemaElementName(std::u16string_view name) {
  for (auto n : kSchemaElementNames)
    if (n == name) return true;
  return false;
}

HRESULT EncodeXmlName(std::u16string_view id, std::u16string* oid) {
  if (!oid) return E_POINTER;
  try {
    oid->clear();
    if (HasLoneSurrogate(id)) return E_INVALIDARG;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    size_t size = 0;
    for (char16_t c : id) size += IsAsciiAlnum(c) ? 1 : 5;
    std::u16string out(size, u'_');
    char16_t* p = out.data();
    for (char16_t c : id) {
      if (IsAsciiAlnum(c)) {
        *p++ = c;
      } else {
        ++p;  // the underscore
        for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHex[(c >> shift) & 0xF];
      }
    }
    *oid = std::move(out);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DecodeXmlName(std::u16string_view oid, std::u16string* id) {
  if (!id) return E_POINTER;
  try {
    id->clear();
    std::u16string out;
    out.reserve(oid.size());
    size_t i = 0;
    while (i < oid.size()) {
      char16_t c = oid[i];
      if (c != u'_') {
        out += c;
        ++i;
        continue;
      }
      if (oid.size() - i - 1 < 4) {  // too short to hold an escape: the rest stays
        out.append(oid.substr(i));
        break;
      }
      // Only four hexadecimal digits make an escape; anything else leaves
      // the underscore as it is.
      int value = 0;
      bool escape = true;
      for (size_t k = 1; k <= 4; ++k) {
        int h = HexValue(oid[i + k]);
        if (h < 0) {
          escape = false;
          break;
        }
        value = value * 16 + h;
      }
      if (escape) {
        out += static_cast<char16_t>(value);
        i += 5;
      } else {
        out += c;
        ++i;
      }
    }
    if (HasLoneSurrogate(out)) return E_INVALIDARG;
    *id = std::move(out);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetParentId(std::u16string_view id, std::u16string* parent) {
  if (!parent) return E_POINTER;
  try {
    parent->clear();
    size_t slash = id.rfind(u'/');
    if (slash == std::u16string_view::npos) return E_FAIL;
    parent->assign(id.substr(0, slash));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetAncestorId(std::u16string_view id, int n, std::u16string* ancestor) {
  if (!ancestor) return E_POINTER;
  try {
    std::u16string_view cur = id;
    for (int i = 0; i < n; ++i) {
      size_t slash = cur.rfind(u'/');
      if (slash == std::u16string_view::npos) {
        ancestor->clear();
        return S_OK;
      }
      cur = cur.substr(0, slash);
    }
    ancestor->assign(cur);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT BuildObjectId(IXMLDOMNode* element, char16_t delimiter, std::u16string* oid) {
  if (!element) return E_POINTER;
  if (!IsElement(element)) return E_INVALIDARG;
  try {
    if (oid) oid->clear();
    std::u16string id;
    HRESULT hr = PlainId(element, delimiter, &id);
    if (FAILED(hr)) return hr;
    std::u16string escaped;
    hr = EncodeXmlName(id, &escaped);
    if (FAILED(hr)) return hr;
    hr = SetOid(element, escaped);
    if (FAILED(hr)) return hr;
    if (oid) *oid = std::move(escaped);
    return S_OK;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AssignObjectIds(IXMLDOMNode* node, char16_t delimiter) {
  return AssignObjectIds(node, delimiter, nullptr);
}

HRESULT AssignObjectIds(IXMLDOMNode* node, char16_t delimiter, AssignedIds* assigned) {
  if (!node) return E_POINTER;
  try {
    if (IsElement(node)) {
      CComPtr<IXMLDOMNode> parent;
      HRESULT hr = node->get_parentNode(&parent);
      if (FAILED(hr)) return hr;
      std::u16string parentId, parentOid;
      bool ok = !IsElement(parent) || SUCCEEDED(PlainId(parent, delimiter, &parentId));
      ok = ok && SUCCEEDED(EncodeXmlName(parentId, &parentOid));
      AssignBelow(node, delimiter, parentId, parentOid, ok, 0, assigned);
      return S_OK;
    }
    // A document or a fragment: each of its element children is a top.
    CComPtr<IXMLDOMNode> child;
    HRESULT hr = node->get_firstChild(&child);
    if (FAILED(hr)) return hr;
    long n = 0;
    while (child) {
      if (IsElement(child))
        AssignBelow(child, delimiter, std::u16string(), std::u16string(), true, ++n, assigned);
      CComPtr<IXMLDOMNode> next;
      hr = child->get_nextSibling(&next);
      if (FAILED(hr)) return hr;
      child = std::move(next);
    }
    return S_OK;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AssignObjectIdsBelow(IXMLDOMNode* element, const std::u16string& parentId, char16_t delimiter) {
  if (!element) return E_POINTER;
  if (!IsElement(element)) return E_INVALIDARG;
  try {
    std::u16string parentOid;
    HRESULT hr = EncodeXmlName(parentId, &parentOid);
    if (FAILED(hr)) return hr;
    AssignBelow(element, delimiter, parentId, parentOid, true, 0, nullptr);
    return S_OK;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RemoveObjectIds(IXMLDOMNode* node) {
  if (!node) return E_POINTER;
  try {
    // The whole document, walked element by element: no selection sorts a
    // node set of the document's size.
    CComPtr<IXMLDOMDocument> owner;
    HRESULT hr = node->get_ownerDocument(&owner);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNode> top;
    if (owner) owner->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&top));
    if (!top) top = node;  // a document is its own owner
    CComBSTR name(kOidAttribute);
    return WalkElements(top, [&](IXMLDOMNode* element, size_t) -> HRESULT {
      CComQIPtr<IXMLDOMElement> e(element);
      return e ? e->removeAttribute(name) : S_OK;
    });
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AssignLayoutOids(IXMLDOMDocument* document, char16_t delimiter) {
  if (!document) return E_POINTER;
  try {
    // The elements of the layout, in document order: the catalogue's
    // tables, columns and keys (not the columns of keys), the function
    // definitions, the query's fixed elements, and the linked tables and
    // columns at any depth. The operands are left out.
    static constexpr std::u16string_view kFixedPaths[] = {
        u"schema/tables", u"schema/tables/table", u"schema/tables/table/columns",
        u"schema/tables/table/columns/column", u"schema/tables/table/keys",
        u"schema/tables/table/keys/key", u"schema/functiondefs", u"schema/functiondefs/functiondef",
        u"schema/query", u"schema/query/selected", u"schema/query/function",
        u"schema/query/function/operands"};
    static constexpr std::u16string_view kAnyDepth[] = {u"ltables", u"ltable", u"lcolumns", u"lcolumn"};
    CComQIPtr<IXMLDOMNode> top(document);
    if (!top) return E_FAIL;
    // The names of the elements from the document element down to the
    // element being visited.
    std::vector<std::u16string> path;
    return WalkElements(top, [&](IXMLDOMNode* element, size_t depth) -> HRESULT {
      std::u16string name;
      HRESULT hr = NodeName(element, &name);
      if (FAILED(hr)) return hr;
      path.resize(depth - 1);
      path.push_back(name);
      bool take = false;
      for (auto n : kAnyDepth) take = take || n == name;
      if (!take && path.size() <= 5) {
        std::u16string joined;
        for (const auto& p : path) {
          if (!joined.empty()) joined += u'/';
          joined += p;
        }
        for (auto p : kFixedPaths) take = take || p == joined;
      }
      if (take) BuildObjectId(element, delimiter);  // one element's failure does not stop the others
      return S_OK;
    });
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT IdToXPath(std::u16string_view id, char16_t delimiter, std::u16string* xpath,
                  std::u16string* lastElementName) {
  if (!xpath) return E_POINTER;
  xpath->clear();
  if (lastElementName) lastElementName->clear();
  try {
    if (id.empty()) return E_FAIL;
    std::u16string path = u"schema/";
    path.reserve(id.size() + id.size() / 2 + 32);
    std::u16string_view last;
    size_t start = 0;
    while (true) {
      size_t slash = id.find(u'/', start);
      std::u16string_view segment =
          id.substr(start, slash == std::u16string_view::npos ? std::u16string_view::npos
                                                              : slash - start);
      if (segment.empty()) return E_FAIL;
      size_t d = segment.find(delimiter);
      std::u16string_view name = segment.substr(0, d);
      if (!IsSchemaElementName(name)) return E_FAIL;
      const char16_t* key = FindObjectKeyAttribute(name);
      if ((key != nullptr) != (d != std::u16string_view::npos)) return E_FAIL;
      path.append(name);
      if (key) {
        std::u16string_view value = segment.substr(d + 1);
        if (kNumberKey == key) {
          // A position as BuildObjectId writes it: 1, 2, ... (no sign, no
          // leading zero, at most 2^31-1).
          if (value.empty() || value.size() > 10 || value[0] == u'0') return E_FAIL;
          long long n = 0;
          for (char16_t c : value) {
            if (c < u'0' || c > u'9') return E_FAIL;
            n = n * 10 + (c - u'0');
          }
          if (n > 0x7FFFFFFF) return E_FAIL;
          path += u'[';
          path.append(value);
          path += u']';
        } else {
          if (value.find(u'\0') != std::u16string_view::npos || HasLoneSurrogate(value))
            return E_FAIL;
          path += u"[@";
          path += key;
          path += u'=';
          if (value.find(u'\'') == std::u16string_view::npos) {  // the literal 'value', written in place
            path += u'\'';
            path.append(value);
            path += u'\'';
          } else {
            path += lr::xml::XPathLiteral(value);
          }
          path += u']';
        }
      }
      last = name;
      if (slash == std::u16string_view::npos) break;
      path += u'/';
      start = slash + 1;
    }
    *xpath = std::move(path);
    if (lastElementName) lastElementName->assign(last);
    return S_OK;
  } catch (const std::bad_alloc&) {
    xpath->clear();
    if (lastElementName) lastElementName->clear();
    return E_OUTOFMEMORY;
  }
}
