/*
 * Holds a schema as an MSXML document, and controls how that document is checked, replaced, saved
 * and reached through objects. FinalConstruct must succeed first: it prepares the XML schema cache
 * and the resource documents that later calls draw on. A load reads into a separate document, runs
 * the parser's schema check and then the validators, and only then makes it m_doc, the document
 * the object cache is indexed on. New function definitions take a similar path: they are tried on
 * a scratch copy before they replace the old ones in m_doc. Saving works on a copy as well,
 * because the object ids kept in the live document are stripped from what is written.
 */
#include "model/Schema.h"

#include <algorithm>
#include <string>

#include "com/comerror.h"
#include "com/trace.h"
#include "design/ColumnSelector.h"
#include "design/FuncSelector.h"
#include "model/CoreModule.h"
#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "model/SchemaValidation.h"
#include "model/XMLBasedObj.h"
#include "res/res.h"
#include "ui/dialogs.h"
#include "ui/drawing.h"

namespace {

// Both ids name the same MSXML version on purpose: a schema cache can only be attached to
// documents of its own version, so they have to change together.
constexpr char16_t kDocumentProgId[] = u"MSXML2.DOMDocument.3.0";
constexpr char16_t kSchemaCacheProgId[] = u"MSXML2.XMLSchemaCache.3.0";

CComVariant DispatchVariant(IDispatch* p) { return CComVariant(p); }

// The length comes from the BSTR itself, so embedded null characters survive. A null BSTR has
// length 0 and gives an empty string.
std::u16string ToString(BSTR s) { return std::u16string(s ? s : u"", SysStringLen(s)); }

// The digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
std::u16string DecimalText(int n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Finds the first match of xpath relative to context and hands the caller a reference to it. No
// match and a match that is not an element both give E_FAIL, so on success the element is
// non-null.
HRESULT SelectElement(IXMLDOMNode* context, const char16_t* xpath, IXMLDOMElement** element) {
  *element = nullptr;
  CComPtr<IXMLDOMNode> node;
  HRESULT hr = context->selectSingleNode(CComBSTR(xpath), &node);
  if (FAILED(hr)) return hr;
  // A search without a match is not a failed HRESULT in MSXML, so the null node has to be tested
  // separately.
  if (!node) return E_FAIL;
  hr = node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
  return FAILED(hr) ? E_FAIL : S_OK;
}

// The source line of a parse error as it is quoted in a message: the part
// around the error's column, so that a document written on one long line
// is not quoted whole.
std::u16string QuotedSource(std::u16string_view line, LONG linepos) {
  constexpr size_t kBefore = 40, kAfter = 40;
  // The parser counts columns from 1. For a 200-character line and linepos 101, at is 100, start
  // 60 and end 140, so 80 characters are quoted with "..." on both sides.
  size_t at = linepos > 0 ? static_cast<size_t>(linepos - 1) : 0;
  // Without this limit a column past the end could make substr throw. With 200 characters and
  // linepos 300, at becomes 200 and the last 40 characters are quoted, with "..." only in front.
  if (at > line.size()) at = line.size();
  size_t start = at > kBefore ? at - kBefore : 0;
  size_t end = std::min(line.size(), at + kAfter);
  std::u16string out = u"\"";
  if (start > 0) out += u"...";
  out.append(line.substr(start, end - start));
  if (end < line.size()) out += u"...";
  out += u'"';
  return out;
}

// The error of a load that did not succeed: the parser's code (E_FAIL when
// it carries no failure) with its reason, ". " and the source text of the
// error as the description, as sentences: one full stop after the reason,
// the source quoted around the error, and a sentence of our own when the
// parser gives no reason (a source of a type that cannot be loaded).
HRESULT ParseFailure(IXMLDOMParseError* error, HRESULT loadHr) {
  LONG code = 0;
  LONG linepos = 0;
  CComBSTR reason;
  CComBSTR srcText;
  if (error) {
    error->get_errorCode(&code);
    error->get_reason(&reason);
    error->get_srcText(&srcText);
    error->get_linepos(&linepos);
  }
  HRESULT hr = static_cast<HRESULT>(code);
  // A refused document may come with a success code from load, so the result is chosen in order:
  // the parser's failure, then the load's failure, then E_FAIL. The fallback text below depends on
  // this choice.
  if (SUCCEEDED(hr)) hr = FAILED(loadHr) ? loadHr : E_FAIL;
  std::u16string text = ToString(reason);
  // Parser reasons can end in a full stop and a line break. "Bad tag.\r\n" is cut to "Bad tag"
  // here and gets exactly one stop back below; a reason made only of such characters counts as
  // none.
  while (!text.empty() && (text.back() == u'.' || text.back() == u' ' || text.back() == u'\n' ||
                           text.back() == u'\r'))
    text.pop_back();
  if (text.empty())
    text = hr == E_INVALIDARG ? u"The source is neither a path, a stream nor a document"
                              : u"The document cannot be loaded";
  text += u'.';
  if (srcText.Length() != 0) text += u" The error is at " + QuotedSource(ToString(srcText), linepos) + u'.';
  return CSchema::Error(text, hr);
}

// Takes the error from the document and leaves the wording to the overload above, which accepts a
// null error and then relies on loadHr alone.
HRESULT ParseFailure(IXMLDOMDocument* doc, HRESULT loadHr) {
  CComPtr<IXMLDOMParseError> error;
  if (FAILED(doc->get_parseError(&error))) error.Release();
  return ParseFailure(error, loadHr);
}

}  // namespace

CSchema::CSchema()
    : m_cache(this),
      m_constDoubleQuoteSubstitute(u"\"\""),
      m_constSingleQuoteSubstitute(u"''"),
      m_constDateTimeFormat(u""),
      m_constDateTimeFormatSQL(u""),
      m_constBoolTrue(u"-1"),
      m_constBoolFalse(u"0") {}

CSchema::~CSchema() = default;

HRESULT CSchema::Error(const std::u16string& description, HRESULT hr) {
  return ReportSchemaError(hr, description);
}

// ParseFailure is local to this source file; this member gives code outside it the same error text
// that load reports.
HRESULT CSchema::LoadFailure(IXMLDOMDocument* doc, HRESULT loadHr) { return ParseFailure(doc, loadHr); }

HRESULT CSchema::UseXmlSchema(IXMLDOMDocument2* doc) {
  // The cache must be attached before the document is loaded, because the parser validates while
  // it reads.
  HRESULT hr = doc->putref_schemas(DispatchVariant(m_schemaCache));
  if (FAILED(hr)) return hr;
  // The document keeps what its text says: an absent attribute stays
  // absent, so that saving writes back no attribute the user never wrote.
  return doc->setProperty(CComBSTR(u"SchemaDefaults"), CComVariant(false));
}

HRESULT CSchema::CreateValidatingDocument(IXMLDOMDocument2** doc) {
  if (doc == nullptr) return E_POINTER;
  *doc = nullptr;
  // The new document stays in a local pointer until every step has succeeded, so a failure leaves
  // *doc null and releases the half-prepared document.
  CComPtr<IXMLDOMDocument2> d;
  HRESULT hr = CreateDocument(&d);
  if (FAILED(hr)) return hr;
  hr = UseXmlSchema(d);
  if (FAILED(hr)) return hr;
  *doc = d.Detach();
  return S_OK;
}

// A non-null m_doc does not show that a model is loaded, since FinalConstruct already puts an
// empty schema element there. m_loaded tells the two apart, and load sets it only after the last
// check.
HRESULT CSchema::CheckLoaded() const {
  if (m_loaded) return S_OK;
  return Error(u"schema not loaded.", LR_E_SCHEMA_NOT_LOADED);
}

HRESULT CSchema::CreateDocument(IXMLDOMDocument2** doc) {
  *doc = nullptr;
  CComPtr<IXMLDOMDocument2> d;
  HRESULT hr = d.CoCreateInstance(kDocumentProgId);
  if (FAILED(hr)) return hr;
  // With synchronous loading, load returns when parsing is finished, so callers can read the
  // success flag and the parse error at once.
  d->put_async(VARIANT_FALSE);
  // MSXML 3.0 selects with the older XSLPattern language unless told otherwise, and the paths in
  // this class are written as XPath.
  hr = d->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
  if (FAILED(hr)) return hr;
  *doc = d.Detach();
  return S_OK;
}

HRESULT CSchema::LoadResourceDocument(HMODULE module, const char16_t* name, IXMLDOMDocument2** doc) {
  *doc = nullptr;
  CComPtr<IStream> stream;
  if (FAILED(LoadResourceStream(module, u"XML", name, &stream))) return E_FAIL;
  CComPtr<IXMLDOMDocument2> d;
  HRESULT hr = CreateDocument(&d);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The stream is passed as an IUnknown variant, which the DOM queries for IStream. The local
  // pointer keeps it alive during the load.
  CComVariant source(static_cast<IUnknown*>(stream.p));
  hr = d->load(source, &ok);
  // A document that does not parse gives S_FALSE and a false flag, which FAILED alone would let
  // through.
  if (FAILED(hr) || ok != VARIANT_TRUE) return E_FAIL;
  *doc = d.Detach();
  return S_OK;
}

HRESULT CSchema::FinalConstruct() {
  lr::Trace("CSchema::FinalConstruct\n");
  HRESULT hr = S_OK;
  HMODULE self = _Module.GetModuleInstance();
  // The loop body runs once; break serves as a jump to the shared error trace below. What was
  // created before the failing step stays in the members, where FinalRelease can free it.
  do {
    if (lr::ModulePath(self).empty()) {
      hr = E_FAIL;
      break;
    }
    hr = CreateDocument(&m_doc);
    if (FAILED(hr)) break;
    VARIANT_BOOL ok = VARIANT_FALSE;
    m_doc->loadXML(CComBSTR(u"<schema></schema>"), &ok);

    hr = LoadResourceDocument(self, u"xschema.xml", &m_xschemaDoc);
    if (FAILED(hr)) break;
    hr = m_schemaCache.CoCreateInstance(kSchemaCacheProgId);
    if (FAILED(hr)) break;
    // The cache is filled here, before UseXmlSchema can attach it to a document.
    hr = m_schemaCache->add(CComBSTR(u""), DispatchVariant(m_xschemaDoc));
    if (FAILED(hr)) break;

    // The library has to be loaded before the next two documents, which are resources in it;
    // xschema.xml above comes from this module instead.
    m_hResLib = lr::res::LoadResourceLibrary(self, u"\\lrres.dll");
    if (m_hResLib == nullptr) {
      hr = E_FAIL;
      break;
    }
    hr = LoadResourceDocument(m_hResLib, u"funcs.xml", &m_funcDefsDoc);
    if (FAILED(hr)) break;
    hr = LoadResourceDocument(m_hResLib, u"blank.xml", &m_blankDoc);
    if (FAILED(hr)) break;

    // The design picture, bitmap 100 of the core library itself.
    HRSRC picture = FindResourceW(self, MAKEINTRESOURCEW(100), RT_BITMAP);
    // Resource memory belongs to the module and is not freed here. The bitmap made from it does
    // belong to this object, and FinalRelease deletes it.
    void* bytes = picture ? LockResource(LoadResource(self, picture)) : nullptr;
    m_designPicture = bytes ? LoadBitmapFromBytes(bytes, SizeofResource(self, picture)) : nullptr;
    SIZE pixels{};
    // A picture that is missing or cannot be measured fails construction, so m_designPictureSize
    // is valid whenever construction succeeds.
    if (m_designPicture == nullptr || !GetBitmapSize(m_designPicture, &pixels)) {
      hr = E_FAIL;
      break;
    }
    m_designPictureSize = SIZEL{lr::ui::PixelsToHimetric(pixels.cx), lr::ui::PixelsToHimetric(pixels.cy)};
  } while (false);
  if (FAILED(hr)) {
    // The com_error is built only to look up the message for the trace. It is not thrown; the
    // caller gets hr.
    lr::com_error e(hr);
    lr::Trace("error in CSchema::FinalConstruct: 0x%08x, %s.\r\n", static_cast<unsigned>(hr),
              lr::TraceText(e.ErrorMessage()).c_str());
  }
  return hr;
}

void CSchema::FinalRelease() {
  // Cached objects are detached first, while the documents are still held.
  m_cache.DetachChildsFromCache(u"", true);
  m_selection.Clear();
  if (m_hResLib != nullptr) {
    FreeLibrary(m_hResLib);
    // The handle is cleared so that a second pass would not free it again; the bitmap below is
    // treated the same way.
    m_hResLib = nullptr;
  }
  m_tempDoc.Release();
  m_doc.Release();
  m_funcDefsDoc.Release();
  m_blankDoc.Release();
  m_placeholderDoc.Release();
  m_schemaCache.Release();
  m_xschemaDoc.Release();
  if (m_designPicture != nullptr) {
    DeleteObject(m_designPicture);
    m_designPicture = nullptr;
  }
}

BSTR CSchema::TrueText() { return _Module.TrueText(); }
BSTR CSchema::FalseText() { return _Module.FalseText(); }
BSTR CSchema::NotText() { return _Module.NotText(); }

// ---------------------------------------------------------------------------
// Document life cycle
// ---------------------------------------------------------------------------
STDMETHODIMP CSchema::load(VARIANT source) {
  LR_TRY
  CComVariant src;
  // Resolves a by-reference variant, as script callers pass them, so that the type test below sees
  // the value itself.
  HRESULT hr = VariantCopyInd(&src, &source);
  if (FAILED(hr)) return hr;
  // An empty source counts as success but changes nothing: the current model stays and no event is
  // sent.
  if (src.vt == VT_EMPTY) return S_OK;

  // The source is read once, into a document that validates against the
  // XML schema; once every rule holds, that document becomes the main one.
  m_tempDoc.Release();
  CComPtr<IXMLDOMDocument2> temp;
  hr = CreateValidatingDocument(&temp);
  if (FAILED(hr)) return hr;
  // While load runs, the member refers to the same document as temp.
  m_tempDoc = temp;
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = temp->load(src, &ok);
  if (FAILED(hr) || ok != VARIANT_TRUE) {
    hr = LoadFailure(temp, hr);
    m_tempDoc.Release();
    return hr;
  }
  // Releases m_tempDoc on every way out from here on, whether by return or by exception. It holds
  // a reference to the member, not a copy, so the member itself is cleared. On success m_doc has
  // its own reference by then and the document lives on.
  struct ReleaseTemp {
    CComPtr<IXMLDOMDocument2>& doc;
    ~ReleaseTemp() { doc.Release(); }
  } releaseTemp{m_tempDoc};

  CComPtr<IXMLDOMElement> root;
  hr = temp->get_documentElement(&root);
  if (FAILED(hr) || !root) return E_FAIL;
  // The ids go in after the parser has checked the text against the XML schema and before the
  // validators below run; TryFunctionDefs keeps the same order.
  hr = AssignObjectIds(root, m_cache.Delimiter());
  if (FAILED(hr)) return hr;

  hr = ValidateSchema(temp);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> defs;
  hr = SelectElement(temp, u"schema/functiondefs", &defs);
  if (FAILED(hr)) return hr;
  hr = ValidateFunctionDefs(temp, defs);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> query;
  hr = SelectElement(temp, u"schema/query", &query);
  if (FAILED(hr)) return hr;
  hr = ValidateQuery(temp, query);
  if (FAILED(hr)) return hr;

  // The main document is never validated again on later edits.
  CComVariant none;
  // A null variant detaches the schema cache from the document.
  none.vt = VT_NULL;
  hr = temp->putref_schemas(none);
  if (FAILED(hr)) return hr;

  // The steps that can turn the source down are all above, so a rejected source leaves the
  // previous document, selection and cached objects in place. The index is reset only once m_doc
  // is the new document, and the event comes last so that a handler calling back finds the new
  // state.
  m_doc = temp;
  m_loaded = true;
  ForgetKeptDocument();
  m_selection.Clear();
  m_cache.DetachChildsFromCache(u"", true);
  m_cache.ResetIndex(m_doc);
  Fire_SchemaLoaded();
  return S_OK;
  LR_CATCH_RETURN
}

namespace {

// The XML declaration that every saved document starts with, put first in
// doc.
HRESULT PutDeclaration(IXMLDOMDocument2* doc) {
  CComPtr<IXMLDOMProcessingInstruction> pi;
  // The encoding named here also decides the bytes: MSXML's save writes the text in the encoding
  // of the declaration.
  HRESULT hr = doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(u"version=\"1.0\" encoding=\"utf-8\""), &pi);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> first;
  doc->get_firstChild(&first);
  CComVariant before;
  // Both branches of CopyForSave leave an element in the document, so the declaration is inserted
  // ahead of it. XML allows nothing before the declaration.
  if (first) before = CComVariant(static_cast<IDispatch*>(first.p));
  CComPtr<IXMLDOMNode> added;
  return doc->insertBefore(pi, before, &added);
}

}  // namespace

