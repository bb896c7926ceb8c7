// The document object: node factory, load, save, parse error, properties.
#include <algorithm>

#include "com/strconv.h"
#include "com/stream.h"
#include "dom/internal.h"
#include "xdr/xdr.h"

namespace lr::xml::dom {
namespace {

// Throws instead of returning null, so the constructor and Fail can hand the result straight to a
// DocHolder without a check.
xmlDocPtr NewEmptyDoc() {
  xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
  if (!d) throw std::bad_alloc();
  return d;
}

// Holds its own copy of the error state: an error object handed out earlier still describes its
// load after the document has loaded something else.
class ParseErrorObj final : public SimpleObj<IXMLDOMParseError> {
 public:
  explicit ParseErrorObj(ErrorState e) : e_(std::move(e)) {}
  STDMETHODIMP get_errorCode(LONG* p) override { return Long(e_.code, p); }
  STDMETHODIMP get_url(BSTR* p) override { return U16ToBstr(e_.url, p); }
  STDMETHODIMP get_reason(BSTR* p) override { return U16ToBstr(e_.reason, p); }
  STDMETHODIMP get_srcText(BSTR* p) override { return U16ToBstr(e_.srcText, p); }
  STDMETHODIMP get_line(LONG* p) override { return Long(e_.line, p); }
  STDMETHODIMP get_linepos(LONG* p) override { return Long(e_.linepos, p); }
  STDMETHODIMP get_filepos(LONG* p) override { return Long(e_.filepos, p); }

 private:
  ~ParseErrorObj() override = default;
  static HRESULT Long(LONG v, LONG* p) {
    if (!p) return E_POINTER;
    *p = v;
    return S_OK;
  }
  ErrorState e_;
};

// The value 0 to 15 of a hex digit in either case, or -1 for any other character, which LocalPath
// takes to mean that a percent sign is no escape.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The local file a path or URL text names. Only local paths and "file:"
// URLs are accepted: any other scheme would reach the network.
HRESULT LocalPath(std::u16string_view text, std::string* path) {
  size_t colon = text.find(u':');
  bool scheme = colon != std::u16string_view::npos && colon >= 2;
  // A scheme starts with a letter and goes on with letters, digits, '+', '-' or '.'. Anything else
  // before the colon makes the whole text a path: "./a:b" fails at its first character and is
  // taken as a file name.
  for (size_t i = 0; scheme && i < colon; ++i) {
    char16_t c = text[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
              (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
    if (!ok) scheme = false;
  }
  // A plain path is not percent-decoded: "a%20b.xml" names a file with those very characters.
  if (!scheme) return ToUtf8(text, path);
  std::u16string lower;
  for (size_t i = 0; i < colon; ++i)
    lower.push_back(text[i] >= u'A' && text[i] <= u'Z' ? text[i] + 32 : text[i]);
  // This code is kept apart from the other failures, because load reports it as a parse error and
  // returns the others directly.
  if (lower != u"file") return E_ACCESSDENIED;
  std::u16string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) == u"//") {
    rest.remove_prefix(2);
    // Only the local host.
    size_t slash = rest.find(u'/');
    std::u16string_view host = rest.substr(0, slash);
    if (!host.empty() && host != u"localhost") return E_ACCESSDENIED;
    if (slash == std::u16string_view::npos) return E_INVALIDARG;
    rest.remove_prefix(slash);
  }
  // The text becomes UTF-8 before the escapes are decoded because an escape stands for one byte:
  // "%C3%A9" gives the two bytes of a single character.
  std::string encoded;
  if (HRESULT hr = ToUtf8(rest, &encoded); FAILED(hr)) return hr;
  path->clear();
  for (size_t i = 0; i < encoded.size(); ++i) {
    // A percent sign without two hex digits after it stays as it is, so "100%.xml" keeps its name.
    // The length test comes first, so the digits are never read past the end.
    if (encoded[i] == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
        HexValue(encoded[i + 2]) >= 0) {
      char ch = static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      // A NUL byte would end the name early wherever the path is used as a C string, and another
      // file would be opened than the one named.
      if (ch == '\0') return E_INVALIDARG;
      path->push_back(ch);
      i += 2;
    } else {
      path->push_back(encoded[i]);
    }
  }
  return S_OK;
}

// Replaces bytes with all that the stream still holds. After a failed read, bytes keeps what came
// before the failure, so callers must look at the HRESULT first.
HRESULT ReadStream(ISequentialStream* s, std::string* bytes) {
  bytes->clear();
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = s->Read(buf, sizeof buf, &got);
    if (FAILED(hr)) return hr;
    // A count larger than the buffer cannot be true, and append would read beyond buf.
    if (got > sizeof buf) return E_FAIL;
    bytes->append(buf, got);
    // The test follows the append because a last read may answer S_FALSE and still deliver bytes.
    // A short read with S_OK is not the end, so the loop asks again until it gets nothing.
    if (got == 0 || hr == S_FALSE) break;
  }
  return S_OK;
}

// Writes all of bytes, going on from where the stream stopped when it takes only part of a chunk.
HRESULT WriteStream(ISequentialStream* s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The limit keeps the count within a ULONG: 3 GiB go out as three chunks of 1 GiB.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
    ULONG written = 0;
    HRESULT hr = s->Write(bytes.data() + done, chunk, &written);
    if (FAILED(hr)) return hr;
    // With nothing written and no error the loop would never end, and a count above the chunk
    // would let done pass the end of bytes.
    if (written == 0 || written > chunk) return STG_E_WRITEFAULT;
    done += written;
  }
  return S_OK;
}

