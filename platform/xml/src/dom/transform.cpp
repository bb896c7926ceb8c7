// XSLT 1.0 transformation of a node into text.
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "dom/internal.h"

namespace lr::xml::dom {
namespace {

// Swallows libxslt's messages, so a failed transformation shows in the HRESULT alone.
void QuietXslt(void*, const char*, ...) {}

// Stylesheets may read and write nothing: no file, no directory, no network.
xsltSecurityPrefsPtr Prefs() {
  // Built once, on the first call, and kept for the life of the process. If the allocation fails
  // the null stays, and transformNode then answers E_OUTOFMEMORY.
  static xsltSecurityPrefsPtr prefs = [] {
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    if (p) {
      xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
      xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
      xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
      xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
      xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
      xsltSetDefaultSecurityPrefs(p);  // also for xsl:import and xsl:include
    }
    return p;
  }();
  return prefs;
}

// A document of its own holding a copy of n (a whole document, or n as its
// document element), without the declaration instruction.
xmlDocPtr StandaloneCopy(xmlNodePtr n) {
  xmlDocPtr copy = nullptr;
  if (n->type == XML_DOCUMENT_NODE) {
    copy = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(n), 1);
  } else if (n->type == XML_ELEMENT_NODE) {
    copy = xmlNewDoc(BAD_CAST "1.0");
    if (copy) {
      // Until it is set as the root the copied element belongs to no tree. Failure here must free
      // the new document by hand.
      xmlNodePtr e = xmlDocCopyNode(n, copy, 1);
      if (!e) {
        xmlFreeDoc(copy);
        return nullptr;
      }
      xmlDocSetRootElement(copy, e);
    }
  }
  if (copy) {
    // The declaration is kept as a node of the tree, so it would otherwise take part in the
    // transformation. Unlinking merely detaches it, hence the separate free.
    if (xmlNodePtr decl = DeclarationOf(copy)) {
      xmlUnlinkNode(decl);
      xmlFreeNode(decl);
    }
  }
  return copy;
}

}  // namespace

// Run at load, so that the default preferences and the silent error handler are in place before
// the first transformation.
void InitTransforms() {
  Prefs();
  xsltSetGenericErrorFunc(nullptr, QuietXslt);
}

namespace ops {

// Works on copies of both trees, as libxslt takes over the stylesheet document and may alter what
// it is given. The callers' nodes stay as they were.
HRESULT transformNode(NodeCore* c, IXMLDOMNode* stylesheet, BSTR* out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    NodeCore* sc = CoreOf(stylesheet);
    if (!sc) return E_INVALIDARG;
    xmlNodePtr sheetNode = sc->Node();
    xmlNodePtr srcNode = c->Node();
    if ((sheetNode->type != XML_DOCUMENT_NODE && sheetNode->type != XML_ELEMENT_NODE) ||
        (srcNode->type != XML_DOCUMENT_NODE && srcNode->type != XML_ELEMENT_NODE))
      return E_INVALIDARG;
    xsltSecurityPrefsPtr prefs = Prefs();
    if (!prefs) return E_OUTOFMEMORY;

    xmlDocPtr sheetDoc = StandaloneCopy(sheetNode);
    if (!sheetDoc) return E_OUTOFMEMORY;
    xsltStylesheetPtr sheet = xsltParseStylesheetDoc(sheetDoc);  // owns sheetDoc from here
    // When parsing fails no stylesheet has taken the copy, so it is still ours to free; after
    // success xsltFreeStylesheet frees it.
    if (!sheet) {
      xmlFreeDoc(sheetDoc);
      return E_FAIL;
    }
    xmlDocPtr src = StandaloneCopy(srcNode);
    if (!src) {
      xsltFreeStylesheet(sheet);
      return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    // The context is made here, not left to libxslt, so that the preferences and the error handler
    // are set before the run and the state can be read after it.
    xsltTransformContextPtr tctx = xsltNewTransformContext(sheet, src);
    xmlDocPtr res = nullptr;
    if (!tctx) {
      hr = E_OUTOFMEMORY;
    } else {
      xsltSetCtxtSecurityPrefs(prefs, tctx);
      xsltSetTransformErrorFunc(tctx, nullptr, QuietXslt);
      res = xsltApplyStylesheetUser(sheet, src, nullptr, nullptr, nullptr, tctx);
      // A result tree alone does not prove success: a run stopped by xsl:message with
      // terminate="yes" can leave a partial one, which the state reveals.
      if (!res || tctx->state != XSLT_STATE_OK) hr = E_FAIL;
    }
    std::string text;
    if (hr == S_OK) {
      // Written as UTF-8 whatever the output encoding says: the result is a
      // string.
      xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
      if (!buf) {
        hr = E_OUTOFMEMORY;
      } else {
        if (xsltSaveResultTo(buf, res, sheet) < 0) hr = E_FAIL;
        const xmlChar* content = xmlOutputBufferGetContent(buf);
        // The content belongs to the buffer, so it has to be copied before the close below frees
        // it.
        if (content) text.assign(C(content), xmlOutputBufferGetSize(buf));
        xmlOutputBufferClose(buf);
      }
    }
    if (res) xmlFreeDoc(res);
    // The context refers to both the source and the stylesheet, so it is freed ahead of them.
    if (tctx) xsltFreeTransformContext(tctx);
    xmlFreeDoc(src);
    xsltFreeStylesheet(sheet);
    if (FAILED(hr)) return hr;
    return Utf8ToBstr(text, out);
  });
}

}  // namespace ops
}  // namespace lr::xml::dom