// Builds an independent document with element as its root and a fresh declaration in front.
// Nothing in the source document is changed, which is what lets SaveCopy strip ids from the
// result.
HRESULT CSchema::CopyForSave(IXMLDOMNode* element, IXMLDOMDocument2** out) {
  *out = nullptr;
  CComPtr<IXMLDOMNode> parent;
  HRESULT hr = element->get_parentNode(&parent);
  if (FAILED(hr)) return hr;
  DOMNodeType parentType = NODE_INVALID;
  // The parent decides the route: the document element of m_doc has the document as parent, while
  // functiondefs has the schema element and goes through the second branch.
  if (parent) parent->get_nodeType(&parentType);
  CComPtr<IXMLDOMDocument2> copy;
  if (parentType == NODE_DOCUMENT) {
    // The document element: the whole document is copied in one pass, and
    // everything beside the document element left out.
    CComPtr<IXMLDOMNode> clone;
    hr = parent->cloneNode(VARIANT_TRUE, &clone);
    if (FAILED(hr)) return hr;
    copy = CComQIPtr<IXMLDOMDocument2>(clone.p);
    if (!copy) return E_FAIL;
    // Set on the clone itself, so that searches in it do not depend on cloning to carry the
    // property over.
    hr = copy->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNode> child;
    copy->get_firstChild(&child);
    while (child) {
      CComPtr<IXMLDOMNode> next;
      // The next sibling is fetched before the removal, because a removed node no longer has one.
      child->get_nextSibling(&next);
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      // This drops an old declaration too. A source of declaration, comment and schema element is
      // reduced to the schema element, and PutDeclaration then adds the only declaration.
      if (type != NODE_ELEMENT) {
        CComPtr<IXMLDOMNode> removed;
        hr = copy->removeChild(child, &removed);
        if (FAILED(hr)) return hr;
      }
      child = std::move(next);
    }
  } else {
    hr = CreateDocument(&copy);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNode> clone;
    // The element is cloned because appending it directly would move it out of the live document.
    hr = element->cloneNode(VARIANT_TRUE, &clone);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNode> added;
    hr = copy->appendChild(clone, &added);
    if (FAILED(hr)) return hr;
  }
  hr = PutDeclaration(copy);
  if (FAILED(hr)) return hr;
  *out = copy.Detach();
  return S_OK;
}

