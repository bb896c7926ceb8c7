// XPath 1.0 selection, with string variables and safe literals.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>

#include "dom/internal.h"

namespace lr::xml {

// XPath 1.0 has no escape inside a literal, so the quote kind is chosen by what the value
// contains. With both kinds, a'b"c becomes concat('a', "'", 'b"c').
std::u16string XPathLiteral(std::u16string_view value) {
  if (value.find(u'\'') == std::u16string_view::npos)
    return u"'" + std::u16string(value) + u"'";
  if (value.find(u'"') == std::u16string_view::npos)
    return u"\"" + std::u16string(value) + u"\"";
  // Both quote kinds: the runs between apostrophes as 'run', each
  // apostrophe as "'".
  std::u16string out = u"concat(";
  bool first = true;
  auto add = [&](std::u16string_view part) {
    if (!first) out += u", ";
    out += part;
    first = false;
  };
  size_t start = 0;
  // When the value ends in an apostrophe, start equals its size in the last round; the run is then
  // empty and is left out.
  while (start <= value.size()) {
    size_t q = value.find(u'\'', start);
    std::u16string_view run =
        value.substr(start, q == std::u16string_view::npos ? std::u16string_view::npos : q - start);
    if (!run.empty()) add(u"'" + std::u16string(run) + u"'");
    if (q == std::u16string_view::npos) break;
    add(u"\"'\"");
    start = q + 1;
  }
  // concat needs at least two arguments. It gets them, because this point is reached only with an
  // apostrophe and with a double quote, which lies in some run.
  out += u")";
  return out;
}

// An empty selection is a success and gives an empty list, not a null one.
HRESULT SelectNodes(IXMLDOMNode* context, std::u16string_view expression,
                    std::initializer_list<XPathVariable> variables, IXMLDOMNodeList** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(context);
    if (!c) return E_INVALIDARG;
    std::vector<xmlNodePtr> nodes;
    if (HRESULT hr = dom::Select(c, expression, variables, &nodes); FAILED(hr)) return hr;
    return dom::NewNodeList(c->Holder(), nodes, result);
  });
}

HRESULT SelectSingleNode(IXMLDOMNode* context, std::u16string_view expression,
                         std::initializer_list<XPathVariable> variables, IXMLDOMNode** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return dom::Guard([&]() -> HRESULT {
    dom::NodeCore* c = dom::CoreOf(context);
    if (!c) return E_INVALIDARG;
    std::vector<xmlNodePtr> nodes;
    if (HRESULT hr = dom::Select(c, expression, variables, &nodes); FAILED(hr)) return hr;
    // The whole set is evaluated and sorted first, so the node returned is the first in document
    // order.
    return dom::Wrap(c->Holder(), nodes.empty() ? nullptr : nodes.front(), result);
  });
}

namespace {

// Whether the attribute of element e holds exactly value.
bool AttributeIs(xmlNodePtr e, const std::string& attribute, const std::string& value) {
  // The null namespace restricts the lookup to attributes without one.
  xmlAttrPtr a = xmlHasNsProp(e, dom::X(attribute), nullptr);
  if (!a) return false;
  xmlNodePtr c = a->children;
  // An attribute without children has the empty value.
  if (!c) return value.empty();
  if (c->type == XML_TEXT_NODE && !c->next) {
    // Values that share a long head (object ids) differ at their end.
    const char* text = reinterpret_cast<const char*>(c->content);
    const size_t n = text ? std::strlen(text) : 0;
    // The length is compared first, and the bytes are looked at only when it is equal.
    return n == value.size() && std::memcmp(text ? text : "", value.data(), n) == 0;
  }
  // A value made of several nodes, for instance around an entity reference, is joined into a new
  // string with the references replaced by their text; that string has to be freed here.
  xmlChar* text = xmlNodeListGetString(a->doc, c, 1);
  bool same = xmlStrEqual(text ? text : reinterpret_cast<const xmlChar*>(""), dom::X(value)) != 0;
  xmlFree(text);
  return same;
}

// Calls visit(child) for the child elements of parent named name (no
// namespace) until it returns false.
template <class F>
HRESULT ForChildElements(IXMLDOMNode* parent, std::u16string_view name, F&& visit) {
  dom::NodeCore* c = dom::CoreOf(parent);
  if (!c) return E_INVALIDARG;
  // The name is converted once, so the loop can compare it with libxml2's UTF-8 names directly.
  std::string n;
  if (HRESULT hr = dom::ToUtf8(name, &n); FAILED(hr)) return hr;
  const xmlChar* same = nullptr;  // a name seen to match: parsed names are shared
  for (xmlNodePtr k = c->Node()->children; k; k = k->next) {
    if (k->type != XML_ELEMENT_NODE || k->ns) continue;
    // Once a name has matched, later elements with the same pointer are accepted without comparing
    // text. Other pointers still get the full comparison, so the result does not depend on names
    // being shared.
    if (k->name != same) {
      if (!xmlStrEqual(k->name, dom::X(n))) continue;
      same = k->name;
    }
    if (!visit(k)) break;
  }
  return S_OK;
}

}  // namespace

