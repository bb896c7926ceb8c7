// The XML text of nodes, and the bytes a save writes.
#include <libxml/encoding.h>
#include <libxml/xmlsave.h>

#include <cctype>

#include "com/strconv.h"
#include "dom/internal.h"

namespace lr::xml::dom {
namespace {

// A bare CR would be read back as LF, because XML parsers normalise line ends, so it is written as
// a reference; tab and LF survive as they are. Working byte by byte is fine for UTF-8, where the
// bytes of a longer character are all 0x80 or above.
void EscapeText(std::string_view s, std::string& o) {
  for (char ch : s) {
    switch (ch) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '\r': o += "&#13;"; break;
      default: o += ch;
    }
  }
}

// Tab, CR and LF as references, so that attribute-value normalisation
// gives them back when the text is read again.
void EscapeAttr(std::string_view s, std::string& o) {
  for (char ch : s) {
    switch (ch) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\t': o += "&#9;"; break;
      case '\n': o += "&#10;"; break;
      case '\r': o += "&#13;"; break;
      default: o += ch;
    }
  }
}

// An attribute's value is a list of child nodes. Entity references among them are written by name,
// so a value made of "x" and a reference to e comes out as x&e; and is not expanded.
void WriteAttr(xmlAttrPtr a, std::string& o) {
  o += QName(reinterpret_cast<xmlNodePtr>(a));
  o += "=\"";
  for (xmlNodePtr c = a->children; c; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      o += '&';
      o += SV(c->name);
      o += ';';
    } else {
      EscapeAttr(SV(c->content), o);
    }
  }
  o += '"';
}

// Declared ahead because Write and WriteChildren call each other; the recursion goes as deep as
// the tree.
void Write(xmlNodePtr n, std::string& o);

void WriteChildren(xmlNodePtr n, std::string& o) {
  for (xmlNodePtr c = n->children; c; c = c->next) Write(c, o);
}

void Write(xmlNodePtr n, std::string& o) {
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      const std::string name = QName(n);
      o += '<';
      o += name;
      // libxml2 keeps namespace declarations apart from the attributes, so they need a loop of
      // their own. One without a prefix becomes xmlns="...", one with prefix p becomes
      // xmlns:p="...".
      for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
        o += " xmlns";
        if (ns->prefix) {
          o += ':';
          o += SV(ns->prefix);
        }
        o += "=\"";
        EscapeAttr(SV(ns->href), o);
        o += '"';
      }
      for (xmlAttrPtr a = n->properties; a; a = a->next) {
        o += ' ';
        WriteAttr(a, o);
      }
      // An element without child nodes takes the short form, even if it was read as <a></a>.
      if (!n->children) {
        o += "/>";
        return;
      }
      o += '>';
      WriteChildren(n, o);
      o += "</";
      o += name;
      o += '>';
      return;
    }
    case XML_ATTRIBUTE_NODE: WriteAttr(reinterpret_cast<xmlAttrPtr>(n), o); return;
    case XML_TEXT_NODE: EscapeText(SV(n->content), o); return;
    case XML_CDATA_SECTION_NODE:
      o += "<![CDATA[";
      o += SV(n->content);
      o += "]]>";
      return;
    case XML_COMMENT_NODE:
      o += "<!--";
      o += SV(n->content);
      o += "-->";
      return;
    case XML_PI_NODE:
      o += "<?";
      o += SV(n->name);
      // The space is written only before data, giving <?a b?> but <?a?>.
      if (n->content && *n->content) {
        o += ' ';
        o += SV(n->content);
      }
      o += "?>";
      return;
    case XML_ENTITY_REF_NODE:
      o += '&';
      o += SV(n->name);
      o += ';';
      return;
    case XML_DTD_NODE: {
      xmlBufferPtr buf = xmlBufferCreate();
      // Write has no result to report failure with, so running out of memory is thrown.
      if (!buf) throw std::bad_alloc();
      xmlNodeDump(buf, n->doc, n, 0, 0);
      o.append(C(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
      xmlBufferFree(buf);
      return;
    }
    // Each top-level node ends with CR LF, the last one too: a comment x before an empty element a
    // gives <!--x-->, CR LF, <a/>, CR LF. Children that IsDomNode rejects leave no line behind. A
    // fragment, below, gets no separators.
    case XML_DOCUMENT_NODE:
      for (xmlNodePtr c = n->children; c; c = c->next) {
        if (!IsDomNode(c)) continue;
        Write(c, o);
        o += "\r\n";
      }
      return;
    case XML_DOCUMENT_FRAG_NODE: WriteChildren(n, o); return;
    default: return;
  }
}