HRESULT CSchema::SaveCopy(IXMLDOMNode* element, VARIANT destination) {
  CComPtr<IXMLDOMDocument2> copy;
  HRESULT hr = CopyForSave(element, &copy);
  if (FAILED(hr)) return hr;
  // Ids belong to the loaded model only. They are removed from the copy, and a later load assigns
  // them again.
  hr = RemoveObjectIds(copy);
  if (FAILED(hr)) return hr;
  CComVariant dest;
  hr = VariantCopyInd(&dest, &destination);
  if (FAILED(hr)) return hr;
  hr = copy->save(dest);
  // Only the depth error gets a description of its own; other results of the save go back as they
  // are.
  if (hr == lr::xml::XML_E_TOODEEP) return TooDeepToSave();
  return hr;
}

HRESULT CSchema::TooDeepToSave() {
  return Error(u"The document is nested more than " + DecimalText(lr::xml::kMaxNestingDepth) +
                   u" elements deep and would not load again, so it was not saved.",
               lr::xml::XML_E_TOODEEP);
}

STDMETHODIMP CSchema::save(VARIANT destination) {
  LR_TRY
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> root;
  hr = m_doc->get_documentElement(&root);
  if (FAILED(hr) || !root) return E_FAIL;
  return SaveCopy(root, destination);
  LR_CATCH_RETURN
}

