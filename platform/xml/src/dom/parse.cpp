// Parsing a text into a document: safe parser settings, the first error
// with its position, whitespace-only text dropped, the XML declaration kept
// as the processing instruction "xml".
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "com/strconv.h"
#include "dom/internal.h"

namespace lr::xml::dom {
namespace {

struct ParseState {
  bool failed = false;
  HRESULT code = S_OK;
  std::string reason;
  int line = 0;
  int column = 0;
};

HRESULT CodeFor(int libxmlCode) {
  switch (libxmlCode) {
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_START: return XML_E_NOROOT;
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING: return XML_E_BADCHAR;
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING: return XML_E_BADENCODING;
    case XML_ERR_TAG_NAME_MISMATCH: return XML_E_TAGMISMATCH;
    case XML_ERR_TAG_NOT_FINISHED: return XML_E_UNEXPECTEDEND;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY: return XML_E_UNDECLAREDENTITY;
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_ENTITY_BOUNDARY: return XML_E_ENTITYDECL;
    case XML_ERR_LT_IN_ATTRIBUTE:
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_ATTRIBUTE_REDEFINED: return XML_E_BADATTRIBUTE;
    case XML_ERR_NAME_REQUIRED: return XML_E_BADNAME;
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT: return XML_E_EXTRACONTENT;
    default: return XML_E_PARSE;
  }
}

void Record(ParseState* st, HRESULT code, std::string reason, int line, int column) {
  if (st->failed) return;  // the first error is the one reported
  st->failed = true;
  st->code = code;
  // libxml2 tells some errors with the name of an option of its own, which
  // means nothing to the reader of the message.
  static constexpr std::string_view kOptionHint = "use XML_PARSE_HUGE option";
  for (size_t at = reason.find(kOptionHint); at != std::string::npos; at = reason.find(kOptionHint))
    reason.erase(at, kOptionHint.size());
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == ','))
    reason.pop_back();
  st->reason = std::move(reason);
  st->line = line;
  st->column = column;
}

ParseState* StateOf(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  return ctxt ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

void OnError(void* userData, xmlErrorPtr e) {
  ParseState* st = StateOf(userData);
  if (!st || !e) return;
  // A reference to an entity that no declaration read here defines is an
  // error even where XML calls it a warning: nothing is ever loaded.
  if (e->level < XML_ERR_ERROR && e->code != XML_WAR_UNDECLARED_ENTITY) return;
  Record(st, CodeFor(e->code), e->message ? e->message : "The text is not well-formed.", e->line,
         e->int2);
}

// Fallback for errors that libxml2 raises without the parser context.
void OnGlobalError(void* data, xmlErrorPtr e) {
  auto* st = static_cast<ParseState*>(data);
  if (!st || !e || e->level < XML_ERR_ERROR) return;
  Record(st, CodeFor(e->code), e->message ? e->message : "The text is not well-formed.", e->line,
         e->int2);
}

// No entity may be declared: this is what keeps external files, network
// resources and expansion bombs out.
void RejectEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState* st = StateOf(ctx);
  if (st) {
    std::string reason = "Entity declarations are not allowed (entity '";
    reason += SV(name);
    reason += "').";
    int line = ctxt->input ? ctxt->input->line : 0;
    int col = ctxt->input ? ctxt->input->col : 0;
    Record(st, XML_E_ENTITYDECL, std::move(reason), line, col);
  }
  xmlStopParser(ctxt);
}

void OnEntityDecl(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  RejectEntity(ctx, name);
}

void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
  RejectEntity(ctx, name);
}

// An element's node keeps only 16 bits of its line; one that starts past
// line 65535 keeps its full line in its psvi field (unused by the DOM), where
// the validator reads it (see the XDR validator's NodeLine).
void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                      int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                        nbDefaulted, attributes);
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->node && ctxt->input && ctxt->input->line >= 65535)
    ctxt->node->psvi = reinterpret_cast<void*>(static_cast<std::ptrdiff_t>(ctxt->input->line));
  // The nesting limit is the one a save keeps to, so that whatever the
  // system writes it reads again.
  if (ctxt->nodeNr > kMaxNestingDepth) {
    if (ParseState* st = StateOf(ctx)) {
      int line = ctxt->input ? ctxt->input->line : 0;
      int col = ctxt->input ? ctxt->input->col : 0;
      Record(st, XML_E_TOODEEP, NestingReason(), line, col);
    }
    xmlStopParser(ctxt);
  }
}

// libxml2's own limit (256 unless the option that also lifts its limits on
// the length of names and texts is given) is raised to ours, which is
// checked first; its other limits stay.
void RaiseDepthLimit() {
  static const bool raised = [] {
    if (xmlParserMaxDepth < static_cast<unsigned>(kMaxNestingDepth))
      xmlParserMaxDepth = static_cast<unsigned>(kMaxNestingDepth);
    return true;
  }();
  (void)raised;
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

bool AllSpace(const xmlChar* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!IsSpace(static_cast<char>(*s))) return false;
  return true;
}

// Drops text nodes that hold only whitespace, except where xml:space says
// "preserve".
void DropWhitespace(xmlNodePtr root) {
  std::vector<xmlNodePtr> stack{root};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    xmlNodePtr c = n->children;
    while (c) {
      xmlNodePtr next = c->next;
      if (c->type == XML_TEXT_NODE && AllSpace(c->content) &&
          xmlNodeGetSpacePreserve(n) != 1) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else if (c->type == XML_ELEMENT_NODE) {
        stack.push_back(c);
      }
      c = next;
    }
  }
}