// Follows references to VARIANTs down to the one with the value. A null reference ends the walk
// and is returned as it is; StringOf and ObjectOf then find nothing in it.
const VARIANT* Deref(const VARIANT* v) {
  while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  return v;
}

// The object a VARIANT holds (VT_DISPATCH, VT_UNKNOWN or by reference), or null.
IUnknown* ObjectOf(const VARIANT* v) {
  // The pointer is borrowed from the VARIANT: no reference is added, so callers must not release
  // it. Null means either another type or an empty object slot.
  switch (v->vt) {
    case VT_DISPATCH: return v->pdispVal;
    case VT_UNKNOWN: return v->punkVal;
    case VT_BYREF | VT_DISPATCH: return v->ppdispVal ? *v->ppdispVal : nullptr;
    case VT_BYREF | VT_UNKNOWN: return v->ppunkVal ? *v->ppunkVal : nullptr;
    default: return nullptr;
  }
}

// True says that the VARIANT is of a string type, not that there is text: *s may be a null BSTR.
// The string still belongs to the VARIANT.
bool StringOf(const VARIANT* v, BSTR* s) {
  if (v->vt == VT_BSTR) {
    *s = v->bstrVal;
    return true;
  }
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) {
    *s = *v->pbstrVal;
    return true;
  }
  return false;
}

}  // namespace

HRESULT NewParseError(const ErrorState& e, IXMLDOMParseError** out) {
  if (!out) return E_POINTER;
  *out = new ParseErrorObj(e);
  return S_OK;
}

// ---------------------------------------------------------------------------
// DocHolder needs the document object's present holder.
// ---------------------------------------------------------------------------
bool DocHolder::IsCurrent() const { return owner_->Holder() == this; }

// ---------------------------------------------------------------------------
// DocObj
// ---------------------------------------------------------------------------
DocObj::DocObj() { holder_ = new DocHolder(NewEmptyDoc(), this); }

DocObj::~DocObj() {
  holder_->Release();
  if (schemas_) ReleaseCollection(schemas_);
}

HRESULT DocObj::Create(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return Guard([&]() -> HRESULT {
    // The new object starts with one reference, dropped below. If QueryInterface succeeded, the
    // caller's reference is the one left; if it failed, Release deletes the object.
    DocObj* d = new DocObj();
    HRESULT hr = d->QueryInterface(riid, ppv);
    d->Release();
    return hr;
  });
}

ULONG DocObj::Release() {
  // The count is copied to a local because refs_ is gone once the object has been deleted.
  ULONG r = --refs_;
  if (r == 0) delete this;
  return r;
}