// Puts newDefs into the live document without checking it, so it must already have passed
// TryFunctionDefs, as both callers ensure. The element is moved, not copied, out of the document
// it came from.
HRESULT CSchema::ReplaceFunctionDefs(IXMLDOMElement* newDefs) {
  CComPtr<IXMLDOMElement> old;
  HRESULT hr = SelectElement(m_doc, u"schema/functiondefs", &old);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> parent;
  hr = old->get_parentNode(&parent);
  if (FAILED(hr) || !parent) return E_FAIL;
  CComPtr<IXMLDOMNode> replaced;
  hr = parent->replaceChild(newDefs, old, &replaced);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> defs;
  hr = SelectElement(m_doc, u"schema/functiondefs", &defs);
  if (FAILED(hr)) return hr;
  hr = AssignObjectIds(defs, m_cache.Delimiter());
  if (FAILED(hr)) return hr;

  // The old objects are detached before the lookup below, so that the event carries an object for
  // the new definitions.
  m_cache.DetachChildsFromCache(u"functiondefs", true);
  // The new FunctionDefs object goes with the event; the event is sent
  // also when the model has no object for it.
  CComPtr<IDispatch> obj;
  m_cache.GetObject(u"functiondefs", &obj);
  CComBSTR oid(u"functiondefs");
  Fire_ObjectChanged(oid, obj, CComBSTR(u"functiondefs"));
  SetDirty(true);
  return S_OK;
}

