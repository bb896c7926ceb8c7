// Inner workings of the DOM service over libxml2. Nothing outside
// platform/xml includes this header.
//
// Ownership:
// - A DocHolder owns one xmlDoc and every detached subtree made in it
//   (created nodes, removed nodes). It is counted: the document object holds
//   its current holder, every node object holds the holder of its node. A
//   load gives the document object a new holder; nodes of the old content
//   keep the old one alive.
// - There is at most one node object per libxml2 node; node->_private points
//   to it while it lives (nothing else in this library may use _private of
//   a document's nodes). Every node object also holds its document object.
// - A detached subtree is freed as soon as no node object refers into it,
//   and otherwise with its holder: exactly once either way.
// - Nodes are linked and unlinked here by hand, never through the libxml2
//   calls that merge adjacent text nodes (which would free live nodes).
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "com/types.h"
#include "xml/dom.h"
#include "xml/xpath.h"

namespace lr::xml::xdr {
class Schema;
}

namespace lr::xml::dom {

class DocObj;
class SchemaCollectionObj;

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------
std::u16string_view BstrView(BSTR s);
// Strict: E_INVALIDARG for a NUL or a lone surrogate.
HRESULT ToUtf8(std::u16string_view s, std::string* out);
inline HRESULT BstrToUtf8(BSTR s, std::string* out) { return ToUtf8(BstrView(s), out); }
// A VARIANT as text: VT_BSTR as it is, other types through VariantChangeType.
HRESULT VariantToUtf8(const VARIANT& v, std::string* out);
// Text that enters a document (attribute values, text and other character
// data): ToUtf8, and also refused are the characters that XML 1.0 cannot
// hold (U+0001-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE, U+FFFF);
// every refusal is E_INVALIDARG with error information naming the
// character.
HRESULT ContentToUtf8(std::u16string_view s, std::string* out);
HRESULT VariantContentToUtf8(const VARIANT& v, std::string* out);
HRESULT Utf8ToBstr(std::string_view s, BSTR* out);
HRESULT U16ToBstr(std::u16string_view s, BSTR* out);
// Appends UTF-8 text (valid, as libxml2 keeps it) to out as UTF-16.
HRESULT AppendUtf16(std::string_view s, std::u16string* out);
inline const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
inline const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
inline std::string_view SV(const xmlChar* s) { return s ? std::string_view(C(s)) : std::string_view(); }

// Runs body, turning an escaping exception into an HRESULT.
template <class F>
HRESULT Guard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// ---------------------------------------------------------------------------
// Document holder
// ---------------------------------------------------------------------------
class DocHolder {
 public:
  // Takes ownership of doc.
  DocHolder(xmlDocPtr doc, DocObj* owner);
  DocHolder(const DocHolder&) = delete;
  DocHolder& operator=(const DocHolder&) = delete;

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  xmlDocPtr doc() const { return doc_; }
  xmlNodePtr docNode() const { return reinterpret_cast<xmlNodePtr>(doc_); }
  DocObj* owner() const { return owner_; }
  // Whether this is the document object's present content.
  bool IsCurrent() const;

  // A new node of this document without a parent.
  void Adopt(xmlNodePtr n) { orphans_.insert(n); }
  // Takes n out of its place (or out of the detached set) so that it can be
  // linked elsewhere in this document.
  void Take(xmlNodePtr n);
  // Unlinks n and keeps it as a detached subtree (freed at once when no
  // object refers into it).
  void Detach(xmlNodePtr n);
  // Called when the object of n goes away.
  void ObjectGone(xmlNodePtr n);
  // The XPath context of this document, made once: making one registers
  // every XPath function anew, which costs more than most selections.
  xmlXPathContextPtr XPathContext();
  // A load replaced the document's content (TreeChanges counts it).
  static void ContentReplaced();
  // Gives every element of the document its place in document order, when
  // an element was moved since it was last done, so that XPath sorts node
  // sets by comparing numbers (libxml2 keeps the number in an element's
  // content field, which elements do not use otherwise). Without it,
  // sorting siblings walks sibling lists: quadratic in their number.
  void OrderElements();