STDMETHODIMP DocObj::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // This answer adds no reference, unlike the COM interfaces below: the pointer is borrowed and
  // good only while the caller holds the object in some other way.
  if (riid == IID_LrNodeCore) {
    *ppv = static_cast<NodeCore*>(this);
    return S_OK;
  }
  // All of these get the same pointer, so that comparing IUnknown pointers identifies the object,
  // as COM requires.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode ||
      riid == IID_IXMLDOMDocument || riid == IID_IXMLDOMDocument2) {
    *ppv = static_cast<IXMLDOMDocument2*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Takes over doc. The new holder is built first, so that a failed allocation leaves the present
// content in place. The old holder is released last, when holder_ no longer points to it; from the
// swap on, its IsCurrent answers false.
void DocObj::SetContent(xmlDocPtr doc) {
  DocHolder* fresh = new DocHolder(doc, this);
  DocHolder::ContentReplaced();
  DocHolder* old = holder_;
  holder_ = fresh;
  old->Release();
}

// A failed load does not keep the earlier content: the document becomes empty and parseError tells
// why. S_FALSE passes a FAILED test, so callers must look at ok to notice the failure.
HRESULT DocObj::Fail(const ErrorState& e, VARIANT_BOOL* ok) {
  error_ = e;
  SetContent(NewEmptyDoc());
  if (ok) *ok = VARIANT_FALSE;
  return S_FALSE;
}

// With a null result LoadBytes skips the validation and validate answers E_FAIL.
std::shared_ptr<const xdr::Schema> DocObj::NoNamespaceSchema() const {
  return schemas_ ? FindSchema(schemas_, u"") : nullptr;
}

// The common end of load, loadXML and a save into another document. The parsed tree stays outside
// the object until it has also passed the schema, so the content is replaced once: by the new
// tree, or by an empty one through Fail.
HRESULT DocObj::LoadBytes(std::string_view bytes, bool fromString, const std::u16string& url,
                          VARIANT_BOOL* ok) {
  ParseResult r = ParseBytes(bytes, fromString);
  if (!r.doc) {
    r.error.url = url;
    return Fail(r.error, ok);
  }
  if (auto schema = NoNamespaceSchema()) {
    xdr::ValidationError ve;
    bool valid = false;
    // No holder owns r.doc yet, so it has to be freed here before the exception goes on, and again
    // below when the tree is not valid.
    try {
      valid = xdr::Validate(*schema, r.doc, r.utf8Text, &ve, schemaDefaults_);
    } catch (...) {
      xmlFreeDoc(r.doc);
      throw;
    }
    if (!valid) {
      xmlFreeDoc(r.doc);
      ErrorState e;
      // A validation failure without a code of its own still gets a failing one, since 0 would
      // read as no error.
      e.code = ve.code ? ve.code : E_FAIL;
      e.url = url;
      e.reason = ve.reason;
      e.line = static_cast<LONG>(ve.line);
      e.linepos = static_cast<LONG>(ve.linepos);
      FillPosition(r.utf8Text, &e);
      // Set after FillPosition, so that the validator's own source text, where it gives one, is
      // the one reported.
      if (!ve.srcText.empty()) e.srcText = ve.srcText;
      return Fail(e, ok);
    }
  }
  SetContent(r.doc);
  error_ = ErrorState{};
  error_.url = url;
  if (ok) *ok = VARIANT_TRUE;
  return S_OK;
}

// The source is tried as a string with a path or URL, then as a document of this DOM service, then
// as a stream.
STDMETHODIMP DocObj::load(VARIANT source, VARIANT_BOOL* ok) {
  return Guard([&]() -> HRESULT {
    if (ok) *ok = VARIANT_FALSE;
    const VARIANT* v = Deref(&source);
    BSTR path = nullptr;
    if (StringOf(v, &path)) {
      std::u16string url(BstrView(path));
      std::string local;
      HRESULT hr = LocalPath(url, &local);
      // A refused scheme empties the document and shows in parseError, with S_FALSE. Other
      // failures of LocalPath return their HRESULT and leave the content and the last error as
      // they were.
      if (hr == E_ACCESSDENIED) {
        ErrorState e;
        e.code = E_ACCESSDENIED;
        e.url = url;
        e.reason = u"Only local files can be loaded.";
        return Fail(e, ok);
      }
      if (FAILED(hr)) return hr;
      std::string bytes;
      ErrorState e;
      e.url = url;
      if (hr = ReadFile(local, &bytes, &e.reason); FAILED(hr)) {
        e.code = hr;
        return Fail(e, ok);
      }
      return LoadBytes(bytes, false, url, ok);
    }
    IUnknown* obj = ObjectOf(v);
    if (!obj) return E_INVALIDARG;
    if (NodeCore* c = CoreOf(obj); c) {
      if (c->Node()->type != XML_DOCUMENT_NODE) return E_INVALIDARG;
      std::string text = Serialize(c->Node());  // read before our own content goes
      return LoadBytes(text, true, u"", ok);
    }
    ISequentialStream* s = nullptr;
    // IStream derives from ISequentialStream, so either answer can be used through s. The second
    // request serves objects that offer only the smaller interface.
    if (FAILED(obj->QueryInterface(IID_IStream, reinterpret_cast<void**>(&s))) &&
        FAILED(obj->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&s))))
      return E_INVALIDARG;
    std::string bytes;
    HRESULT hr = ReadStream(s, &bytes);
    s->Release();
    if (FAILED(hr)) {
      ErrorState e;
      e.code = hr;
      e.reason = u"The stream cannot be read.";
      return Fail(e, ok);
    }
    return LoadBytes(bytes, false, u"", ok);
  });
}

