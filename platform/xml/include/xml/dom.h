// The DOM service: documents, nodes, node lists, attribute maps, parse
// errors and the schema collection, as COM interfaces. Objects are created
// through the runtime by ProgID ("MSXML2.DOMDocument.3.0",
// "MSXML2.XMLSchemaCache.3.0") or by CLSID; the classes register themselves
// when liblrxml.so is loaded.
//
// Conventions of every method:
// - a null out pointer gives E_POINTER, a null or foreign node argument
//   E_INVALIDARG;
// - a lookup that finds nothing (a missing child, an empty selection, an
//   index past the end) answers S_FALSE with a null result;
// - a string argument holding a NUL or a lone surrogate fails with
//   E_INVALIDARG instead of being changed into another character;
// - one node is always the same object: comparing the IXMLDOMNode (or
//   IUnknown) pointers of two results tells whether they are one node;
// - every node keeps its document alive.
// IDispatch on these objects answers QueryInterface; GetIDsOfNames and
// Invoke answer E_NOTIMPL, GetTypeInfoCount gives 0.
#pragma once

#include "com/types.h"

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMDocumentFragment;
struct IXMLDOMParseError;

struct IXMLDOMNode : public IDispatch {
  // Element and attribute: the qualified name; text "#text", CDATA
  // "#cdata-section", comment "#comment", document "#document", fragment
  // "#document-fragment", processing instruction its target.
  STDMETHOD(get_nodeName)(BSTR* name) = 0;
  // VT_BSTR for attributes, text, CDATA, comments and processing
  // instructions; VT_NULL for the other kinds (put fails for them).
  STDMETHOD(get_nodeValue)(VARIANT* value) = 0;
  STDMETHOD(put_nodeValue)(VARIANT value) = 0;
  STDMETHOD(get_nodeType)(DOMNodeType* type) = 0;
  STDMETHOD(get_parentNode)(IXMLDOMNode** parent) = 0;
  // A live list: it follows later changes of the children.
  STDMETHOD(get_childNodes)(IXMLDOMNodeList** children) = 0;
  STDMETHOD(get_firstChild)(IXMLDOMNode** child) = 0;
  STDMETHOD(get_lastChild)(IXMLDOMNode** child) = 0;
  STDMETHOD(get_previousSibling)(IXMLDOMNode** sibling) = 0;
  STDMETHOD(get_nextSibling)(IXMLDOMNode** sibling) = 0;
  // Elements only (a live map); S_FALSE and null for other kinds.
  // Namespace declarations are not listed among the attributes.
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributes) = 0;
  // refChild: a node (VT_DISPATCH or VT_UNKNOWN) that is a child of this
  // node, or VT_EMPTY, VT_NULL or a null object to append. A fragment
  // inserts its children (the fragment is left empty). A node of another
  // document is imported (a deep copy is inserted and handed back).
  // E_INVALIDARG: refChild is no child of this node, newChild is no node of
  // this DOM. E_FAIL: the node may not go here (this node itself or one of
  // its ancestors, a second document element, text at document level, an
  // attribute or a document, the "xml" instruction anywhere but first).
  STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
  STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                          IXMLDOMNode** outOldChild) = 0;
  STDMETHOD(removeChild)(IXMLDOMNode* child, IXMLDOMNode** outOldChild) = 0;
  STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  STDMETHOD(hasChildNodes)(VARIANT_BOOL* has) = 0;
  // The document object; S_FALSE and null for the document itself.
  STDMETHOD(get_ownerDocument)(IXMLDOMDocument** document) = 0;
  // The copy belongs to the same document and has no parent. A shallow
  // copy of an element keeps its attributes. A copy of a document is a new
  // document object.
  STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  // "element", "attribute", "text", "cdatasection", "entityreference",
  // "processinginstruction", "comment", "document", "documenttype",
  // "documentfragment".
  STDMETHOD(get_nodeTypeString)(BSTR* type) = 0;
  // Element, document and fragment: the text of all descendant text and
  // CDATA nodes in document order; other kinds: their value. put_text on
  // an element replaces all its children by one text node.
  STDMETHOD(get_text)(BSTR* text) = 0;
  STDMETHOD(put_text)(BSTR text) = 0;
  // The node as XML text. A document writes each of its children followed
  // by "\r\n"; attribute values have &, <, >, " and tab, CR, LF written as
  // references, text has &, <, > and CR written so.
  STDMETHOD(get_xml)(BSTR* xml) = 0;
  // XSLT 1.0. The stylesheet is a document (or the element of one). A
  // document is transformed as it is; any other node as the document
  // element of a document of its own. The stylesheet may read no file and
  // no network resource.
  STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* result) = 0;
  // XPath 1.0 from this node. Results come in document order. Never build
  // the expression from outside values: use lr::xml::XPathLiteral or a
  // variable (xml/xpath.h).
  STDMETHOD(selectNodes)(BSTR query, IXMLDOMNodeList** result) = 0;
  STDMETHOD(selectSingleNode)(BSTR query, IXMLDOMNode** result) = 0;
  STDMETHOD(get_namespaceURI)(BSTR* uri) = 0;
  STDMETHOD(get_prefix)(BSTR* prefix) = 0;
  STDMETHOD(get_baseName)(BSTR* name) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : public IDispatch {
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** node) = 0;
  STDMETHOD(get_length)(LONG* length) = 0;
  // The next node of the list's own iteration; S_FALSE and null at the end.
  STDMETHOD(nextNode)(IXMLDOMNode** node) = 0;
  STDMETHOD(reset)() = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : public IDispatch {
  STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** node) = 0;
  // Adds an attribute node (detached, or of another document: then it is
  // copied); an attribute of the same name is replaced. An attribute that
  // belongs to another element gives E_FAIL.
  STDMETHOD(setNamedItem)(IXMLDOMNode* node, IXMLDOMNode** added) = 0;
  // The removed attribute, or S_FALSE and null when there is none.
  STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode** removed) = 0;
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** node) = 0;
  STDMETHOD(get_length)(LONG* length) = 0;
  STDMETHOD(nextNode)(IXMLDOMNode** node) = 0;
  STDMETHOD(reset)() = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMElement : public IXMLDOMNode {
  STDMETHOD(get_tagName)(BSTR* name) = 0;
  // VT_BSTR, or VT_NULL and S_FALSE when the attribute is missing.
  STDMETHOD(getAttribute)(BSTR name, VARIANT* value) = 0;
  // The value is converted to text (VariantChangeType); the attribute is
  // created when missing.
  STDMETHOD(setAttribute)(BSTR name, VARIANT value) = 0;
  STDMETHOD(removeAttribute)(BSTR name) = 0;
  STDMETHOD(getAttributeNode)(BSTR name, IXMLDOMAttribute** attribute) = 0;
  STDMETHOD(setAttributeNode)(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) = 0;
  STDMETHOD(removeAttributeNode)(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed) = 0;

 protected:
  ~IXMLDOMElement() = default;
};