// With an empty attribute name, the first child element of that name matches and value is not
// looked at. No match gives S_FALSE and a null result.
HRESULT FindChildElement(IXMLDOMNode* parent, std::u16string_view name, std::u16string_view attribute,
                         std::u16string_view value, IXMLDOMElement** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return dom::Guard([&]() -> HRESULT {
    std::string a, v;
    if (HRESULT hr = dom::ToUtf8(attribute, &a); FAILED(hr)) return hr;
    if (HRESULT hr = dom::ToUtf8(value, &v); FAILED(hr)) return hr;
    xmlNodePtr found = nullptr;
    HRESULT hr = ForChildElements(parent, name, [&](xmlNodePtr k) {
      if (!a.empty() && !AttributeIs(k, a, v)) return true;
      found = k;
      return false;
    });
    if (FAILED(hr)) return hr;
    if (!found) return S_FALSE;
    // The repeated CoreOf(parent) cannot be null here, because ForChildElements has already failed
    // for a parent without one.
    return dom::WrapAs(dom::CoreOf(parent)->Holder(), found, result);
  });
}

// n counts from 1. For n = 3 the first two matches only raise i, and the third is kept.
HRESULT NthChildElement(IXMLDOMNode* parent, std::u16string_view name, LONG n, IXMLDOMElement** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return dom::Guard([&]() -> HRESULT {
    xmlNodePtr found = nullptr;
    LONG i = 0;
    HRESULT hr = ForChildElements(parent, name, [&](xmlNodePtr k) {
      if (++i < n) return true;
      found = k;
      return false;
    });
    if (FAILED(hr)) return hr;
    // With n below 1 the visitor stops at the first match, so the range has to be tested here as
    // well.
    if (!found || n < 1) return S_FALSE;
    return dom::WrapAs(dom::CoreOf(parent)->Holder(), found, result);
  });
}

// An empty attribute name counts every child element of that name; a name without values counts
// those that carry the attribute; with values, those whose attribute equals one of them.
HRESULT CountChildElements(IXMLDOMNode* parent, std::u16string_view name, std::u16string_view attribute,
                           std::initializer_list<std::u16string_view> values, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return dom::Guard([&]() -> HRESULT {
    std::string a;
    if (HRESULT hr = dom::ToUtf8(attribute, &a); FAILED(hr)) return hr;
    std::vector<std::string> wanted;
    for (std::u16string_view value : values) {
      std::string v;
      if (HRESULT hr = dom::ToUtf8(value, &v); FAILED(hr)) return hr;
      wanted.push_back(std::move(v));
    }
    LONG n = 0;
    HRESULT hr = ForChildElements(parent, name, [&](xmlNodePtr k) {
      if (a.empty()) {
        ++n;
      } else if (wanted.empty()) {
        if (xmlHasNsProp(k, dom::X(a), nullptr)) ++n;
      } else {
        for (const std::string& v : wanted)
          if (AttributeIs(k, a, v)) {
            ++n;
            // A child counts once, even when values holds the same text twice.
            break;
          }
      }
      return true;
    });
    if (FAILED(hr)) return hr;
    *count = n;
    return S_OK;
  });
}