STDMETHODIMP DocObj::loadXML(BSTR xml, VARIANT_BOOL* ok) {
  return Guard([&]() -> HRESULT {
    if (ok) *ok = VARIANT_FALSE;
    std::u16string_view text = BstrView(xml);
    auto utf8 = lr::Utf16ToUtf8(text);
    if (!utf8) {
      // A lone surrogate is no character: report where it stands.
      ErrorState e;
      e.code = XML_E_BADCHAR;
      e.reason = u"The text holds a lone surrogate.";
      size_t i = 0;
      // Finds the first lone surrogate, stepping over a proper pair as two units. For the units
      // 0041 D83D DE00 DC00, i passes 0, skips the pair at 1 and 2, and stops at 3.
      for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
          ++i;
          continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) break;
      }
      std::u16string_view head = text.substr(0, i);
      e.line = 1;
      size_t lineStart = 0;
      for (size_t k = 0; k < head.size(); ++k)
        if (head[k] == u'\n') {
          ++e.line;
          lineStart = k + 1;
        }
      e.linepos = static_cast<LONG>(i - lineStart) + 1;
      e.filepos = static_cast<LONG>(i);
      size_t lineEnd = text.find(u'\n', lineStart);
      std::u16string_view line = text.substr(lineStart, lineEnd == std::u16string_view::npos
                                                            ? lineEnd
                                                            : lineEnd - lineStart);
      if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
      e.srcText = lr::Utf8ToUtf16Lossy(lr::Utf16ToUtf8Lossy(line));
      return Fail(e, ok);
    }
    return LoadBytes(*utf8, true, u"", ok);
  });
}