struct IXMLDOMAttribute : public IXMLDOMNode {
  STDMETHOD(get_name)(BSTR* name) = 0;
  STDMETHOD(get_value)(VARIANT* value) = 0;
  STDMETHOD(put_value)(VARIANT value) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};

struct IXMLDOMCharacterData : public IXMLDOMNode {
  STDMETHOD(get_data)(BSTR* data) = 0;
  STDMETHOD(put_data)(BSTR data) = 0;
  // In UTF-16 code units.
  STDMETHOD(get_length)(LONG* length) = 0;

 protected:
  ~IXMLDOMCharacterData() = default;
};

struct IXMLDOMText : public IXMLDOMCharacterData {
 protected:
  ~IXMLDOMText() = default;
};

struct IXMLDOMCDATASection : public IXMLDOMText {
 protected:
  ~IXMLDOMCDATASection() = default;
};

struct IXMLDOMComment : public IXMLDOMCharacterData {
 protected:
  ~IXMLDOMComment() = default;
};

struct IXMLDOMProcessingInstruction : public IXMLDOMNode {
  STDMETHOD(get_target)(BSTR* target) = 0;
  STDMETHOD(get_data)(BSTR* data) = 0;
  STDMETHOD(put_data)(BSTR data) = 0;

 protected:
  ~IXMLDOMProcessingInstruction() = default;
};

