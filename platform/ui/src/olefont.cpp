// The standard font object and OLE colour translation.
#include "ui/olefont.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/create.h"
#include "com/persist.h"
#include "com/wrappers.h"
#include "ui/gdi.h"
#include "ui/window.h"

// {BEF6E002-A874-101A-8BBA-00AA00300CAB}
const IID IID_IFont = {0xBEF6E002, 0xA874, 0x101A, {0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
// {0BE35203-8F91-11CE-9DE3-00AA004BB851}
const CLSID CLSID_StdFont = {0x0BE35203, 0x8F91, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

namespace {

// Everything that defines the font; the handle is derived from it. The defaulted comparison serves
// both IsEqual and the change test in Change. The flags are stored as 0 or 1 by the setters, by
// Load and by OleCreateFontIndirect, so that equal meanings compare equal.
struct Desc {
  std::u16string name = u"DejaVu Sans";
  // Sizes are in CY units, ten thousandths of a point.
  LONGLONG size = 80000;  // 8 points
  SHORT weight = FW_NORMAL;
  SHORT charset = 0;
  BOOL italic = FALSE;
  BOOL underline = FALSE;
  BOOL strike = FALSE;
  bool operator==(const Desc&) const = default;
};

struct NameId {
  const char16_t* name;
  DISPID id;
};
constexpr NameId kNames[] = {
    {u"Name", DISPID_FONT_NAME},     {u"Size", DISPID_FONT_SIZE},
    {u"Bold", DISPID_FONT_BOLD},     {u"Italic", DISPID_FONT_ITALIC},
    {u"Underline", DISPID_FONT_UNDER}, {u"Strikethrough", DISPID_FONT_STRIKE},
    {u"Weight", DISPID_FONT_WEIGHT}, {u"Charset", DISPID_FONT_CHARSET},
};

// Ignores case for ASCII letters alone. The last comparison is true just when both strings end
// together: "Size" against "Sizes" compares the terminator with "s" and fails.
bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    char16_t x = (*a >= u'A' && *a <= u'Z') ? static_cast<char16_t>(*a + 32) : *a;
    char16_t y = (*b >= u'A' && *b <= u'Z') ? static_cast<char16_t>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

constexpr BYTE kPersistVersion = 1;
// The stream holds the name's length in one byte, so longer names are cut to this by Save and
// GetSizeMax alike.
constexpr size_t kMaxPersistedName = 255;

// One description behind three interfaces, with one reference count for them all. Setters and Load
// change it through Change, which also decides when the font handle and the dirty flag are out of
// date.
class FontObject final : public IFont, public IFontDisp, public IPersistStream {
 public:
  explicit FontObject(Desc d) : d_(std::move(d)) {}

  // IUnknown
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through IFont whichever interface is asked, because COM compares the
    // IUnknown pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IFont)
      *ppv = static_cast<IFont*>(this);
    else if (riid == IID_IDispatch || riid == IID_IFontDisp)
      *ppv = static_cast<IFontDisp*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist)
      *ppv = static_cast<IPersistStream*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    // The count is kept in a local variable because the object, and refs_ with it, may be gone
    // after the delete.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  // IFont
  STDMETHOD(get_Name)(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = SysAllocStringLen(d_.name.data(), static_cast<UINT>(d_.name.size()));
    return *p ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHOD(put_Name)(BSTR n) override {
    if (!n) return E_INVALIDARG;
    // Takes the length from the BSTR rather than looking for a terminator.
    return Change([&] { d_.name.assign(n, SysStringLen(n)); });
  }
  STDMETHOD(get_Size)(CY* p) override {
    if (!p) return E_POINTER;
    p->int64 = d_.size;
    return S_OK;
  }
  STDMETHOD(put_Size)(CY s) override {
    if (s.int64 <= 0) return E_INVALIDARG;
    return Change([&] { d_.size = s.int64; });
  }
  STDMETHOD(get_Bold)(BOOL* p) override {
    if (!p) return E_POINTER;
    *p = d_.weight >= FW_BOLD;
    return S_OK;
  }
  // Bold is no field of its own but a view of the weight: setting it overwrites the weight with
  // 700 or 400, so a weight of 600 followed by put_Bold(FALSE) leaves 400.
  STDMETHOD(put_Bold)(BOOL b) override {
    return Change([&] { d_.weight = static_cast<SHORT>(b ? FW_BOLD : FW_NORMAL); });
  }
  STDMETHOD(get_Italic)(BOOL* p) override { return Get(p, d_.italic); }
  STDMETHOD(put_Italic)(BOOL b) override { return Change([&] { d_.italic = b != 0; }); }
  STDMETHOD(get_Underline)(BOOL* p) override { return Get(p, d_.underline); }
  STDMETHOD(put_Underline)(BOOL b) override { return Change([&] { d_.underline = b != 0; }); }
  STDMETHOD(get_Strikethrough)(BOOL* p) override { return Get(p, d_.strike); }
  STDMETHOD(put_Strikethrough)(BOOL b) override { return Change([&] { d_.strike = b != 0; }); }
  STDMETHOD(get_Weight)(SHORT* p) override {
    if (!p) return E_POINTER;
    *p = d_.weight;
    return S_OK;
  }
  STDMETHOD(put_Weight)(SHORT w) override {
    // The same range that Load accepts, so a weight set here can be saved and read back.
    if (w <= 0 || w > 1000) return E_INVALIDARG;
    return Change([&] { d_.weight = w; });
  }
  STDMETHOD(get_Charset)(SHORT* p) override {
    if (!p) return E_POINTER;
    *p = d_.charset;
    return S_OK;
  }
  STDMETHOD(put_Charset)(SHORT c) override { return Change([&] { d_.charset = c; }); }
  STDMETHOD(get_hFont)(HFONT* p) override {
    if (!p) return E_POINTER;
    // The handle is built on the first request and handed out again until Change clears it. It
    // belongs to this object; callers must not delete it.
    if (!font_) {
      // The height is negative to mean the character height rather than the cell height. The
      // default size of 80000 is 8 points, 8 * 96 / 72 = 10.67 pixels, which gives -11.
      LOGFONT lf;
      // Points to pixels at 96 per inch.
      lf.lfHeight = -static_cast<LONG>(std::lround(static_cast<double>(d_.size) / 10000.0 * 96.0 / 72.0));
      lf.lfWeight = d_.weight;
      lf.lfItalic = d_.italic ? 1 : 0;
      lf.lfUnderline = d_.underline ? 1 : 0;
      lf.lfStrikeOut = d_.strike ? 1 : 0;
      lf.lfCharSet = static_cast<BYTE>(d_.charset);
      // Cuts the face name to fit the fixed array and leaves its last element unwritten.
      std::size_t n = std::min<std::size_t>(d_.name.size(), LF_FACESIZE - 1);
      std::memcpy(lf.lfFaceName, d_.name.data(), n * sizeof(char16_t));
      font_ = CreateFontIndirect(&lf);
      if (!font_) return E_OUTOFMEMORY;
      // Remembered apart from font_, since font_ is cleared on a change while the handle must live
      // on until the destructor deletes it.
      made_.push_back(font_);
    }
    *p = font_;
    return S_OK;
  }
  STDMETHOD(Clone)(IFont** pp) override {
    if (!pp) return E_POINTER;
    // The copy takes the description but no handle. It starts with one reference, which goes to
    // the caller, and builds a handle of its own when asked.
    auto* f = new FontObject(d_);
    *pp = static_cast<IFont*>(f);
    return S_OK;
  }
  // Reads the other font through its interface, so it need not be a FontObject. A failure to give
  // the name or size counts as different; the results of the other getters are not checked, and a
  // field they leave alone keeps its default.
  STDMETHOD(IsEqual)(IFont* other) override {
    if (!other) return E_POINTER;
    Desc o;
    CComBSTR name;
    CY size{};
    if (FAILED(other->get_Name(&name)) || FAILED(other->get_Size(&size))) return S_FALSE;
    o.name.assign(name.m_str ? name.m_str : u"", name.Length());
    o.size = size.int64;
    other->get_Weight(&o.weight);
    other->get_Charset(&o.charset);
    other->get_Italic(&o.italic);
    other->get_Underline(&o.underline);
    other->get_Strikethrough(&o.strike);
    return o == d_ ? S_OK : S_FALSE;
  }

  // IPersistStream: the description as the header gives it.
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_StdFont;
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return dirty_ ? S_OK : S_FALSE; }
  // Reads into a local description and applies it at the end, so that a short or malformed stream
  // leaves the font as it was. The stream position has moved by then.
  STDMETHOD(Load)(IStream* stm) override {
    if (!stm) return E_POINTER;
    BYTE head[12];
    HRESULT hr = ReadAll(stm, head, sizeof head);
    if (FAILED(hr)) return hr;
    if (head[0] != kPersistVersion) return E_FAIL;
    Desc d;
    // Numbers are stored low byte first: a weight of 700 is 0x02BC, read from the bytes BC 02 as
    // 0xBC | 0x200.
    d.charset = static_cast<SHORT>(head[1] | (head[2] << 8));
    d.weight = static_cast<SHORT>(head[3] | (head[4] << 8));
    d.italic = (head[5] & 1) != 0;
    d.underline = (head[5] & 2) != 0;
    d.strike = (head[5] & 4) != 0;
    // The top byte is widened to unsigned before the shift, as shifting it as an int could reach
    // the sign bit. The range test below then refuses sizes above 0x7FFFFFFF.
    d.size = static_cast<LONGLONG>(static_cast<std::uint32_t>(head[6] | (head[7] << 8) | (head[8] << 16) |
                                                              (static_cast<std::uint32_t>(head[9]) << 24)));
    // head[10] is reserved (0); head[11] the name's character count.
    if (d.weight <= 0 || d.weight > 1000 || d.size <= 0 || d.size > 0x7FFFFFFF || (head[5] & ~7) != 0 ||
        head[10] != 0)
      return E_FAIL;
    // The count is in characters, each two bytes in the stream.
    std::vector<BYTE> name(static_cast<size_t>(head[11]) * 2);
    if (!name.empty()) {
      hr = ReadAll(stm, name.data(), static_cast<ULONG>(name.size()));
      if (FAILED(hr)) return hr;
    }
    // Drops the default name that a fresh Desc starts with, before the characters are appended.
    d.name.clear();
    for (size_t i = 0; i < name.size(); i += 2) {
      char16_t c = static_cast<char16_t>(name[i] | (name[i + 1] << 8));
      if (c == 0) return E_FAIL;
      d.name.push_back(c);
    }
    if (d.name.empty()) return E_FAIL;
    // Change marks the font dirty if the description differs, so the flag is cleared after it: the
    // object now matches its stream.
    Change([&] { d_ = d; });
    dirty_ = false;
    return S_OK;
  }
  STDMETHOD(Save)(IStream* stm, BOOL clearDirty) override {
    if (!stm) return E_POINTER;
    size_t n = std::min(d_.name.size(), kMaxPersistedName);
    // Kept within the range that Load accepts. The description itself is not altered.
    std::uint32_t size = static_cast<std::uint32_t>(std::clamp<LONGLONG>(d_.size, 1, 0x7FFFFFFF));
    // The 12-byte header in the order Load reads it: version, charset, weight, flags, size, a zero
    // byte and the character count. A change here must be made in Load and GetSizeMax too.
    std::vector<BYTE> b = {kPersistVersion,
                           BYTE(d_.charset), BYTE(static_cast<std::uint16_t>(d_.charset) >> 8),
                           BYTE(d_.weight), BYTE(static_cast<std::uint16_t>(d_.weight) >> 8),
                           BYTE((d_.italic ? 1 : 0) | (d_.underline ? 2 : 0) | (d_.strike ? 4 : 0)),
                           BYTE(size), BYTE(size >> 8), BYTE(size >> 16), BYTE(size >> 24),
                           0, BYTE(n)};
    for (size_t i = 0; i < n; ++i) {
      b.push_back(BYTE(d_.name[i]));
      b.push_back(BYTE(d_.name[i] >> 8));
    }
    ULONG done = 0;
    HRESULT hr = stm->Write(b.data(), static_cast<ULONG>(b.size()), &done);
    if (FAILED(hr)) return hr;
    if (done != b.size()) return STG_E_MEDIUMFULL;
    // Reached after a complete write; a failed or short one leaves the font dirty, so it can be
    // saved again.
    if (clearDirty) dirty_ = false;
    return S_OK;
  }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override {
    if (!pcbSize) return E_POINTER;
    // Header plus two bytes a character: the default name has 11 characters, so 12 + 22 = 34. The
    // result matches what Save writes.
    pcbSize->QuadPart = 12 + 2 * std::min(d_.name.size(), kMaxPersistedName);
    return S_OK;
  }

  // IDispatch (IFontDisp): the font's properties by their member ids.
  STDMETHOD(GetTypeInfoCount)(UINT* p) override {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  // Just the first name is a member name; any further ones would be argument names, which these
  // properties do not have. Those get DISPID_UNKNOWN and make the whole call report
  // DISP_E_UNKNOWNNAME, though ids[0] is still filled in.
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      if (i == 0)
        for (const NameId& n : kNames)
          if (names[0] && SameName(names[0], n.name)) ids[0] = n.id;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // Handles property reads and writes. A read wins when both flags are given, and a call with
  // neither flag is refused as an unknown member.
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                    UINT* argErr) override {
    if (flags & DISPATCH_PROPERTYGET) {
      if (!result) return E_POINTER;
      // The result is initialised, not cleared, since by the COM convention the caller passes it
      // without a valid content.
      VariantInit(result);
      switch (id) {
        case DISPID_FONT_NAME:
          result->vt = VT_BSTR;
          return get_Name(&result->bstrVal);
        case DISPID_FONT_SIZE:
          result->vt = VT_CY;
          return get_Size(&result->cyVal);
        case DISPID_FONT_BOLD:
        case DISPID_FONT_ITALIC:
        case DISPID_FONT_UNDER:
        case DISPID_FONT_STRIKE: {
          BOOL b = id == DISPID_FONT_BOLD ? d_.weight >= FW_BOLD
                   : id == DISPID_FONT_ITALIC ? d_.italic
                   : id == DISPID_FONT_UNDER ? d_.underline
                                             : d_.strike;
          result->vt = VT_BOOL;
          result->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
          return S_OK;
        }
        case DISPID_FONT_WEIGHT:
          result->vt = VT_I2;
          result->iVal = d_.weight;
          return S_OK;
        case DISPID_FONT_CHARSET:
          result->vt = VT_I2;
          result->iVal = d_.charset;
          return S_OK;
        default:
          return DISP_E_MEMBERNOTFOUND;
      }
    }
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (argErr) *argErr = 0;
      CComVariant v;
      // The type each property's setter takes; the argument is converted to it first. An integer
      // 12 for the size becomes the currency value 12.0000, which is int64 120000. An id that is
      // not listed gets VT_BOOL here and is refused in the switch below.
      VARTYPE vt = id == DISPID_FONT_NAME ? VT_BSTR
                   : id == DISPID_FONT_SIZE ? VT_CY
                   : (id == DISPID_FONT_WEIGHT || id == DISPID_FONT_CHARSET) ? VT_I2
                                                                             : VT_BOOL;
      if (FAILED(VariantChangeType(&v, &params->rgvarg[0], 0, vt))) return DISP_E_TYPEMISMATCH;
      switch (id) {
        case DISPID_FONT_NAME: return put_Name(v.bstrVal);
        case DISPID_FONT_SIZE: return put_Size(v.cyVal);
        case DISPID_FONT_BOLD: return put_Bold(v.boolVal != 0);
        case DISPID_FONT_ITALIC: return put_Italic(v.boolVal != 0);
        case DISPID_FONT_UNDER: return put_Underline(v.boolVal != 0);
        case DISPID_FONT_STRIKE: return put_Strikethrough(v.boolVal != 0);
        case DISPID_FONT_WEIGHT: return put_Weight(v.iVal);
        case DISPID_FONT_CHARSET: return put_Charset(v.iVal);
        default: return DISP_E_MEMBERNOTFOUND;
      }
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Private, so that the object ends through Release. Handles from get_hFont end here too; whoever
  // uses one must keep a reference to the font.
  ~FontObject() {
    for (HFONT f : made_) DeleteObject(f);
  }
  // Runs the edit and compares the description before and after. Setting a value it already has
  // therefore keeps the handle and does not make the font dirty.
  template <class F>
  HRESULT Change(F f) {
    Desc before = d_;
    f();
    // A new description makes a new handle; the old ones stay valid while
    // the object lives, since windows may still hold them.
    if (!(before == d_)) {
      font_ = nullptr;
      dirty_ = true;
    }
    return S_OK;
  }
  // A stream may return fewer bytes than asked with a success code, so a short read is turned into
  // an error here.
  static HRESULT ReadAll(IStream* stm, void* p, ULONG cb) {
    ULONG done = 0;
    HRESULT hr = stm->Read(p, cb, &done);
    if (FAILED(hr)) return hr;
    return done == cb ? S_OK : STG_E_READFAULT;
  }
  static HRESULT Get(BOOL* p, BOOL v) {
    if (!p) return E_POINTER;
    *p = v;
    return S_OK;
  }

  // Starts at one: the creator holds the first reference and must give it away or release it.
  std::atomic<ULONG> refs_{1};
  Desc d_;
  // The handle for the present description, or null when it has yet to be built. It is also in
  // made_, which does the deleting.
  HFONT font_ = nullptr;
  std::vector<HFONT> made_;
  bool dirty_ = false;
};

// The font class among the runtime's built-in classes: a new font has the
// default description.
class FontFactory final : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory is a static object that references do not keep alive, so the counts are constants
  // and nothing is deleted.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    FONTDESC desc;
    return OleCreateFontIndirect(&desc, riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};
FontFactory g_fontFactory;

struct FontClassRegistration {
  FontClassRegistration() { lr::RegisterBuiltinClass(CLSID_StdFont, u"StdFont", &g_fontFactory); }
  ~FontClassRegistration() { lr::RevokeBuiltinClass(CLSID_StdFont); }
};
// Defined after g_fontFactory on purpose: statics of one file are destroyed in reverse order, so
// the class is revoked while the factory still exists.
FontClassRegistration g_fontClass;

}  // namespace

// A null name and a size or weight of zero or less fall back to the defaults of Desc. The other
// fields are taken over as given.
HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!desc) return E_INVALIDARG;
  Desc d;
  if (desc->lpstrName) d.name = desc->lpstrName;
  if (desc->cySize.int64 > 0) d.size = desc->cySize.int64;
  d.weight = desc->sWeight > 0 ? desc->sWeight : static_cast<SHORT>(FW_NORMAL);
  d.charset = desc->sCharset;
  d.italic = desc->fItalic != 0;
  d.underline = desc->fUnderline != 0;
  d.strike = desc->fStrikethrough != 0;
  auto* f = new FontObject(std::move(d));
  // The query adds the caller's reference and the Release drops the creator's. If the interface is
  // not supported, that Release frees the object.
  HRESULT hr = static_cast<IFont*>(f)->QueryInterface(riid, ppv);
  static_cast<IFont*>(f)->Release();
  return hr;
}

// The top byte picks the form: 0x00 is a plain RGB value, 0x80 a system colour index in the low
// byte, so 0x80000005 asks GetSysColor for index 5. Other forms and indexes above 30 are refused.
// A null out just checks the colour; on failure *out is 0.
HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE, COLORREF* out) {
  COLORREF c = 0;
  HRESULT hr = S_OK;
  switch (color >> 24) {
    case 0x00:
      c = color & 0xFFFFFF;
      break;
    case 0x80:
      if ((color & 0xFFFF00) != 0 || (color & 0xFF) > 30)
        hr = E_INVALIDARG;
      else
        c = GetSysColor(static_cast<int>(color & 0xFF));
      break;
    default:
      hr = E_INVALIDARG;
      break;
  }
  if (out) *out = SUCCEEDED(hr) ? c : 0;
  return hr;
}