// On success *checked is the element inside the scratch copy, with its ids assigned, and the
// caller owns the reference. On failure it stays null and m_doc is untouched.
HRESULT CSchema::TryFunctionDefs(IXMLDOMElement* newDefs, IXMLDOMElement** checked) {
  *checked = nullptr;
  // Try a copy of the new definitions on a copy of the document first: they
  // must be valid, and the query must still find every definition it names.
  CComPtr<IXMLDOMNode> defsCopy;
  // replaceChild moves its argument, so a clone is used and the caller's document keeps its
  // definitions.
  HRESULT hr = newDefs->cloneNode(VARIANT_TRUE, &defsCopy);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> scratchNode;
  hr = m_doc->cloneNode(VARIANT_TRUE, &scratchNode);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMDocument2> scratch(scratchNode);
  if (!scratch) return E_FAIL;
  scratch->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
  CComPtr<IXMLDOMElement> scratchOld;
  hr = SelectElement(scratch, u"schema/functiondefs", &scratchOld);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> scratchParent;
  hr = scratchOld->get_parentNode(&scratchParent);
  if (FAILED(hr) || !scratchParent) return E_FAIL;
  CComPtr<IXMLDOMNode> replaced;
  hr = scratchParent->replaceChild(defsCopy, scratchOld, &replaced);
  if (FAILED(hr)) return hr;
  // Against the XML schema as a load checks it (absent attributes stay
  // absent, as they do in a load).
  hr = UseXmlSchema(scratch);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMParseError> invalid;
  hr = scratch->validate(&invalid);
  // An invalid document gives S_FALSE, so the test is against S_OK and not FAILED. The code below
  // likewise falls back to E_FAIL when the parser's own code is no failure.
  if (hr != S_OK) {
    LONG code = 0;
    CComBSTR reason;
    if (invalid) {
      invalid->get_errorCode(&code);
      invalid->get_reason(&reason);
    }
    HRESULT failure = FAILED(static_cast<HRESULT>(code)) ? static_cast<HRESULT>(code) : E_FAIL;
    return Error(ToString(reason), failure);
  }
  CComPtr<IXMLDOMElement> scratchDefs;
  hr = SelectElement(scratch, u"schema/functiondefs", &scratchDefs);
  if (FAILED(hr)) return hr;
  AssignObjectIds(scratchDefs, m_cache.Delimiter());
  hr = ValidateFunctionDefs(scratch, scratchDefs);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> scratchQuery;
  hr = SelectElement(scratch, u"schema/query", &scratchQuery);
  if (FAILED(hr)) return hr;
  hr = ValidateQuery(scratch, scratchQuery);
  if (FAILED(hr)) return hr;
  *checked = scratchDefs.Detach();
  return S_OK;
}