 private:
  ~DocHolder();
  void Collect(xmlNodePtr top);

  ULONG refs_ = 1;
  xmlDocPtr doc_;
  DocObj* owner_;
  std::unordered_set<xmlNodePtr> orphans_;
  bool ordered_ = false;  // whether the numbers of OrderElements hold
  xmlXPathContextPtr xpath_ = nullptr;
};

// ---------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------
// Node kinds the DOM shows (DTD declarations and namespace nodes are not).
bool IsDomNode(xmlNodePtr n);
DOMNodeType DomType(xmlNodePtr n);
// Children as the DOM shows them.
xmlNodePtr FirstDomChild(xmlNodePtr n);
xmlNodePtr NextDomSibling(xmlNodePtr n);
xmlNodePtr PrevDomSibling(xmlNodePtr n);
xmlNodePtr LastDomChild(xmlNodePtr n);
std::string QName(xmlNodePtr n);  // prefix:name of elements and attributes
xmlAttrPtr FindAttr(xmlNodePtr element, std::string_view qname);
std::string AttrValue(xmlAttrPtr a);
// The attribute's text appended to out (the UTF-16 form fails only on text
// that is no UTF-8).
HRESULT AppendAttrText(xmlAttrPtr a, std::u16string* out);
void AppendAttrText(xmlAttrPtr a, std::string* out);
// Replaces the value of an attribute (its old text nodes are detached).
void SetAttrValue(DocHolder* h, xmlAttrPtr a, const std::string& value);
// IXMLDOMElement::setAttribute: the attribute qname of element, made when
// missing (E_INVALIDARG for a name that is no XML name), takes the value.
HRESULT SetAttribute(DocHolder* h, xmlNodePtr element, const std::string& qname, const std::string& value);
// Links n (unlinked, same document) before ref, or at the end when ref is null.
void LinkChild(xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref);
// Links an attribute into an element's list, in place of old when given.
void LinkAttr(xmlNodePtr element, xmlAttrPtr a, xmlAttrPtr old);
void FreeSubtree(xmlNodePtr n);
// Concatenated text and CDATA below n.
std::string TextOf(xmlNodePtr n);
// Element names and processing-instruction targets: XML names.
bool IsXmlName(const std::string& name);
// The first child of doc when it is the "xml" declaration instruction.
xmlNodePtr DeclarationOf(xmlDocPtr doc);

// ---------------------------------------------------------------------------
// Node objects
// ---------------------------------------------------------------------------
// The part of every node object that the implementation reaches through
// QueryInterface(IID_LrNodeCore): the answer is this pointer, without a
// reference added.
class NodeCore {
 public:
  virtual DocHolder* Holder() = 0;
  virtual xmlNodePtr Node() = 0;
  virtual IXMLDOMNode* Primary() = 0;  // no reference added

 protected:
  ~NodeCore() = default;
};
extern const IID IID_LrNodeCore;
// Our node behind an interface pointer, or null.
NodeCore* CoreOf(IUnknown* p);

// The object of node n of holder h (S_FALSE and null for no node).
HRESULT Wrap(DocHolder* h, xmlNodePtr n, IXMLDOMNode** out);
template <class I>
HRESULT WrapAs(DocHolder* h, xmlNodePtr n, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IXMLDOMNode* node = nullptr;
  HRESULT hr = Wrap(h, n, &node);
  if (hr != S_OK) return hr;
  hr = node->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
  node->Release();
  return hr;
}

#define LR_XML_NO_DISPATCH                                                                     \
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {                                            \
    if (!n) return E_POINTER;                                                                  \
    *n = 0;                                                                                    \
    return S_OK;                                                                               \
  }                                                                                            \
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** p) override {                               \
    if (p) *p = nullptr;                                                                       \
    return E_NOTIMPL;                                                                          \
  }                                                                                            \
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {                \
    return E_NOTIMPL;                                                                          \
  }                                                                                            \
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)    \
      override {                                                                               \
    return E_NOTIMPL;                                                                          \
  }