// The value of the encoding pseudo-attribute of the declaration's data.
std::string DeclaredEncoding(std::string_view data) {
  // In version="1.0" encoding="UTF-8" the word is found at 14, the equals sign at 22 and the quote
  // at 23; the closing quote at 29 then gives the five characters from 24.
  size_t p = data.find("encoding");
  while (p != std::string_view::npos) {
    size_t q = p + 8;
    while (q < data.size() && std::isspace(static_cast<unsigned char>(data[q]))) ++q;
    if (q < data.size() && data[q] == '=') {
      ++q;
      while (q < data.size() && std::isspace(static_cast<unsigned char>(data[q]))) ++q;
      if (q < data.size() && (data[q] == '"' || data[q] == '\'')) {
        // The closing quote must be of the same kind as the opening one.
        size_t end = data.find(data[q], q + 1);
        if (end != std::string_view::npos) return std::string(data.substr(q + 1, end - q - 1));
      }
    }
    // This occurrence had no quoted value after it, so the search goes on one character further;
    // when none is left the result is empty, which EncodeForSave takes as UTF-8.
    p = data.find("encoding", p + 1);
  }
  return {};
}

std::string Lower(std::string s) {
  // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
  // from 0x80 up would be where char is signed.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

std::string Serialize(xmlNodePtr n) {
  std::string o;
  Write(n, o);
  return o;
}

// Serialises to UTF-8 first and then converts to the encoding the declaration names, compared in
// lower case. On the error returns bytes keeps its earlier content.
HRESULT EncodeForSave(xmlDocPtr doc, std::string* bytes) {
  std::string text = Serialize(reinterpret_cast<xmlNodePtr>(doc));
  xmlNodePtr decl = DeclarationOf(doc);
  const std::string enc = decl ? Lower(DeclaredEncoding(SV(decl->content))) : std::string();
  if (enc.empty() || enc == "utf-8" || enc == "utf8") {
    *bytes = std::move(text);
    return S_OK;
  }
  if (enc == "utf-16" || enc == "ucs-2" || enc == "unicode") {
    auto u = lr::Utf8ToUtf16(text);
    if (!u) return E_FAIL;
    bytes->clear();
    // Two bytes for the mark and two per code unit: <a/> with CR LF has six units and takes 14
    // bytes.
    bytes->reserve(2 + 2 * u->size());
    bytes->append("\xFF\xFE", 2);
    for (char16_t ch : *u) {
      // Low byte first, to agree with the mark FF FE: U+20AC becomes AC 20. A surrogate pair is
      // written as its two units in turn.
      bytes->push_back(static_cast<char>(ch & 0xFF));
      bytes->push_back(static_cast<char>(ch >> 8));
    }
    return S_OK;
  }
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(enc.c_str());
  if (!handler) return E_FAIL;  // an encoding that cannot be written
  xmlBufferPtr in = xmlBufferCreateSize(text.size() + 1);
  xmlBufferPtr out = xmlBufferCreateSize(text.size() + 16);
  HRESULT hr = S_OK;
  if (!in || !out) {
    hr = E_OUTOFMEMORY;
  } else {
    xmlBufferAdd(in, X(text), static_cast<int>(text.size()));
    // Characters the encoding lacks are written as character references.
    while (hr == S_OK && xmlBufferLength(in) > 0) {
      // The conversion removes from in what it has consumed. A negative result is therefore a
      // failure only if the length did not shrink; otherwise the loop carries on with the rest.
      int before = xmlBufferLength(in);
      int r = xmlCharEncOutFunc(handler, out, in);
      if (r < 0 && xmlBufferLength(in) == before) hr = E_FAIL;
    }
    if (hr == S_OK)
      bytes->assign(C(xmlBufferContent(out)), static_cast<size_t>(xmlBufferLength(out)));
  }
  // Reached on success and on failure alike; either buffer may be null if its creation failed.
  if (in) xmlBufferFree(in);
  if (out) xmlBufferFree(out);
  xmlCharEncCloseFunc(handler);
  return hr;
}

}  // namespace lr::xml::dom