STDMETHODIMP DocObj::save(VARIANT destination) {
  return Guard([&]() -> HRESULT {
    // What would not load again is not written.
    if (TooDeep(holder_->docNode())) return XML_E_TOODEEP;
    const VARIANT* v = Deref(&destination);
    BSTR path = nullptr;
    if (StringOf(v, &path)) {
      std::string local;
      if (HRESULT hr = LocalPath(BstrView(path), &local); FAILED(hr)) return hr;
      // Reached by a null or empty string and also by "file:" with nothing after it.
      if (local.empty()) return E_INVALIDARG;
      std::string bytes;
      // The whole text is encoded before the file is touched, so a failure to encode leaves an
      // existing file as it was.
      if (HRESULT hr = EncodeForSave(holder_->doc(), &bytes); FAILED(hr)) return hr;
      return WriteFile(local, bytes);
    }
    IUnknown* obj = ObjectOf(v);
    if (!obj) return E_INVALIDARG;
    if (NodeCore* c = CoreOf(obj); c) {
      if (c->Node()->type != XML_DOCUMENT_NODE) return E_INVALIDARG;
      DocObj* target = c->Holder()->owner();
      // Loading the document into itself would change no text but would replace the holder, and
      // with it the tree that existing node objects belong to.
      if (target == this) return S_OK;
      VARIANT_BOOL ok = VARIANT_FALSE;
      HRESULT hr = target->LoadBytes(Serialize(Node()), true, u"", &ok);
      // LoadBytes answers S_FALSE when the target refuses the text, for instance by its own
      // schema. That becomes E_FAIL here, and the target is then left empty with its parseError
      // set.
      return FAILED(hr) ? hr : (ok ? S_OK : E_FAIL);
    }
    ISequentialStream* s = nullptr;
    if (FAILED(obj->QueryInterface(IID_IStream, reinterpret_cast<void**>(&s))) &&
        FAILED(obj->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&s))))
      return E_INVALIDARG;
    std::string bytes;
    HRESULT hr = EncodeForSave(holder_->doc(), &bytes);
    if (SUCCEEDED(hr)) hr = WriteStream(s, bytes);
    s->Release();
    return hr;
  });
}

STDMETHODIMP DocObj::get_parseError(IXMLDOMParseError** p) {
  return Guard([&]() { return NewParseError(error_, p); });
}

STDMETHODIMP DocObj::get_async(VARIANT_BOOL* p) {
  if (!p) return E_POINTER;
  *p = async_;
  return S_OK;
}

STDMETHODIMP DocObj::put_async(VARIANT_BOOL v) {
  // Any nonzero value is stored as VARIANT_TRUE. The flag is only kept for get_async: load does
  // its work before it returns, whatever the flag says.
  async_ = v ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Node factory ----------------------------------------------------------------
namespace {

// Last step of the create methods: gives the new libxml2 node to the holder, makes its object and
// hands out the interface asked for. A null node means that libxml2 could not allocate it.
template <class I>
HRESULT Adopted(DocHolder* h, xmlNodePtr n, I** out) {
  if (!n) return E_OUTOFMEMORY;
  h->Adopt(n);
  IXMLDOMNode* node = nullptr;
  HRESULT hr = Wrap(h, n, &node);  // the wrapper keeps the new node
  if (FAILED(hr)) return hr;
  hr = node->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
  // The reference from Wrap is dropped either way; after a successful query the one in *out keeps
  // the object.
  node->Release();
  return hr;
}

HRESULT NameArg(BSTR name, std::string* out) {
  if (HRESULT hr = BstrToUtf8(name, out); FAILED(hr)) return hr;
  return IsXmlName(*out) ? S_OK : E_INVALIDARG;
}

}  // namespace

STDMETHODIMP DocObj::get_documentElement(IXMLDOMElement** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    return WrapAs(holder_, xmlDocGetRootElement(holder_->doc()), p);
  });
}

STDMETHODIMP DocObj::putref_documentElement(IXMLDOMElement* e) {
  return Guard([&]() -> HRESULT {
    NodeCore* c = CoreOf(e);
    if (!c || c->Node()->type != XML_ELEMENT_NODE) return E_INVALIDARG;
    xmlNodePtr root = xmlDocGetRootElement(holder_->doc());
    // An empty document has nothing to replace, so the element is simply inserted. Otherwise it
    // takes the place of the present root, and comments or instructions around the root stay where
    // they are.
    if (!root) return ops::InsertNode(this, e, nullptr, nullptr, nullptr);
    IXMLDOMNode* old = nullptr;
    if (HRESULT hr = Wrap(holder_, root, &old); FAILED(hr)) return hr;
    IXMLDOMNode* gone = nullptr;
    HRESULT hr = ops::replaceChild(this, e, old, &gone);
    // replaceChild hands back the old root with a reference of its own, besides the one in old;
    // both are released here.
    if (gone) gone->Release();
    old->Release();
    return hr;
  });
}

