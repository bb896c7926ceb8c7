// XPath 1.0 selection, with string variables and safe literals.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "dom/internal.h"

namespace lr::xml {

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
  while (start <= value.size()) {
    size_t q = value.find(u'\'', start);
    std::u16string_view run =
        value.substr(start, q == std::u16string_view::npos ? std::u16string_view::npos : q - start);
    if (!run.empty()) add(u"'" + std::u16string(run) + u"'");
    if (q == std::u16string_view::npos) break;
    add(u"\"'\"");
    start = q + 1;
  }
  out += u")";
  return out;
}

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
    return dom::Wrap(c->Holder(), nodes.empty() ? nullptr : nodes.front(), result);
  });
}

namespace dom {
namespace {

void Quiet(void*, xmlErrorPtr) {}

struct ObjectDeleter {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

// The compiled forms of the expressions used last: most selections repeat a
// few fixed expressions. A compiled expression belongs to no context.
class CompiledCache {
 public:
  ~CompiledCache() {
    for (auto& e : entries_) xmlXPathFreeCompExpr(e.comp);
  }
  // Null when the expression does not compile.
  xmlXPathCompExprPtr Get(const std::string& expr) {
    for (auto& e : entries_)
      if (e.expr == expr) return e.comp;
    xmlXPathCompExprPtr comp = xmlXPathCompile(X(expr));
    if (!comp) return nullptr;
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

HRESULT Select(NodeCore* c, std::u16string_view expression,
               std::initializer_list<XPathVariable> variables, std::vector<xmlNodePtr>* out) {
  out->clear();
  std::string expr;
  if (HRESULT hr = ToUtf8(expression, &expr); FAILED(hr)) return hr;
  if (expr.empty()) return E_INVALIDARG;
  c->Holder()->OrderElements();
  xmlXPathContextPtr ctx = c->Holder()->XPathContext();
  if (!ctx) return E_OUTOFMEMORY;
  ctx->node = c->Node();
  ctx->error = Quiet;
  ctx->userData = nullptr;
  // The variables are this selection's only.
  struct Variables {
    xmlXPathContextPtr ctx;
    ~Variables() { xmlXPathRegisteredVariablesCleanup(ctx); }
  } cleanup{ctx};
  for (const XPathVariable& v : variables) {
    std::string name, value;
    if (HRESULT hr = ToUtf8(v.name, &name); FAILED(hr)) return hr;
    if (HRESULT hr = ToUtf8(v.value, &value); FAILED(hr)) return hr;
    xmlXPathObjectPtr s = xmlXPathNewString(X(value));
    if (!s) return E_OUTOFMEMORY;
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
  xmlSetStructuredErrorFunc(oldContext, oldHandler);
  if (!comp || !res) return E_FAIL;
  if (res->type != XPATH_NODESET) return E_FAIL;  // not a selection of nodes
  xmlNodeSetPtr set = res->nodesetval;
  if (!set) return S_OK;
  xmlXPathNodeSetSort(set);  // document order
  out->reserve(static_cast<size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) {
    xmlNodePtr n = set->nodeTab[i];
    if (IsDomNode(n) && n->type != XML_DTD_NODE) out->push_back(n);
  }
  return S_OK;
}

}  // namespace dom
}  // namespace lr::xml