STDMETHODIMP CSchema::loadFunctionDefs(VARIANT source) {
  LR_TRY
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  CComVariant src;
  hr = VariantCopyInd(&src, &source);
  if (FAILED(hr)) return hr;
  // Only a string or an object is accepted, judged after by-reference variants are resolved; an
  // empty variant is an error here, unlike in load.
  if (src.vt != VT_BSTR && src.vt != VT_DISPATCH) return E_INVALIDARG;
  CComPtr<IXMLDOMDocument2> doc;
  hr = CreateDocument(&doc);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->load(src, &ok);
  if (FAILED(hr) || ok != VARIANT_TRUE) return E_FAIL;
  CComPtr<IXMLDOMElement> newDefs;
  // functiondefs must be the document element, the form saveFunctionDefs writes. A full schema
  // document has it one level down and fails here.
  if (FAILED(SelectElement(doc, u"functiondefs", &newDefs))) return E_FAIL;

  CComPtr<IXMLDOMElement> checked;
  hr = TryFunctionDefs(newDefs, &checked);
  if (FAILED(hr)) return hr;
  return ReplaceFunctionDefs(checked);
  LR_CATCH_RETURN
}

STDMETHODIMP CSchema::saveFunctionDefs(VARIANT destination) {
  LR_TRY
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> defs;
  hr = SelectElement(m_doc, u"schema/functiondefs", &defs);
  if (FAILED(hr)) return hr;
  const VARIANT* dest = &destination;
  // One level of indirection is removed, for the type test only. SaveCopy receives the original
  // variant and resolves it itself.
  if (dest->vt == (VT_BYREF | VT_VARIANT) && dest->pvarVal != nullptr) dest = dest->pvarVal;
  if (dest->vt != VT_BSTR && dest->vt != (VT_BYREF | VT_BSTR)) return E_INVALIDARG;
  return SaveCopy(defs, destination);
  LR_CATCH_RETURN
}