// Reference counting and QueryInterface for a helper object that answers
// IUnknown, IDispatch (without type information) and its one interface I.
template <class I>
class SimpleObj : public I {
 public:
  LR_XML_NO_DISPATCH
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != __uuidof(I))
      return E_NOINTERFACE;
    *ppv = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 protected:
  SimpleObj() = default;
  virtual ~SimpleObj() = default;

 private:
  ULONG refs_ = 1;
};

// The IXMLDOMNode operations, shared by node objects and the document.
namespace ops {
HRESULT nodeName(NodeCore* c, BSTR* out);
HRESULT getNodeValue(NodeCore* c, VARIANT* out);
HRESULT putNodeValue(NodeCore* c, const VARIANT& v);
HRESULT nodeType(NodeCore* c, DOMNodeType* out);
HRESULT parentNode(NodeCore* c, IXMLDOMNode** out);
HRESULT childNodes(NodeCore* c, IXMLDOMNodeList** out);
HRESULT firstChild(NodeCore* c, IXMLDOMNode** out);
HRESULT lastChild(NodeCore* c, IXMLDOMNode** out);
HRESULT previousSibling(NodeCore* c, IXMLDOMNode** out);
HRESULT nextSibling(NodeCore* c, IXMLDOMNode** out);
HRESULT attributes(NodeCore* c, IXMLDOMNamedNodeMap** out);
HRESULT insertBefore(NodeCore* c, IXMLDOMNode* newChild, const VARIANT& ref, IXMLDOMNode** out);
HRESULT replaceChild(NodeCore* c, IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                     IXMLDOMNode** out);
HRESULT removeChild(NodeCore* c, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT appendChild(NodeCore* c, IXMLDOMNode* newChild, IXMLDOMNode** out);
HRESULT hasChildNodes(NodeCore* c, VARIANT_BOOL* out);
HRESULT ownerDocument(NodeCore* c, IXMLDOMDocument** out);
HRESULT cloneNode(NodeCore* c, VARIANT_BOOL deep, IXMLDOMNode** out);
HRESULT nodeTypeString(NodeCore* c, BSTR* out);
HRESULT getText(NodeCore* c, BSTR* out);
HRESULT putText(NodeCore* c, BSTR text);
HRESULT xml(NodeCore* c, BSTR* out);
HRESULT transformNode(NodeCore* c, IXMLDOMNode* stylesheet, BSTR* out);
HRESULT selectNodes(NodeCore* c, BSTR query, IXMLDOMNodeList** out);
HRESULT selectSingleNode(NodeCore* c, BSTR query, IXMLDOMNode** out);
HRESULT namespaceURI(NodeCore* c, BSTR* out);
HRESULT prefix(NodeCore* c, BSTR* out);
HRESULT baseName(NodeCore* c, BSTR* out);
// Inserts n (or, for a fragment, its children) before ref (null: at the end).
// replacing: a child about to be removed (replaceChild).
HRESULT InsertNode(NodeCore* c, IXMLDOMNode* newChild, xmlNodePtr ref, xmlNodePtr replacing,
                   IXMLDOMNode** out);
}  // namespace ops

template <class Base>
class NodeMethods : public Base, public NodeCore {
 public:
  LR_XML_NO_DISPATCH
  STDMETHODIMP get_nodeName(BSTR* p) override { return ops::nodeName(this, p); }
  STDMETHODIMP get_nodeValue(VARIANT* p) override { return ops::getNodeValue(this, p); }
  STDMETHODIMP put_nodeValue(VARIANT v) override { return ops::putNodeValue(this, v); }
  STDMETHODIMP get_nodeType(DOMNodeType* p) override { return ops::nodeType(this, p); }
  STDMETHODIMP get_parentNode(IXMLDOMNode** p) override { return ops::parentNode(this, p); }
  STDMETHODIMP get_childNodes(IXMLDOMNodeList** p) override { return ops::childNodes(this, p); }
  STDMETHODIMP get_firstChild(IXMLDOMNode** p) override { return ops::firstChild(this, p); }
  STDMETHODIMP get_lastChild(IXMLDOMNode** p) override { return ops::lastChild(this, p); }
  STDMETHODIMP get_previousSibling(IXMLDOMNode** p) override {
    return ops::previousSibling(this, p);
  }
  STDMETHODIMP get_nextSibling(IXMLDOMNode** p) override { return ops::nextSibling(this, p); }
  STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** p) override {
    return ops::attributes(this, p);
  }
  STDMETHODIMP insertBefore(IXMLDOMNode* n, VARIANT ref, IXMLDOMNode** p) override {
    return ops::insertBefore(this, n, ref, p);
  }
  STDMETHODIMP replaceChild(IXMLDOMNode* n, IXMLDOMNode* old, IXMLDOMNode** p) override {
    return ops::replaceChild(this, n, old, p);
  }
  STDMETHODIMP removeChild(IXMLDOMNode* n, IXMLDOMNode** p) override {
    return ops::removeChild(this, n, p);
  }
  STDMETHODIMP appendChild(IXMLDOMNode* n, IXMLDOMNode** p) override {
    return ops::appendChild(this, n, p);
  }
  STDMETHODIMP hasChildNodes(VARIANT_BOOL* p) override { return ops::hasChildNodes(this, p); }
  STDMETHODIMP get_ownerDocument(IXMLDOMDocument** p) override {
    return ops::ownerDocument(this, p);
  }
  STDMETHODIMP cloneNode(VARIANT_BOOL deep, IXMLDOMNode** p) override {
    return ops::cloneNode(this, deep, p);
  }
  STDMETHODIMP get_nodeTypeString(BSTR* p) override { return ops::nodeTypeString(this, p); }
  STDMETHODIMP get_text(BSTR* p) override { return ops::getText(this, p); }
  STDMETHODIMP put_text(BSTR t) override { return ops::putText(this, t); }
  STDMETHODIMP get_xml(BSTR* p) override { return ops::xml(this, p); }
  STDMETHODIMP transformNode(IXMLDOMNode* s, BSTR* p) override {
    return ops::transformNode(this, s, p);
  }
  STDMETHODIMP selectNodes(BSTR q, IXMLDOMNodeList** p) override {
    return ops::selectNodes(this, q, p);
  }
  STDMETHODIMP selectSingleNode(BSTR q, IXMLDOMNode** p) override {
    return ops::selectSingleNode(this, q, p);
  }
  STDMETHODIMP get_namespaceURI(BSTR* p) override { return ops::namespaceURI(this, p); }
  STDMETHODIMP get_prefix(BSTR* p) override { return ops::prefix(this, p); }
  STDMETHODIMP get_baseName(BSTR* p) override { return ops::baseName(this, p); }