struct IXMLDOMDocumentFragment : public IXMLDOMNode {
 protected:
  ~IXMLDOMDocumentFragment() = default;
};

// The outcome of the last load (or of validate): errorCode 0 after a
// success. See the parse error codes below.
struct IXMLDOMParseError : public IDispatch {
  STDMETHOD(get_errorCode)(LONG* code) = 0;
  // The path given to load; empty for loadXML, streams and documents.
  STDMETHOD(get_url)(BSTR* url) = 0;
  STDMETHOD(get_reason)(BSTR* reason) = 0;
  // The text of the offending line.
  STDMETHOD(get_srcText)(BSTR* text) = 0;
  // 1-based line and column; 0 when the error has no position.
  STDMETHOD(get_line)(LONG* line) = 0;
  STDMETHOD(get_linepos)(LONG* column) = 0;
  // 0-based character offset of the error position in the source text.
  STDMETHOD(get_filepos)(LONG* position) = 0;

 protected:
  ~IXMLDOMParseError() = default;
};

struct IXMLDOMDocument : public IXMLDOMNode {
  // S_FALSE and null when the document has no element.
  STDMETHOD(get_documentElement)(IXMLDOMElement** element) = 0;
  // Replaces the document element (or adds one).
  STDMETHOD(putref_documentElement)(IXMLDOMElement* element) = 0;
  // Names must be XML names (E_INVALIDARG otherwise). New nodes belong to
  // this document and have no parent.
  STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) = 0;
  STDMETHOD(createDocumentFragment)(IXMLDOMDocumentFragment** fragment) = 0;
  STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) = 0;
  // Data holding "--" gives E_INVALIDARG.
  STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) = 0;
  // Data holding "]]>" gives E_INVALIDARG.
  STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) = 0;
  // Data holding "?>" gives E_INVALIDARG. The target "xml" makes the XML
  // declaration; it can only be the first child of the document.
  STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data,
                                         IXMLDOMProcessingInstruction** pi) = 0;
  STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute** attribute) = 0;
  // type: a DOMNodeType number or its name as get_nodeTypeString gives it;
  // element, attribute, text, cdatasection, comment, processinginstruction
  // (the data is empty) and documentfragment can be made. An empty
  // namespaceURI makes a node in no namespace.
  STDMETHOD(createNode)(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  // Replaces the document's content by what the source holds: a path
  // (VT_BSTR; a local file, also as a "file://" URL; other URLs are
  // refused), a stream (IStream as VT_UNKNOWN or VT_DISPATCH) or another
  // document. Loading is always synchronous. *success is VARIANT_TRUE, or
  // VARIANT_FALSE (S_FALSE) with the parse error filled and the document
  // left empty. Whitespace-only text nodes are dropped (unless inside
  // xml:space="preserve"); an XML declaration becomes the processing
  // instruction "xml". No DTD is loaded, no entity may be declared and no
  // network resource is read. When `schemas` holds a collection with a
  // schema for the namespace "", the document is validated before it
  // takes the content.
  STDMETHOD(load)(VARIANT source, VARIANT_BOOL* success) = 0;
  // A new snapshot of the last load's outcome.
  STDMETHOD(get_parseError)(IXMLDOMParseError** error) = 0;
  // Kept for callers that switch it; loads are synchronous either way.
  STDMETHOD(get_async)(VARIANT_BOOL* async) = 0;
  STDMETHOD(put_async)(VARIANT_BOOL async) = 0;
  // As load, from a text.
  STDMETHOD(loadXML)(BSTR xml, VARIANT_BOOL* success) = 0;
  // To a path (VT_BSTR, created or overwritten), a stream or another
  // document. Writes the text of get_xml in the encoding that the "xml"
  // processing instruction declares (UTF-8 when there is none), without a
  // byte order mark for UTF-8.
  STDMETHOD(save)(VARIANT destination) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

struct IXMLDOMDocument2 : public IXMLDOMDocument {
  // The schema collection (VT_DISPATCH) or VT_NULL.
  STDMETHOD(get_schemas)(VARIANT* collection) = 0;
  // A schema collection object, or VT_EMPTY / VT_NULL to remove it.
  STDMETHOD(putref_schemas)(VARIANT collection) = 0;
  // Validates the current content against the schema collection: S_OK
  // when valid, S_FALSE when not (the returned error tells why), E_FAIL
  // without a schema for the namespace "".
  STDMETHOD(validate)(IXMLDOMParseError** error) = 0;
  // "SelectionLanguage": "XPath" or "XSLPattern" (the default; expressions
  // are evaluated as XPath 1.0 under both). "SchemaDefaults" (VT_BOOL):
  // whether validation (load with a schema collection, validate) writes the
  // declared defaults of absent attributes into the document; VARIANT_TRUE
  // at creation. Other names: E_INVALIDARG.
  STDMETHOD(setProperty)(BSTR name, VARIANT value) = 0;
  STDMETHOD(getProperty)(BSTR name, VARIANT* value) = 0;

 protected:
  ~IXMLDOMDocument2() = default;
};

// A set of compiled XDR schemas by namespace.
struct IXMLDOMSchemaCollection : public IDispatch {
  // schema: a document holding an XDR schema (VT_DISPATCH), or a path
  // (VT_BSTR) to load it from. A schema that does not compile gives
  // E_FAIL; an existing entry for the namespace is replaced.
  STDMETHOD(add)(BSTR namespaceURI, VARIANT schema) = 0;
  // The schema document; S_FALSE and null when there is none.
  STDMETHOD(get)(BSTR namespaceURI, IXMLDOMNode** schema) = 0;
  STDMETHOD(remove)(BSTR namespaceURI) = 0;
  STDMETHOD(get_length)(LONG* length) = 0;
  STDMETHOD(get_namespaceURI)(LONG index, BSTR* namespaceURI) = 0;

 protected:
  ~IXMLDOMSchemaCollection() = default;
};

extern const IID IID_IXMLDOMNode;
extern const IID IID_IXMLDOMNodeList;
extern const IID IID_IXMLDOMNamedNodeMap;
extern const IID IID_IXMLDOMDocument;
extern const IID IID_IXMLDOMDocument2;
extern const IID IID_IXMLDOMElement;
extern const IID IID_IXMLDOMAttribute;
extern const IID IID_IXMLDOMCharacterData;
extern const IID IID_IXMLDOMText;
extern const IID IID_IXMLDOMCDATASection;
extern const IID IID_IXMLDOMComment;
extern const IID IID_IXMLDOMProcessingInstruction;
extern const IID IID_IXMLDOMDocumentFragment;
extern const IID IID_IXMLDOMParseError;
extern const IID IID_IXMLDOMSchemaCollection;

LR_DECLARE_IID(IXMLDOMNode, IID_IXMLDOMNode);
LR_DECLARE_IID(IXMLDOMNodeList, IID_IXMLDOMNodeList);
LR_DECLARE_IID(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap);
LR_DECLARE_IID(IXMLDOMDocument, IID_IXMLDOMDocument);
LR_DECLARE_IID(IXMLDOMDocument2, IID_IXMLDOMDocument2);
LR_DECLARE_IID(IXMLDOMElement, IID_IXMLDOMElement);
LR_DECLARE_IID(IXMLDOMAttribute, IID_IXMLDOMAttribute);
LR_DECLARE_IID(IXMLDOMCharacterData, IID_IXMLDOMCharacterData);
LR_DECLARE_IID(IXMLDOMText, IID_IXMLDOMText);
LR_DECLARE_IID(IXMLDOMCDATASection, IID_IXMLDOMCDATASection);
LR_DECLARE_IID(IXMLDOMComment, IID_IXMLDOMComment);
LR_DECLARE_IID(IXMLDOMProcessingInstruction, IID_IXMLDOMProcessingInstruction);
LR_DECLARE_IID(IXMLDOMDocumentFragment, IID_IXMLDOMDocumentFragment);
LR_DECLARE_IID(IXMLDOMParseError, IID_IXMLDOMParseError);
LR_DECLARE_IID(IXMLDOMSchemaCollection, IID_IXMLDOMSchemaCollection);

// The document class ("MSXML2.DOMDocument.3.0") and the schema collection
// class ("MSXML2.XMLSchemaCache.3.0").
extern const CLSID CLSID_DOMDocument30;
extern const CLSID CLSID_XMLSchemaCache30;

namespace lr::xml {

// How many times a node was linked into or taken out of a tree, or an
// attribute's value was written, in any document of the process. While the
// count stays the same, every node keeps its parent, its place among its
// siblings and its attributes, so what was found earlier still holds.
unsigned long long TreeChanges();

// How many times a node other than an attribute was linked into or taken
// out of a tree, in any document of the process (TreeChanges without the
// attributes and their values). While it stays the same, every node keeps
// its parent and its place among its siblings; attributes may have changed.
unsigned long long ChildChanges();

// Parse error codes (IXMLDOMParseError::errorCode and the failing HRESULT
// of a load). Validation errors carry the codes of the XDR validator.
inline constexpr HRESULT XML_E_PARSE = LR_HR(0xC00CE500);           // other well-formedness error
inline constexpr HRESULT XML_E_NOROOT = LR_HR(0xC00CE501);          // no document element
inline constexpr HRESULT XML_E_BADCHAR = LR_HR(0xC00CE502);         // invalid character or encoding, NUL, lone surrogate
inline constexpr HRESULT XML_E_TAGMISMATCH = LR_HR(0xC00CE503);     // end tag does not match the start tag
inline constexpr HRESULT XML_E_UNEXPECTEDEND = LR_HR(0xC00CE504);   // the text ends inside markup
inline constexpr HRESULT XML_E_UNDECLAREDENTITY = LR_HR(0xC00CE505);// reference to an entity other than the five predefined
inline constexpr HRESULT XML_E_ENTITYDECL = LR_HR(0xC00CE506);      // an entity declaration (not allowed)
inline constexpr HRESULT XML_E_BADATTRIBUTE = LR_HR(0xC00CE507);    // duplicate or malformed attribute
inline constexpr HRESULT XML_E_BADNAME = LR_HR(0xC00CE508);         // a name is missing or invalid
inline constexpr HRESULT XML_E_EXTRACONTENT = LR_HR(0xC00CE509);    // content after the document element
inline constexpr HRESULT XML_E_BADENCODING = LR_HR(0xC00CE50A);     // unsupported encoding
inline constexpr HRESULT XML_E_TOODEEP = LR_HR(0xC00CE50B);         // nested deeper than kMaxNestingDepth

// The deepest nesting of elements that a document may have (the document
// element is at depth 1): a load refuses a deeper text, and a save refuses
// a deeper document (XML_E_TOODEEP) rather than write what would not load.
inline constexpr int kMaxNestingDepth = 1024;
// Reading the source: the file is missing (0x80070002), its folder is
// missing (0x80070003), it cannot be read, is no regular file or is a
// network URL (0x80070005, E_ACCESSDENIED).

}  // namespace lr::xml