STDMETHODIMP DocObj::createElement(BSTR name, IXMLDOMElement** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string n;
    if (HRESULT hr = NameArg(name, &n); FAILED(hr)) return hr;
    // The qualified name is stored whole and without a namespace: "a:b" becomes an element whose
    // libxml2 name contains the colon.
    return Adopted(holder_, xmlNewDocNode(holder_->doc(), nullptr, X(n), nullptr), p);
  });
}

STDMETHODIMP DocObj::createDocumentFragment(IXMLDOMDocumentFragment** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    return Adopted(holder_, xmlNewDocFragment(holder_->doc()), p);
  });
}

STDMETHODIMP DocObj::createTextNode(BSTR data, IXMLDOMText** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string d;
    if (HRESULT hr = ContentToUtf8(BstrView(data), &d); FAILED(hr)) return hr;
    return Adopted(holder_, xmlNewDocText(holder_->doc(), X(d)), p);
  });
}

STDMETHODIMP DocObj::createComment(BSTR data, IXMLDOMComment** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string d;
    if (HRESULT hr = ContentToUtf8(BstrView(data), &d); FAILED(hr)) return hr;
    // XML allows no "--" inside a comment, and a final '-' would run into the closing "-->". Such
    // text is refused because the saved document could not be parsed again.
    if (d.find("--") != std::string::npos || (!d.empty() && d.back() == '-')) return E_INVALIDARG;
    return Adopted(holder_, xmlNewDocComment(holder_->doc(), X(d)), p);
  });
}

STDMETHODIMP DocObj::createCDATASection(BSTR data, IXMLDOMCDATASection** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string d;
    if (HRESULT hr = ContentToUtf8(BstrView(data), &d); FAILED(hr)) return hr;
    // The section would end at this sequence, and the rest of the data would be read as markup.
    if (d.find("]]>") != std::string::npos) return E_INVALIDARG;
    return Adopted(holder_,
                   xmlNewCDataBlock(holder_->doc(), X(d), static_cast<int>(d.size())), p);
  });
}

STDMETHODIMP DocObj::createProcessingInstruction(BSTR target, BSTR data,
                                                 IXMLDOMProcessingInstruction** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string t, d;
    if (HRESULT hr = NameArg(target, &t); FAILED(hr)) return hr;
    if (HRESULT hr = ContentToUtf8(BstrView(data), &d); FAILED(hr)) return hr;
    if (d.find("?>") != std::string::npos) return E_INVALIDARG;
    return Adopted(holder_, xmlNewDocPI(holder_->doc(), X(t), X(d)), p);
  });
}

STDMETHODIMP DocObj::createAttribute(BSTR name, IXMLDOMAttribute** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    std::string n;
    if (HRESULT hr = NameArg(name, &n); FAILED(hr)) return hr;
    xmlAttrPtr a = xmlNewDocProp(holder_->doc(), X(n), nullptr);
    // The cast works because xmlAttr begins with the same fields as xmlNode, type included, so
    // code that gets the node can tell from its type what it is.
    return Adopted(holder_, reinterpret_cast<xmlNodePtr>(a), p);
  });
}