 protected:
  ~NodeMethods() = default;
};

// Every node kind but the document: one class answering the interface of
// its node's kind.
struct NodeInterfaces : public IXMLDOMElement,
                        public IXMLDOMAttribute,
                        public IXMLDOMCDATASection,  // also IXMLDOMText
                        public IXMLDOMComment,
                        public IXMLDOMProcessingInstruction,
                        public IXMLDOMDocumentFragment {
 protected:
  ~NodeInterfaces() = default;
};

class NodeObj final : public NodeMethods<NodeInterfaces> {
 public:
  NodeObj(DocHolder* h, xmlNodePtr n);

  DocHolder* Holder() override { return holder_; }
  xmlNodePtr Node() override { return node_; }
  IXMLDOMNode* Primary() override;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override;

  // IXMLDOMElement
  STDMETHODIMP get_tagName(BSTR* p) override;
  STDMETHODIMP getAttribute(BSTR name, VARIANT* p) override;
  STDMETHODIMP setAttribute(BSTR name, VARIANT v) override;
  STDMETHODIMP removeAttribute(BSTR name) override;
  STDMETHODIMP getAttributeNode(BSTR name, IXMLDOMAttribute** p) override;
  STDMETHODIMP setAttributeNode(IXMLDOMAttribute* a, IXMLDOMAttribute** p) override;
  STDMETHODIMP removeAttributeNode(IXMLDOMAttribute* a, IXMLDOMAttribute** p) override;
  // IXMLDOMAttribute
  STDMETHODIMP get_name(BSTR* p) override;
  STDMETHODIMP get_value(VARIANT* p) override;
  STDMETHODIMP put_value(VARIANT v) override;
  // IXMLDOMCharacterData and IXMLDOMProcessingInstruction
  STDMETHODIMP get_data(BSTR* p) override;
  STDMETHODIMP put_data(BSTR d) override;
  STDMETHODIMP get_length(LONG* p) override;
  STDMETHODIMP get_target(BSTR* p) override;