// The text as UTF-8, decoding UTF-16 (with a byte order mark or as XML
// detects it); other encodings are passed on as they are.
std::string AsUtf8(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  bool le = false, be = false;
  size_t skip = 0;
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    le = true;
    skip = 2;
  } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    be = true;
    skip = 2;
  } else if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) {
    le = true;
  } else if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?') {
    be = true;
  }
  if (!le && !be) {
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return std::string(bytes.substr(3));
    return std::string(bytes);
  }
  std::u16string u;
  u.reserve((n - skip) / 2);
  for (size_t i = skip; i + 1 < n; i += 2)
    u.push_back(static_cast<char16_t>(le ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1])));
  return lr::Utf16ToUtf8Lossy(u);
}

// The data of the XML declaration at the start of a UTF-8 text, if any.
bool DeclarationData(std::string_view text, std::string* data) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsSpace(text[5])) return false;
  size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  std::string_view d = text.substr(6, end - 6);
  while (!d.empty() && IsSpace(d.front())) d.remove_prefix(1);
  while (!d.empty() && IsSpace(d.back())) d.remove_suffix(1);
  *data = std::string(d);
  return true;
}

}  // namespace

std::string NestingReason() {
  return "The document is nested more than " + std::to_string(kMaxNestingDepth) + " elements deep.";
}

void FillPosition(std::string_view text, ErrorState* e) {
  if (e->line <= 0) return;
  size_t start = 0;
  LONG before = 0;  // UTF-16 units before the line
  for (LONG l = 1; l < e->line; ++l) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      start = text.size();
      break;
    }
    before += static_cast<LONG>(lr::Utf8ToUtf16Lossy(text.substr(start, nl + 1 - start)).size());
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  e->srcText = lr::Utf8ToUtf16Lossy(line);
  e->filepos = before + (e->linepos > 0 ? e->linepos - 1 : 0);
}

ParseResult ParseBytes(std::string_view bytes, bool fromString) {
  ParseResult result;
  result.utf8Text = fromString ? std::string(bytes) : AsUtf8(bytes);
  ParseState st;

  if (fromString) {
    // A NUL ends nothing in a string: it is an invalid character.
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
      std::string_view head = bytes.substr(0, nul);
      int line = 1;
      size_t lineStart = 0;
      for (size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\n') {
          ++line;
          lineStart = i + 1;
        }
      Record(&st, XML_E_BADCHAR, "The text holds a NUL character.", line,
             static_cast<int>(lr::Utf8ToUtf16Lossy(head.substr(lineStart)).size()) + 1);
    }
  }
  if (bytes.empty()) Record(&st, XML_E_NOROOT, "The document is empty.", 0, 0);
  if (bytes.size() > static_cast<size_t>(INT_MAX))
    Record(&st, E_OUTOFMEMORY, "The text is too long.", 0, 0);

  if (!st.failed) {
    RaiseDepthLimit();
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
    if (!ctxt) {
      Record(&st, E_OUTOFMEMORY, "Out of memory.", 0, 0);
    } else {
      // No DTD is loaded, no entity is substituted, nothing is fetched.
      // Line numbers past 65535 are kept, so errors found after parsing (by the
      // validator, from the nodes) still name their line.
      int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
      if (fromString) options |= XML_PARSE_IGNORE_ENC;
      xmlCtxtUseOptions(ctxt, options);
      ctxt->_private = &st;
      ctxt->sax->serror = OnError;
      ctxt->sax->entityDecl = OnEntityDecl;
      ctxt->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
      ctxt->sax->startElementNs = OnStartElementNs;
      ctxt->sax->externalSubset = nullptr;
      ctxt->sax->resolveEntity = nullptr;
      if (fromString) xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);

      xmlStructuredErrorFunc oldHandler = xmlStructuredError;
      void* oldContext = xmlStructuredErrorContext;
      xmlSetStructuredErrorFunc(&st, OnGlobalError);
      xmlParseDocument(ctxt);
      xmlSetStructuredErrorFunc(oldContext, oldHandler);

      xmlDocPtr doc = ctxt->myDoc;
      ctxt->myDoc = nullptr;
      if (!st.failed && (!ctxt->wellFormed || !doc))
        Record(&st, XML_E_PARSE, "The text is not well-formed.", ctxt->input ? ctxt->input->line : 0,
               0);
      if (!st.failed && !xmlDocGetRootElement(doc))
        Record(&st, XML_E_NOROOT, "The document has no element.", 0, 0);
      if (st.failed) {
        if (doc) xmlFreeDoc(doc);
      } else {
        result.doc = doc;
      }
      xmlFreeParserCtxt(ctxt);
    }
  }

  if (st.failed) {
    result.error.code = st.code;
    auto reason = lr::Utf8ToUtf16Lossy(st.reason);
    result.error.reason = reason;
    result.error.line = st.line;
    result.error.linepos = st.column;
    FillPosition(result.utf8Text, &result.error);
    return result;
  }

  DropWhitespace(reinterpret_cast<xmlNodePtr>(result.doc));
  std::string declData;
  if (DeclarationData(result.utf8Text, &declData)) {
    xmlNodePtr pi = xmlNewDocPI(result.doc, BAD_CAST "xml", X(declData));
    if (!pi) {
      xmlFreeDoc(result.doc);
      result.doc = nullptr;
      result.error.code = E_OUTOFMEMORY;
      result.error.reason = u"Out of memory.";
      return result;
    }
    xmlNodePtr docNode = reinterpret_cast<xmlNodePtr>(result.doc);
    LinkChild(docNode, pi, docNode->children);
  }
  return result;
}

}  // namespace lr::xml::dom