STDMETHODIMP CSchema::ResetFunctionDefs() {
  LR_TRY
  CComPtr<IXMLDOMDocument2> defsDoc;
  if (m_hResLib == nullptr || FAILED(LoadResourceDocument(m_hResLib, u"funcs.xml", &defsDoc))) return E_FAIL;
  CComPtr<IXMLDOMElement> defs;
  HRESULT hr = defsDoc->get_documentElement(&defs);
  if (FAILED(hr) || !defs) return E_FAIL;
  // The query may use a definition the defaults lack: then the document
  // would not load again, so nothing is replaced.
  CComPtr<IXMLDOMElement> checked;
  hr = TryFunctionDefs(defs, &checked);
  if (FAILED(hr)) return hr;
  hr = ReplaceFunctionDefs(checked);
  if (FAILED(hr)) return hr;
  // TryFunctionDefs worked on a clone, so defsDoc still holds its definitions and can be kept. It
  // is stored only after the replacement succeeded.
  m_funcDefsDoc = defsDoc;
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CSchema::GetObject(BSTR Id, IDispatch** object) {
  LR_TRY
  if (object == nullptr) return E_FAIL;
  *object = nullptr;
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  std::u16string id;
  // Callers pass ids in their XML-name form, while the cache is asked with the decoded text.
  if (FAILED(DecodeXmlName(ToString(Id), &id))) return E_FAIL;
  CComPtr<IDispatch> obj;
  hr = m_cache.GetObject(id, &obj);
  if (FAILED(hr)) return hr;
  // A successful lookup without an object is reported as a failure, so callers never get S_OK with
  // null.
  if (!obj) return E_FAIL;
  *object = obj.Detach();
  return S_OK;
  LR_CATCH_RETURN
}

namespace {

template <class Itf>
HRESULT FetchAs(_CObjectsCache& cache, const char16_t* id, Itf** pVal) {
  CComPtr<IDispatch> obj;
  HRESULT hr = cache.GetObject(id, &obj);
  if (FAILED(hr)) return hr;
  // QueryInterface adds the reference the caller receives; the one in obj is released on return.
  return obj->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(pVal));
}

}  // namespace

