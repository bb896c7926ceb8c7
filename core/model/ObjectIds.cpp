// Object ids: building, escaping, assigning and removing them, and turning a
// plain id into the XPath of its element.
#include "model/ObjectIds.h"

#include <array>
#include <new>
#include <vector>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/wrappers.h"
#include "xml/walk.h"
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

// Appends the escaped form of id to out (EncodeXmlName); E_INVALIDARG and
// nothing appended for an id holding a lone surrogate.
HRESULT AppendEncoded(std::u16string_view id, std::u16string* out) {
  if (HasLoneSurrogate(id)) return E_INVALIDARG;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  size_t size = 0;
  for (char16_t c : id) size += IsAsciiAlnum(c) ? 1 : 5;
  const size_t start = out->size();
  out->resize(start + size, u'_');
  char16_t* p = out->data() + start;
  for (char16_t c : id) {
    if (IsAsciiAlnum(c)) {
      *p++ = c;
    } else {
      ++p;  // the underscore
      for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHex[(c >> shift) & 0xF];
    }
  }
  return S_OK;
}

// Where a walk that assigns ids stands: the plain id and the oid of an
// element, and whether it got them (the elements below one that did not
// get none either).
struct IdFrame {
  std::u16string id;
  std::u16string oid;
  bool ok = true;
};

// Assigns the oid of every element of the walk from top (an element whose
// parent is `parent`, or a document or fragment whose element children are
// tops of their own). The escaped "/" is "_002f", so an oid is its parent's
// oid, "_002f" and the escaped segment: each oid is made from its parent's.
HRESULT AssignWalk(IXMLDOMNode* top, char16_t delimiter, IdFrame parent) {
  // frames[d]: the parent of the elements at depth d.
  std::vector<IdFrame> frames(2);
  frames[IsElement(top) ? 0 : 1] = std::move(parent);
  std::u16string segment;
  return lr::xml::ForEachElement(top, [&](lr::xml::WalkedElement& e) -> HRESULT {
    const size_t depth = e.Depth();
    if (frames.size() < depth + 2) frames.resize(depth + 2);
    const IdFrame& up = frames[depth];
    IdFrame& self = frames[depth + 1];
    self.ok = up.ok;
    if (!self.ok) return S_OK;
    // The element's segment: its name, and for a keyed element the
    // delimiter and the key value; nothing for `schema`, no part of an id.
    self.id = up.id;
    self.oid = up.oid;
    HRESULT hr = WalkedSegment(e, delimiter, &segment);
    if (FAILED(hr)) {
      self.ok = false;  // a missing key attribute
      return S_OK;
    }
    if (hr == S_OK) {
      if (!self.oid.empty()) self.oid += u"_002f";  // a segment is never empty
      if (FAILED(AppendEncoded(segment, &self.oid))) {
        self.ok = false;  // no id below can be escaped either
        return S_OK;
      }
      Join(&self.id, segment);
    }
    e.SetAttribute(kOidAttribute, self.oid);  // one element's failure does not stop the others
    return S_OK;
  });
}

}  // namespace

HRESULT WalkedSegment(const lr::xml::WalkedElement& element, char16_t delimiter, std::u16string* segment) {
  std::u16string_view name = element.Name();
  segment->clear();
  if (name == u"schema") return S_FALSE;
  segment->assign(name);
  const char16_t* key = FindObjectKeyAttribute(name);
  if (!key) return S_OK;
  std::u16string value;
  if (kNumberKey == key) {
    value = Decimal(element.Position());
  } else if (element.Attribute(key, &value) != S_OK) {
    segment->clear();
    return E_FAIL;
  }
  *segment += delimiter;
  *segment += value;
  return S_OK;
}