STDMETHODIMP DocObj::createNode(VARIANT type, BSTR name, BSTR ns, IXMLDOMNode** p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    *p = nullptr;
    const VARIANT* v = Deref(&type);
    LONG kind = NODE_INVALID;
    BSTR typeName = nullptr;
    if (StringOf(v, &typeName)) {
      static const struct {
        const char16_t* name;
        DOMNodeType type;
      } names[] = {{u"element", NODE_ELEMENT},
                   {u"attribute", NODE_ATTRIBUTE},
                   {u"text", NODE_TEXT},
                   {u"cdatasection", NODE_CDATA_SECTION},
                   {u"entityreference", NODE_ENTITY_REFERENCE},
                   {u"entity", NODE_ENTITY},
                   {u"processinginstruction", NODE_PROCESSING_INSTRUCTION},
                   {u"comment", NODE_COMMENT},
                   {u"document", NODE_DOCUMENT},
                   {u"documenttype", NODE_DOCUMENT_TYPE},
                   {u"documentfragment", NODE_DOCUMENT_FRAGMENT},
                   {u"notation", NODE_NOTATION}};
      // The names are compared exactly, in lower case. An unknown one leaves NODE_INVALID, which
      // the switch below refuses.
      for (const auto& n : names)
        if (BstrView(typeName) == n.name) kind = n.type;
    } else {
      VARIANT i4;
      VariantInit(&i4);
      // Accepts whatever converts to a number, such as a VT_I2. The result holds no resource, so
      // i4 needs no VariantClear.
      if (FAILED(VariantChangeType(&i4, v, 0, VT_I4))) return E_INVALIDARG;
      kind = i4.lVal;
    }
    std::string uri;
    if (HRESULT hr = BstrToUtf8(ns, &uri); FAILED(hr)) return hr;
    // Only elements can be created in a namespace; a URI with any other type, attributes included,
    // is refused.
    if (!uri.empty() && kind != NODE_ELEMENT) return E_INVALIDARG;
    switch (kind) {
      case NODE_ELEMENT: {
        std::string n;
        if (HRESULT hr = NameArg(name, &n); FAILED(hr)) return hr;
        std::string prefix, local = n;
        // The name is split only when there is a URI: "r:table" then gives the prefix "r" and the
        // local name "table". Without a URI it stays whole, as in createElement.
        if (size_t colon = n.find(':'); colon != std::string::npos && !uri.empty()) {
          prefix = n.substr(0, colon);
          local = n.substr(colon + 1);
        }
        xmlNodePtr e = xmlNewDocNode(holder_->doc(), nullptr, X(local), nullptr);
        if (e && !uri.empty()) {
          // The declaration is made on the element itself, which then owns it, so the namespace
          // needs no parent and goes when the element is freed.
          xmlNsPtr nsp = xmlNewNs(e, X(uri), prefix.empty() ? nullptr : X(prefix));
          if (!nsp) {
            xmlFreeNode(e);
            return E_OUTOFMEMORY;
          }
          xmlSetNs(e, nsp);
        }
        return Adopted(holder_, e, p);
      }
      case NODE_ATTRIBUTE: {
        IXMLDOMAttribute* a = nullptr;
        HRESULT hr = createAttribute(name, &a);
        *p = a;
        return hr;
      }
      case NODE_TEXT: {
        // A new node of this type starts out empty, and the name argument is ignored. The typed
        // pointer is needed because p is an IXMLDOMNode**; it is null if the call fails.
        IXMLDOMText* t = nullptr;
        HRESULT hr = createTextNode(nullptr, &t);
        *p = t;
        return hr;
      }
      case NODE_CDATA_SECTION: {
        IXMLDOMCDATASection* t = nullptr;
        HRESULT hr = createCDATASection(nullptr, &t);
        *p = t;
        return hr;
      }
      case NODE_COMMENT: {
        IXMLDOMComment* t = nullptr;
        HRESULT hr = createComment(nullptr, &t);
        *p = t;
        return hr;
      }
      case NODE_PROCESSING_INSTRUCTION: {
        IXMLDOMProcessingInstruction* t = nullptr;
        HRESULT hr = createProcessingInstruction(name, nullptr, &t);
        *p = t;
        return hr;
      }
      case NODE_DOCUMENT_FRAGMENT: {
        IXMLDOMDocumentFragment* t = nullptr;
        HRESULT hr = createDocumentFragment(&t);
        *p = t;
        return hr;
      }
      default: return E_INVALIDARG;
    }
  });
}

// Schemas and properties -------------------------------------------------------
STDMETHODIMP DocObj::get_schemas(VARIANT* p) {
  if (!p) return E_POINTER;
  VariantInit(p);
  if (!schemas_) {
    p->vt = VT_NULL;
    return S_FALSE;
  }
  p->vt = VT_DISPATCH;
  p->pdispVal = CollectionInterface(schemas_);
  // The VARIANT owns a reference of its own, which the caller gives back with VariantClear.
  p->pdispVal->AddRef();
  return S_OK;
}