STDMETHODIMP CSchema::get_Tables(ITables** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return FetchAs(m_cache, u"tables", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CSchema::get_Schema(IDispatch** pVal) {
  if (pVal == nullptr) return E_POINTER;
  // Ids whose writing was put off are written first, so the caller sees them in the document. What
  // is returned is the live document, not a copy, so edits made through it reach the model.
  m_cache.WriteDeferredIds();
  *pVal = m_doc;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

STDMETHODIMP CSchema::get_LTables(ILTables** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  return FetchAs(m_cache, u"ltables", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CSchema::get_Query(IQuery** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  return FetchAs(m_cache, u"query", pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CSchema::get_FunctionDefs(IFunctionDefs** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  HRESULT hr = CheckLoaded();
  if (FAILED(hr)) return hr;
  return FetchAs(m_cache, u"functiondefs", pVal);
  LR_CATCH_RETURN
}

HRESULT CSchema::AssignLayoutOids() {
  if (!m_doc) return E_FAIL;
  // The leading :: selects the free function of the same name; without it this member would hide
  // that function.
  return ::AssignLayoutOids(m_doc, m_cache.Delimiter());
}

// ---------------------------------------------------------------------------
// Blank query and placeholder document
// ---------------------------------------------------------------------------
HRESULT CSchema::FixBlankFdefid(IXMLDOMNode* root) {
  // The id contains the cache's delimiter, so it is built at run time. With "#" as delimiter it
  // would be "functiondefs/functiondef#and", which is then encoded as an XML name.
  std::u16string id = u"functiondefs/functiondef";
  id += m_cache.Delimiter();
  id += u"and";
  std::u16string oid;
  HRESULT hr = EncodeXmlName(id, &oid);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNodeList> functions;
  // The path starts with //, so it covers the whole document whatever node root is. Functions
  // without an fdefid are left alone; those that have one all get the same id.
  hr = root->selectNodes(CComBSTR(u"//function[@fdefid]"), &functions);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> node;
  while (functions->nextNode(&node) == S_OK && node) {
    CComQIPtr<IXMLDOMElement> element(node);
    if (element) element->setAttribute(CComBSTR(u"fdefid"), CComVariant(std::u16string_view(oid)));
    // The pointer must be empty before nextNode writes to it again, or the reference to this node
    // would be lost.
    node.Release();
  }
  return S_OK;
}

// Each call returns a fresh clone owned by the caller, so edits do not reach m_blankDoc.
HRESULT CSchema::CreateBlankQuery(IXMLDOMDocument2** doc) {
  if (doc == nullptr) return E_POINTER;
  *doc = nullptr;
  if (!m_blankDoc) return E_FAIL;
  CComPtr<IXMLDOMNode> clone;
  HRESULT hr = m_blankDoc->cloneNode(VARIANT_TRUE, &clone);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMDocument2> copy(clone);
  if (!copy) return E_FAIL;
  copy->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
  hr = FixBlankFdefid(copy);
  if (FAILED(hr)) return hr;
  *doc = copy.Detach();
  return S_OK;
}

// Unlike CreateBlankQuery, this parses its resource from the core module on each call, so there is
// no shared document to protect by cloning.
HRESULT CSchema::CreatePlaceholderDocument(IXMLDOMDocument2** doc) {
  if (doc == nullptr) return E_POINTER;
  *doc = nullptr;
  CComPtr<IXMLDOMDocument2> copy;
  HRESULT hr = LoadResourceDocument(_Module.GetModuleInstance(), u"sblank.xml", &copy);
  if (FAILED(hr)) return hr;
  hr = FixBlankFdefid(copy);
  if (FAILED(hr)) return hr;
  *doc = copy.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------
HRESULT CSchema::ValidateSchema(IXMLDOMDocument* doc) { return ValidateSchemaDocument(doc); }

// The definitions are checked from their element alone. ValidateQuery passes the document on as
// well, since a query refers to definitions outside its own element.
HRESULT CSchema::ValidateFunctionDefs(IXMLDOMDocument*, IXMLDOMElement* functionDefs) {
  return ValidateFunctionDefsElement(functionDefs);
}

HRESULT CSchema::ValidateQuery(IXMLDOMDocument* doc, IXMLDOMElement* query) {
  return ValidateQueryElement(doc, query);
}

// ---------------------------------------------------------------------------
// Members that come with the control-hosting and selector work
// ---------------------------------------------------------------------------
namespace {

// A new selector of class T that holds this control.
template <class T, class I>
HRESULT CreateSelector(ISchema* schema, I** selector) {
  if (selector == nullptr) return E_POINTER;
  *selector = nullptr;
  CComObject<T>* p = nullptr;
  HRESULT hr = CComObject<T>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  // CreateInstance returns an object with a reference count of zero. This reference is taken
  // before SetSchema runs and is the one the caller finally owns.
  p->AddRef();
  p->SetSchema(schema);
  *selector = p;
  return S_OK;
}

}  // namespace

// A null Selector is answered with E_POINTER by the shared helper, here and in CreateFuncSelector.
STDMETHODIMP CSchema::CreateColumnSelector(IColumnSelector** Selector) {
  return CreateSelector<CColumnSelector>(this, Selector);
}

STDMETHODIMP CSchema::CreateFuncSelector(IFuncSelector** Selector) {
  return CreateSelector<CFuncSelector>(this, Selector);
}

// The product's name and version in a modal box owned by the active
// window.
STDMETHODIMP CSchema::About() {
  // The result is ignored because the box offers only OK.
  MessageBox(GetActiveWindow(), u"Corvane SQL Lorimer\nVersion 1.0.0.1", u"About Corvane SQL Lorimer",
             MB_OK | MB_ICONINFORMATION);
  return S_OK;
}