 private:
  ~NodeObj();

  ULONG refs_ = 1;
  DocHolder* holder_;
  IXMLDOMDocument2* doc_;  // the document object, held
  xmlNodePtr node_;
};

// Attribute-map operations shared by the map and the element.
namespace attrs {
HRESULT SetNamed(NodeCore* element, IXMLDOMNode* attr, IXMLDOMNode** added, IXMLDOMNode** old);
HRESULT RemoveNamed(NodeCore* element, std::string_view qname, IXMLDOMNode** removed);
}  // namespace attrs

// Lists
HRESULT NewNodeList(DocHolder* h, const std::vector<xmlNodePtr>& nodes, IXMLDOMNodeList** out);
HRESULT NewChildList(NodeCore* parent, IXMLDOMNodeList** out);
HRESULT NewAttrMap(NodeCore* element, IXMLDOMNamedNodeMap** out);

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
// The XML text of a node (see IXMLDOMNode::get_xml), UTF-8.
std::string Serialize(xmlNodePtr n);
// A document's text in the encoding its declaration names.
HRESULT EncodeForSave(xmlDocPtr doc, std::string* bytes);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
// A regular local file's bytes; the HRESULT and a reason when it cannot be read.
HRESULT ReadFile(const std::string& path, std::string* bytes, std::u16string* reason);
// Creates or overwrites the file.
HRESULT WriteFile(const std::string& path, const std::string& bytes);

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------
struct ErrorState {
  HRESULT code = S_OK;
  std::u16string url;
  std::u16string reason;
  std::u16string srcText;
  LONG line = 0;
  LONG linepos = 0;
  LONG filepos = 0;
};
struct ParseResult {
  xmlDocPtr doc = nullptr;  // the caller owns it
  ErrorState error;         // when doc is null
  std::string utf8Text;     // the source as UTF-8 (for the validator)
};
// fromString: the bytes are UTF-8 from a string (the declared encoding is
// ignored); otherwise the encoding is detected as XML says.
ParseResult ParseBytes(std::string_view bytes, bool fromString);
// Why a text nested deeper than kMaxNestingDepth is refused.
std::string NestingReason();
// Whether the tree below n (n at depth 0) nests elements deeper than
// kMaxNestingDepth.
bool TooDeep(xmlNodePtr n);
// srcText, filepos from a line and column of a UTF-8 text.
void FillPosition(std::string_view utf8Text, ErrorState* e);

// ---------------------------------------------------------------------------
// XPath
// ---------------------------------------------------------------------------
HRESULT Select(NodeCore* c, std::u16string_view expression,
               std::initializer_list<XPathVariable> variables, std::vector<xmlNodePtr>* out);

// ---------------------------------------------------------------------------
// Document and schema collection
// ---------------------------------------------------------------------------
class DocObj final : public NodeMethods<IXMLDOMDocument2> {
 public:
  DocObj();
  static HRESULT Create(REFIID riid, void** ppv);