const char16_t* FindObjectKeyAttribute(std::u16string_view element) {
  // The rows' element names, measured once: every element of a document
  // is looked up while its id is made.
  static const auto kElements = [] {
    std::array<std::u16string_view, kObjectKeyAttributeCount> names;
    for (int i = 0; i < kObjectKeyAttributeCount; ++i) names[i] = ObjectKeyAttributes[i].element;
    return names;
  }();
  for (int i = 0; i < kObjectKeyAttributeCount; ++i)
    if (element == kElements[i]) return ObjectKeyAttributes[i].key;
  return nullptr;
}

bool IsSchemaElementName(std::u16string_view name) {
  // Length and first letter first: every segment of every id passes here.
  for (auto n : kSchemaElementNames)
    if (n.size() == name.size() && n[0] == name[0] && n == name) return true;
  return false;
}

HRESULT EncodeXmlName(std::u16string_view id, std::u16string* oid) {
  if (!oid) return E_POINTER;
  try {
    oid->clear();
    return AppendEncoded(id, oid);
  } catch (const std::bad_alloc&) {
    oid->clear();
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
        // The run up to the next underscore, in one piece.
        size_t end = oid.find(u'_', i);
        if (end == std::u16string_view::npos) end = oid.size();
        out.append(oid.substr(i, end - i));
        i = end;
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
  if (!node) return E_POINTER;
  try {
    IdFrame parent;
    if (IsElement(node)) {
      CComPtr<IXMLDOMNode> up;
      HRESULT hr = node->get_parentNode(&up);
      if (FAILED(hr)) return hr;
      parent.ok = !IsElement(up) || SUCCEEDED(PlainId(up, delimiter, &parent.id));
      parent.ok = parent.ok && SUCCEEDED(EncodeXmlName(parent.id, &parent.oid));
    }
    // A document or a fragment: each of its element children is a top.
    HRESULT hr = AssignWalk(node, delimiter, std::move(parent));
    return FAILED(hr) ? hr : S_OK;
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
    IdFrame parent;
    parent.id = parentId;
    HRESULT hr = EncodeXmlName(parentId, &parent.oid);
    if (FAILED(hr)) return hr;
    hr = AssignWalk(element, delimiter, std::move(parent));
    return FAILED(hr) ? hr : S_OK;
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
    return lr::xml::ForEachElement(top, [](lr::xml::WalkedElement& e) -> HRESULT {
      HRESULT hr = e.RemoveAttribute(kOidAttribute);
      return FAILED(hr) ? hr : S_OK;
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
    return lr::xml::ForEachElement(top, [&](lr::xml::WalkedElement& e) -> HRESULT {
      const std::u16string_view name = e.Name();
      path.resize(e.Depth() - 1);
      path.emplace_back(name);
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
      CComPtr<IXMLDOMElement> element;
      if (take && SUCCEEDED(e.Element(&element)))
        BuildObjectId(element, delimiter);  // one element's failure does not stop the others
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
  if (!xpath && !lastElementName) return E_POINTER;
  if (xpath) xpath->clear();
  if (lastElementName) lastElementName->clear();
  try {
    if (id.empty()) return E_FAIL;
    // Without xpath the id is only checked: no text is built.
    const bool build = xpath != nullptr;
    std::u16string path;
    if (build) {
      path = u"schema/";
      path.reserve(id.size() + id.size() / 2 + 32);
    }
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
      if (build) path.append(name);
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
          if (build) {
            path += u'[';
            path.append(value);
            path += u']';
          }
        } else {
          if (value.find(u'\0') != std::u16string_view::npos || HasLoneSurrogate(value))
            return E_FAIL;
          if (build) {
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
      }
      last = name;
      if (slash == std::u16string_view::npos) break;
      if (build) path += u'/';
      start = slash + 1;
    }
    if (xpath) *xpath = std::move(path);
    if (lastElementName) lastElementName->assign(last);
    return S_OK;
  } catch (const std::bad_alloc&) {
    if (xpath) xpath->clear();
    if (lastElementName) lastElementName->clear();
    return E_OUTOFMEMORY;
  }
}
