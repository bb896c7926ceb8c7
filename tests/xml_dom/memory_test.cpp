// Detached nodes (created, removed, replaced, detached by put_text) are
// freed once nothing refers to them, and never twice. libxml2's allocator
// is replaced by a counting one to see what stays allocated.
#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dom_test_util.h"

using namespace domtest;

namespace {

std::atomic<long long> g_bytes{0};

void* CountingMalloc(size_t n) {
  void* p = std::malloc(n);
  if (p) g_bytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void CountingFree(void* p) {
  if (p) g_bytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void* CountingRealloc(void* p, size_t n) {
  long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = std::realloc(p, n);
  if (q) g_bytes += static_cast<long long>(malloc_usable_size(q)) - before;
  return q;
}
char* CountingStrdup(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(CountingMalloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

// Everything the DOM does with nodes that leave the tree.
void Churn(IXMLDOMDocument2* doc) {
  CComPtr<IXMLDOMNode> root = One(doc, u"r");
  for (int i = 0; i < 20; ++i) {
    CComPtr<IXMLDOMElement> e;
    doc->createElement(CComBSTR(u"made"), &e);
    e->setAttribute(CComBSTR(u"k"), CComVariant(u"value"));
    CComPtr<IXMLDOMElement> kept;
    doc->createElement(CComBSTR(u"kept"), &kept);
    e->appendChild(kept, nullptr);  // dropped together with e
    CComPtr<IXMLDOMAttribute> a;
    doc->createAttribute(CComBSTR(u"lonely"), &a);
    CComPtr<IXMLDOMDocumentFragment> f;
    doc->createDocumentFragment(&f);

    CComPtr<IXMLDOMElement> child;
    doc->createElement(CComBSTR(u"child"), &child);
    root->appendChild(child, nullptr);
    CComPtr<IXMLDOMElement> replacement;
    doc->createElement(CComBSTR(u"replacement"), &replacement);
    root->replaceChild(replacement, child, nullptr);
    root->removeChild(replacement, nullptr);

    CComPtr<IXMLDOMElement> holder;
    doc->createElement(CComBSTR(u"holder"), &holder);
    holder->put_text(CComBSTR(u"one"));
    CComPtr<IXMLDOMNode> text;
    holder->get_firstChild(&text);
    holder->put_text(CComBSTR(u"two"));  // `text` detached but held
    holder->put_text(CComBSTR(u"three"));  // the unheld text goes at once

    // A held grandchild outlives its removed (and released) ancestors, and
    // can move back into the tree out of the detached subtree.
    CComPtr<IXMLDOMElement> outer, inner, leaf;
    doc->createElement(CComBSTR(u"outer"), &outer);
    doc->createElement(CComBSTR(u"inner"), &inner);
    doc->createElement(CComBSTR(u"leaf"), &leaf);
    inner->appendChild(leaf, nullptr);
    outer->appendChild(inner, nullptr);
    root->appendChild(outer, nullptr);
    root->removeChild(outer, nullptr);
    outer.Release();
    inner.Release();
    EXPECT_EQ(u"<leaf/>", Xml(leaf));
    root->appendChild(leaf, nullptr);  // frees outer and inner, now unreferenced
    root->removeChild(leaf, nullptr);

    CComPtr<IXMLDOMNode> clone;
    root->cloneNode(VARIANT_TRUE, &clone);
    CComPtr<IXMLDOMNodeList> list;
    doc->selectNodes(CComBSTR(u"//*"), &list);
    CComQIPtr<IXMLDOMElement> r(root);
    r->setAttribute(CComBSTR(u"x"), CComVariant(u"1"));
    r->removeAttribute(CComBSTR(u"x"));
  }
}

}  // namespace

TEST(DomMemory, DetachedNodesAreFreedOnce) {
  auto doc = Parse(u"<r><fixed/></r>");
  ASSERT_EQ(0, xmlMemSetup(CountingFree, CountingMalloc, CountingRealloc, CountingStrdup));
  Churn(doc);  // warm up: libxml2 keeps some buffers once made
  const long long before = g_bytes.load();
  for (int round = 0; round < 10; ++round) Churn(doc);
  const long long grown = g_bytes.load() - before;
  EXPECT_LE(grown, 256) << "bytes kept by 200 rounds of detached nodes";
  EXPECT_EQ(u"<r><fixed/></r>", Xml(One(doc, u"r")));

  // Whole documents with detached nodes, released.
  const long long beforeDocs = g_bytes.load();
  for (int i = 0; i < 10; ++i) {
    auto d = Parse(u"<r><fixed/></r>");
    Churn(d);
    CComPtr<IXMLDOMElement> orphan;
    d->createElement(CComBSTR(u"orphan"), &orphan);  // released after its document
    d.Release();
  }
  EXPECT_LE(g_bytes.load() - beforeDocs, 256);
  xmlMemSetup(std::free, std::malloc, std::realloc, strdup);
}