STDMETHODIMP DocObj::putref_schemas(VARIANT v) {
  const VARIANT* pv = Deref(&v);
  SchemaCollectionObj* c = nullptr;
  if (pv->vt == VT_EMPTY || pv->vt == VT_NULL) {
    c = nullptr;
  } else {
    IUnknown* obj = ObjectOf(pv);
    // An object type with a null pointer passes both tests and removes the collection, just as
    // VT_EMPTY and VT_NULL do.
    if (obj) {
      c = CollectionOf(obj);
      if (!c) return E_INVALIDARG;
    } else if (pv->vt != VT_DISPATCH && pv->vt != VT_UNKNOWN) {
      return E_INVALIDARG;
    }
  }
  // The new collection is referenced before the old one is released: when both are the same,
  // releasing first could destroy it. The present content is not checked against the new schemas;
  // that happens at the next load or in validate.
  if (c) AddRefCollection(c);
  if (schemas_) ReleaseCollection(schemas_);
  schemas_ = c;
  return S_OK;
}

STDMETHODIMP DocObj::validate(IXMLDOMParseError** p) {
  return Guard([&]() -> HRESULT {
    if (p) *p = nullptr;
    auto schema = NoNamespaceSchema();
    if (!schema) return E_FAIL;
    // Line and position refer to this fresh serialization, which may be laid out differently from
    // the text that was loaded.
    std::string text = Serialize(Node());
    xdr::ValidationError ve;
    ErrorState e;
    bool valid = xdr::Validate(*schema, holder_->doc(), text, &ve, schemaDefaults_);
    if (!valid) {
      e.code = ve.code ? ve.code : E_FAIL;
      e.reason = ve.reason;
      e.line = static_cast<LONG>(ve.line);
      e.linepos = static_cast<LONG>(ve.linepos);
      FillPosition(text, &e);
      if (!ve.srcText.empty()) e.srcText = ve.srcText;
    }
    if (p) {
      // The result goes only to the caller, and the document's own parseError stays as the last
      // load left it. A valid document gets an error object too, with the state of a new
      // ErrorState.
      if (HRESULT hr = NewParseError(e, p); FAILED(hr)) return hr;
    }
    return valid ? S_OK : S_FALSE;
  });
}

STDMETHODIMP DocObj::setProperty(BSTR name, VARIANT value) {
  return Guard([&]() -> HRESULT {
    const VARIANT* v = Deref(&value);
    if (BstrView(name) == u"SchemaDefaults") {
      // Only a plain VT_BOOL is taken; numbers and strings are not converted. The setting counts
      // from the next validation on and leaves the present tree alone.
      if (v->vt != VT_BOOL) return E_INVALIDARG;
      schemaDefaults_ = v->boolVal != VARIANT_FALSE;
      return S_OK;
    }
    if (BstrView(name) != u"SelectionLanguage") return E_INVALIDARG;
    BSTR s = nullptr;
    if (!StringOf(v, &s)) return E_INVALIDARG;
    std::u16string_view lang = BstrView(s);
    // Exact, case-sensitive names; a refused value leaves the present language in force.
    if (lang != u"XPath" && lang != u"XSLPattern") return E_INVALIDARG;
    selectionLanguage_ = std::u16string(lang);
    return S_OK;
  });
}

STDMETHODIMP DocObj::getProperty(BSTR name, VARIANT* p) {
  return Guard([&]() -> HRESULT {
    if (!p) return E_POINTER;
    VariantInit(p);
    if (BstrView(name) == u"SchemaDefaults") {
      p->vt = VT_BOOL;
      p->boolVal = schemaDefaults_ ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    if (BstrView(name) != u"SelectionLanguage") return E_INVALIDARG;
    BSTR s = nullptr;
    // The string is made before the type is set, so that a failure leaves *p as a valid empty
    // VARIANT.
    if (HRESULT hr = U16ToBstr(selectionLanguage_, &s); FAILED(hr)) return hr;
    p->vt = VT_BSTR;
    p->bstrVal = s;
    return S_OK;
  });
}

}  // namespace lr::xml::dom