namespace dom {
namespace {

// Takes libxml2's error reports and drops them.
void Quiet(void*, xmlErrorPtr) {}

struct ObjectDeleter {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

// The compiled forms of the expressions used last: most selections repeat a
// few fixed expressions. A compiled expression belongs to no context.
class CompiledCache {
 public:
  ~CompiledCache() {
    // Compiled expressions are plain libxml2 allocations owned by the entries, which have no
    // destructor for them.
    for (auto& e : entries_) xmlXPathFreeCompExpr(e.comp);
  }
  // Null when the expression does not compile.
  xmlXPathCompExprPtr Get(const std::string& expr) {
    // A pointer returned from here is valid until a later call replaces its entry, so it should be
    // used right away and not kept.
    for (auto& e : entries_)
      if (e.expr == expr) return e.comp;
    xmlXPathCompExprPtr comp = xmlXPathCompile(X(expr));
    if (!comp) return nullptr;
    // When full, the slots are replaced in turn: with 64 expressions stored, the 65th takes the
    // place of the first and the 66th that of the second. A hit does not renew an entry.
    if (entries_.size() < kSize) {
      entries_.push_back({expr, comp});
    } else {
      xmlXPathFreeCompExpr(entries_[next_].comp);
      entries_[next_] = {expr, comp};
      next_ = (next_ + 1) % kSize;
    }
    return comp;
  }

 private:
  static constexpr size_t kSize = 64;
  struct Entry {
    std::string expr;
    xmlXPathCompExprPtr comp;
  };
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

}  // namespace

// The selection behind SelectNodes and SelectSingleNode: runs the expression with c as context
// node and fills out with DOM nodes in document order. An expression that does not compile or does
// not give a node set is E_FAIL; an empty one is E_INVALIDARG.
HRESULT Select(NodeCore* c, std::u16string_view expression,
               std::initializer_list<XPathVariable> variables, std::vector<xmlNodePtr>* out) {
  out->clear();
  std::string expr;
  if (HRESULT hr = ToUtf8(expression, &expr); FAILED(hr)) return hr;
  if (expr.empty()) return E_INVALIDARG;
  // Elements get their order numbers before evaluation, so that sorting can compare numbers
  // instead of walking the tree for each pair.
  c->Holder()->OrderElements();
  xmlXPathContextPtr ctx = c->Holder()->XPathContext();
  if (!ctx) return E_OUTOFMEMORY;
  // The context is shared by the selections on this document, so the node has to be set anew each
  // time.
  ctx->node = c->Node();
  ctx->error = Quiet;
  ctx->userData = nullptr;
  // The variables are this selection's only.
  struct Variables {
    xmlXPathContextPtr ctx;
    // Runs on the early returns below as well, so a variable registered before a failure does not
    // leak into the next selection.
    ~Variables() { xmlXPathRegisteredVariablesCleanup(ctx); }
  } cleanup{ctx};
  for (const XPathVariable& v : variables) {
    std::string name, value;
    if (HRESULT hr = ToUtf8(v.name, &name); FAILED(hr)) return hr;
    if (HRESULT hr = ToUtf8(v.value, &value); FAILED(hr)) return hr;
    xmlXPathObjectPtr s = xmlXPathNewString(X(value));
    if (!s) return E_OUTOFMEMORY;
    // On success the context owns the value and frees it at the cleanup; on failure it is still
    // ours to free.
    if (xmlXPathRegisterVariable(ctx, X(name), s) != 0) {
      xmlXPathFreeObject(s);
      return E_INVALIDARG;
    }
  }
  // Keep libxml2 from printing what goes wrong: the HRESULT tells it.
  static thread_local CompiledCache compiled;
  xmlStructuredErrorFunc oldHandler = xmlStructuredError;
  void* oldContext = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(nullptr, Quiet);
  xmlXPathCompExprPtr comp = compiled.Get(expr);
  std::unique_ptr<xmlXPathObject, ObjectDeleter> res;
  if (comp) res.reset(xmlXPathCompiledEval(comp, ctx));
  // libxml2 takes the context first and the handler second, both here and when Quiet is installed.
  xmlSetStructuredErrorFunc(oldContext, oldHandler);
  if (!comp || !res) return E_FAIL;
  // Expressions such as count(x) or a string literal evaluate correctly but give no nodes.
  if (res->type != XPATH_NODESET) return E_FAIL;  // not a selection of nodes
  xmlNodeSetPtr set = res->nodesetval;
  if (!set) return S_OK;
  xmlXPathNodeSetSort(set);  // document order
  out->reserve(static_cast<size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) {
    xmlNodePtr n = set->nodeTab[i];
    // A node set can also hold namespace records, which belong to the result and go away with it;
    // the type test keeps them out. A DTD is a DOM node but not one that XPath selects.
    if (IsDomNode(n) && n->type != XML_DTD_NODE) out->push_back(n);
  }
  return S_OK;
}

}  // namespace dom
}  // namespace lr::xml