  DocHolder* Holder() override { return holder_; }
  xmlNodePtr Node() override { return holder_->docNode(); }
  IXMLDOMNode* Primary() override { return this; }

  // Replaces the content by doc (owned from here on).
  void SetContent(xmlDocPtr doc);
  // Parses, validates and takes the text; S_FALSE with the error kept when
  // it fails (the document is then empty).
  HRESULT LoadBytes(std::string_view bytes, bool fromString, const std::u16string& url,
                    VARIANT_BOOL* ok);
  std::u16string SelectionLanguage() const { return selectionLanguage_; }
  void SetSelectionLanguage(std::u16string s) { selectionLanguage_ = std::move(s); }
  bool SchemaDefaults() const { return schemaDefaults_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP get_documentElement(IXMLDOMElement** p) override;
  STDMETHODIMP putref_documentElement(IXMLDOMElement* e) override;
  STDMETHODIMP createElement(BSTR name, IXMLDOMElement** p) override;
  STDMETHODIMP createDocumentFragment(IXMLDOMDocumentFragment** p) override;
  STDMETHODIMP createTextNode(BSTR data, IXMLDOMText** p) override;
  STDMETHODIMP createComment(BSTR data, IXMLDOMComment** p) override;
  STDMETHODIMP createCDATASection(BSTR data, IXMLDOMCDATASection** p) override;
  STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data,
                                           IXMLDOMProcessingInstruction** p) override;
  STDMETHODIMP createAttribute(BSTR name, IXMLDOMAttribute** p) override;
  STDMETHODIMP createNode(VARIANT type, BSTR name, BSTR ns, IXMLDOMNode** p) override;
  STDMETHODIMP load(VARIANT source, VARIANT_BOOL* ok) override;
  STDMETHODIMP get_parseError(IXMLDOMParseError** p) override;
  STDMETHODIMP get_async(VARIANT_BOOL* p) override;
  STDMETHODIMP put_async(VARIANT_BOOL v) override;
  STDMETHODIMP loadXML(BSTR xml, VARIANT_BOOL* ok) override;
  STDMETHODIMP save(VARIANT destination) override;
  STDMETHODIMP get_schemas(VARIANT* p) override;
  STDMETHODIMP putref_schemas(VARIANT v) override;
  STDMETHODIMP validate(IXMLDOMParseError** p) override;
  STDMETHODIMP setProperty(BSTR name, VARIANT v) override;
  STDMETHODIMP getProperty(BSTR name, VARIANT* p) override;

 private:
  ~DocObj();
  HRESULT Fail(const ErrorState& e, VARIANT_BOOL* ok);
  std::shared_ptr<const xdr::Schema> NoNamespaceSchema() const;

  ULONG refs_ = 1;
  DocHolder* holder_ = nullptr;
  ErrorState error_;
  VARIANT_BOOL async_ = VARIANT_TRUE;
  std::u16string selectionLanguage_ = u"XSLPattern";
  bool schemaDefaults_ = true;  // validation writes declared attribute defaults
  SchemaCollectionObj* schemas_ = nullptr;  // held
};

HRESULT NewParseError(const ErrorState& e, IXMLDOMParseError** out);
// Sets up the XSLT security settings (once, when the library loads).
void InitTransforms();
HRESULT CreateSchemaCollection(REFIID riid, void** ppv);
extern const IID IID_LrSchemaCollection;
// The compiled schema for a namespace, or null.
std::shared_ptr<const xdr::Schema> FindSchema(SchemaCollectionObj* c, std::u16string_view ns);
void AddRefCollection(SchemaCollectionObj* c);
void ReleaseCollection(SchemaCollectionObj* c);
IXMLDOMSchemaCollection* CollectionInterface(SchemaCollectionObj* c);
SchemaCollectionObj* CollectionOf(IUnknown* p);

}  // namespace lr::xml::dom
