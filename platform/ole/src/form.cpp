// The form: placing controls, ambient changes, and the form file.
#include <cstring>

#include "form_objects.h"
#include "ole/propframe.h"
#include "ui/gdi.h"
#include "ui/olefont.h"

namespace lr::ole {

namespace {

// Save writes these eight bytes first, and ParseForm refuses an image in which any of them
// differs.
constexpr BYTE kMagic[8] = {'L', 'R', 'F', 'O', 'R', 'M', 0, 1};
// Far more than a form holds; a damaged count stops here.
constexpr ULONG kMaxControls = 100000;
// Checked before the streams of a control are read: a count of 1001 ends the parse.
constexpr ULONG kMaxStreamsPerControl = 1000;

// Turns a short write into an error, so callers need to look only at the result.
HRESULT WriteBytes(IStream* s, const void* p, ULONG cb) {
  ULONG done = 0;
  HRESULT hr = s->Write(p, cb, &done);
  if (FAILED(hr)) return hr;
  return done == cb ? S_OK : STG_E_MEDIUMFULL;
}

// The low byte goes first whatever the machine: 258 is written as 02 01 00 00. Reader::U32 puts it
// together the same way.
HRESULT WriteU32(IStream* s, ULONG v) {
  BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  return WriteBytes(s, b, 4);
}

// The byte count includes a closing zero unit: "Ab" gives the count 6, then 41 00 62 00 00 00.
// Empty text gives the count 2, the least that Reader::Text takes.
HRESULT WriteText(IStream* s, std::u16string_view text) {
  ULONG cb = static_cast<ULONG>((text.size() + 1) * sizeof(char16_t));
  HRESULT hr = WriteU32(s, cb);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> bytes(cb, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = BYTE(text[i]);
    bytes[2 * i + 1] = BYTE(text[i] >> 8);
  }
  return WriteBytes(s, bytes.data(), cb);
}

// The whole content of a stream, from its start.
HRESULT StreamBytes(IStream* s, std::vector<BYTE>* out) {
  // The size is taken first and the stream then rewound, since a control that has just saved
  // leaves the position at the end. The stream's position is moved for the caller too.
  STATSTG st{};
  HRESULT hr = s->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (st.cbSize.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
  LARGE_INTEGER zero{};
  hr = s->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  out->resize(static_cast<size_t>(st.cbSize.QuadPart));
  ULONG done = 0;
  if (!out->empty()) {
    hr = s->Read(out->data(), static_cast<ULONG>(out->size()), &done);
    if (FAILED(hr)) return hr;
    // Fewer bytes than Stat reported is an error, so a cut-off copy is never handed on as whole.
    if (done != out->size()) return STG_E_READFAULT;
  }
  return S_OK;
}

// An empty block is just the count 0, with no bytes after it; Reader::Block reads that back as an
// empty vector.
HRESULT WriteBlock(IStream* s, const std::vector<BYTE>& bytes) {
  HRESULT hr = WriteU32(s, static_cast<ULONG>(bytes.size()));
  if (FAILED(hr) || bytes.empty()) return hr;
  return WriteBytes(s, bytes.data(), static_cast<ULONG>(bytes.size()));
}

// TRUE lets the stream free its memory when the last reference goes.
HRESULT NewMemoryStream(IStream** stream) { return CreateStreamOnHGlobal(nullptr, TRUE, stream); }

HRESULT StreamOver(const std::vector<BYTE>& bytes, IStream** stream) {
  CComPtr<IStream> s;
  HRESULT hr = NewMemoryStream(&s);
  if (FAILED(hr)) return hr;
  if (!bytes.empty()) {
    hr = WriteBytes(s, bytes.data(), static_cast<ULONG>(bytes.size()));
    if (FAILED(hr)) return hr;
  }
  // Writing left the position at the end; without the rewind a control would load from there and
  // read nothing.
  LARGE_INTEGER zero{};
  hr = s->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *stream = s.Detach();
  return S_OK;
}

// Reads the form file from a byte image with every count checked against
// what is left.
class Reader {
 public:
  // Keeps a reference, not a copy: the vector must outlive the reader and stay unchanged.
  explicit Reader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}
  bool Bytes(void* p, size_t n) {
    // Compared with what is left instead of adding n to the position, so a huge n cannot wrap
    // round. As m_pos never passes the end, Left() cannot wrap either.
    if (n > Left()) return false;
    if (n) std::memcpy(p, m_bytes.data() + m_pos, n);
    m_pos += n;
    return true;
  }
  bool U32(ULONG* v) {
    BYTE b[4];
    if (!Bytes(b, 4)) return false;
    *v = ULONG(b[0]) | (ULONG(b[1]) << 8) | (ULONG(b[2]) << 16) | (ULONG(b[3]) << 24);
    return true;
  }
  // The bits are taken as they are, so FC FF FF FF comes back as -4.
  bool I32(LONG* v) {
    ULONG u = 0;
    if (!U32(&u)) return false;
    *v = static_cast<LONG>(u);
    return true;
  }
  bool Text(std::u16string* text) {
    ULONG cb = 0;
    if (!U32(&cb) || cb < 2 || cb % 2 != 0 || cb > Left()) return false;
    text->clear();
    // Stops before the last unit, the closing zero: with a count of 6 it reads the units at 0 and
    // 2, and the position then moves past all six bytes.
    for (ULONG i = 0; i + 2 < cb; i += 2)
      text->push_back(static_cast<char16_t>(m_bytes[m_pos + i] | (m_bytes[m_pos + i + 1] << 8)));
    m_pos += cb;
    return true;
  }
  bool Block(std::vector<BYTE>* out) {
    ULONG cb = 0;
    if (!U32(&cb) || cb > Left()) return false;
    out->assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + cb));
    m_pos += cb;
    return true;
  }
  size_t Left() const { return m_bytes.size() - m_pos; }

 private:
  const std::vector<BYTE>& m_bytes;
  size_t m_pos = 0;
};

struct StoredStream {
  std::u16string name;
  std::vector<BYTE> bytes;
};

// One control as it stands in the form file, used both ways: SaveControl fills it for Save, and
// ParseForm fills it for LoadControl.
struct StoredControl {
  CLSID clsid = GUID_NULL;
  std::u16string name;
  ControlPlace place;
  FormPersistence persistence = FormPersistence::Stream;
  std::vector<StoredStream> streams;  // one unnamed for stream persistence
};

// Reads in the order Form::Save writes: the magic, the count, then for each control the class,
// name, four place numbers, kind and content. A change to one side needs the same change to the
// other. On failure the vector may hold the controls read so far.
HRESULT ParseForm(const std::vector<BYTE>& bytes, std::vector<StoredControl>* controls) {
  Reader r(bytes);
  BYTE magic[8];
  ULONG count = 0;
  if (!r.Bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !r.U32(&count) || count > kMaxControls)
    return LR_E_FORM_FORMAT;
  for (ULONG i = 0; i < count; ++i) {
    StoredControl c;
    BYTE guid[16];
    ULONG kind = 0;
    if (!r.Bytes(guid, 16) || !r.Text(&c.name) || !r.I32(&c.place.left) || !r.I32(&c.place.top) ||
        !r.I32(&c.place.width) || !r.I32(&c.place.height) || !r.U32(&kind))
      return LR_E_FORM_FORMAT;
    // The first three parts of a class id are stored low byte first and the last eight bytes as
    // they are. The bytes 01 02 03 04 at the start make Data1 0x04030201.
    c.clsid.Data1 = ULONG(guid[0]) | (ULONG(guid[1]) << 8) | (ULONG(guid[2]) << 16) | (ULONG(guid[3]) << 24);
    c.clsid.Data2 = static_cast<std::uint16_t>(guid[4] | (guid[5] << 8));
    c.clsid.Data3 = static_cast<std::uint16_t>(guid[6] | (guid[7] << 8));
    std::memcpy(c.clsid.Data4, guid + 8, 8);
    if (kind == static_cast<ULONG>(FormPersistence::Stream)) {
      c.persistence = FormPersistence::Stream;
      // Stream persistence has exactly one entry, even when its block is empty; LoadControl takes
      // front() without a test.
      c.streams.emplace_back();
      if (!r.Block(&c.streams.back().bytes)) return LR_E_FORM_FORMAT;
    } else if (kind == static_cast<ULONG>(FormPersistence::Storage)) {
      c.persistence = FormPersistence::Storage;
      ULONG n = 0;
      if (!r.U32(&n) || n > kMaxStreamsPerControl) return LR_E_FORM_FORMAT;
      for (ULONG k = 0; k < n; ++k) {
        StoredStream s;
        if (!r.Text(&s.name) || !r.Block(&s.bytes)) return LR_E_FORM_FORMAT;
        c.streams.push_back(std::move(s));
      }
    } else {
      return LR_E_FORM_FORMAT;
    }
    // Names are the keys by which the form finds its controls, so an empty or repeated one makes
    // the whole file invalid.
    if (c.name.empty()) return LR_E_FORM_FORMAT;
    for (const auto& other : *controls)
      if (other.name == c.name) return LR_E_FORM_FORMAT;
    controls->push_back(std::move(c));
  }
  // Bytes left over after the last control mean the file is not what its counts say, and it is
  // refused.
  if (r.Left() != 0) return LR_E_FORM_FORMAT;
  return S_OK;
}

HRESULT SaveControl(IUnknown* control, FormPersistence persistence, BOOL clearDirty, StoredControl* out) {
  // A control that keeps itself only one way is saved that way.
  CComQIPtr<IPersistStorage> storageOnly(control);
  CComQIPtr<IPersistStreamInit> streamInit(control);
  CComQIPtr<IPersistStream> streamOnly(control);
  // The asked way gives way to the one the control offers. Asked for Storage, a control without
  // IPersistStorage goes to Stream; asked for Stream, one with only IPersistStorage goes to
  // Storage. One with neither ends as Stream and fails below with E_NOINTERFACE.
  if (persistence == FormPersistence::Storage && !storageOnly) persistence = FormPersistence::Stream;
  if (persistence == FormPersistence::Stream && !streamInit && !streamOnly && storageOnly)
    persistence = FormPersistence::Storage;
  // The way really used is recorded, since the file must tell LoadControl which interface to call.
  out->persistence = persistence;
  if (persistence == FormPersistence::Stream) {
    CComQIPtr<IPersistStreamInit> psi(control);
    CComPtr<IStream> stream;
    HRESULT hr = NewMemoryStream(&stream);
    if (FAILED(hr)) return hr;
    // IPersistStreamInit is tried before IPersistStream here and in LoadControl, so a control that
    // has both reads through the interface it wrote with.
    if (psi) {
      hr = psi->Save(stream, clearDirty);
    } else {
      CComQIPtr<IPersistStream> ps(control);
      if (!ps) return E_NOINTERFACE;
      hr = ps->Save(stream, clearDirty);
    }
    if (FAILED(hr)) return hr;
    out->streams.emplace_back();
    return StreamBytes(stream, &out->streams.back().bytes);
  }
  CComQIPtr<IPersistStorage> pst(control);
  if (!pst) return E_NOINTERFACE;
  CComPtr<IStorage> storage;
  HRESULT hr = lr::CreateMemoryStorage(&storage);
  if (FAILED(hr)) return hr;
  hr = pst->Save(storage, clearDirty);
  if (FAILED(hr)) return hr;
  // After Save a storage control must not write to its storage until this call. The null says that
  // it keeps the storage it had.
  pst->SaveCompleted(nullptr);
  std::vector<std::u16string> names;
  hr = lr::MemoryStorageStreamNames(storage, &names);
  if (FAILED(hr)) return hr;
  for (const auto& name : names) {
    CComPtr<IStream> s;
    // Streams in a storage have to be opened for exclusive use. The pointer is released at the end
    // of each turn.
    hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
    if (FAILED(hr)) return hr;
    StoredStream stored{name, {}};
    hr = StreamBytes(s, &stored.bytes);
    if (FAILED(hr)) return hr;
    out->streams.push_back(std::move(stored));
  }
  return S_OK;
}

HRESULT LoadControl(IUnknown* control, const StoredControl& c) {
  if (c.persistence == FormPersistence::Stream) {
    CComPtr<IStream> stream;
    HRESULT hr = StreamOver(c.streams.front().bytes, &stream);
    if (FAILED(hr)) return hr;
    CComQIPtr<IPersistStreamInit> psi(control);
    if (psi) return psi->Load(stream);
    CComQIPtr<IPersistStream> ps(control);
    return ps ? ps->Load(stream) : E_NOINTERFACE;
  }
  CComQIPtr<IPersistStorage> pst(control);
  if (!pst) return E_NOINTERFACE;
  CComPtr<IStorage> storage;
  HRESULT hr = lr::CreateMemoryStorage(&storage);
  if (FAILED(hr)) return hr;
  for (const auto& s : c.streams) {
    CComPtr<IStream> stream;
    hr = storage->CreateStream(s.name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                               &stream);
    // The stream names come from the form file, so a name the storage does not take counts as a
    // format error.
    if (FAILED(hr)) return LR_E_FORM_FORMAT;
    if (!s.bytes.empty()) {
      hr = WriteBytes(stream, s.bytes.data(), static_cast<ULONG>(s.bytes.size()));
      if (FAILED(hr)) return hr;
    }
  }
  // Every stream pointer from the loop is released by now; one still open would keep the control
  // from opening that stream itself.
  return pst->Load(storage);
}

// A stream interface is tried first, then storage. A control with neither, or with plain
// IPersistStream, which has no InitNew, counts as ready and gives S_OK.
HRESULT InitNewControl(IUnknown* control) {
  CComQIPtr<IPersistStreamInit> psi(control);
  if (psi) return psi->InitNew();
  CComQIPtr<IPersistStorage> pst(control);
  if (!pst) return S_OK;
  CComPtr<IStorage> storage;
  HRESULT hr = lr::CreateMemoryStorage(&storage);
  if (FAILED(hr)) return hr;
  return pst->InitNew(storage);
}

// The site is detached last because the control may still call it while closing. The caller must
// hold a reference to the site, as giving up the client site can drop the control's.
void CloseControl(Site* site) {
  CComQIPtr<IOleObject> object(site->Data()->control);
  if (object) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
  }
  site->Detach();
}

// Gives a control that activates in one call its site and the form's
// ambients that way (the form advises no sinks of its own); S_FALSE for a
// control without IQuickActivate.
HRESULT QuickActivate(const FormState& form, IUnknown* object, Site* site) {
  CComQIPtr<IQuickActivate> quick(object);
  if (!quick) return S_FALSE;
  // The container record lends its pointers for the length of the call. Members not set here stay
  // null, so the control sees no sinks.
  QACONTAINER c{};
  c.cbSize = sizeof c;
  c.pClientSite = static_cast<IOleClientSite*>(site);
  c.pOleControlSite = static_cast<IOleControlSite*>(site);
  // As the site's ambient properties answer.
  c.dwAmbientFlags = form.userMode ? QACONTAINER_USERMODE : (QACONTAINER_SHOWHATCHING | QACONTAINER_SHOWGRABHANDLES);
  c.colorFore = form.foreColor;
  c.colorBack = form.backColor;
  CComQIPtr<IFont> font(form.font);
  c.pFont = font;
  c.dwAppearance = 1;
  c.lcid = static_cast<LONG>(LOCALE_USER_DEFAULT);
  // The control checks the size before it fills this record; the answers in it are not used.
  QACONTROL q{};
  q.cbSize = sizeof q;
  return quick->QuickActivate(&c, &q);
}

// A site for the object on the form; the object gets it as its client site
// (through IQuickActivate when it offers that).
HRESULT Place(const std::shared_ptr<FormState>& form, IUnknown* object, REFCLSID clsid,
              std::u16string_view name, const ControlPlace& place, Site** out) {
  // Asked first, so an object that is no OLE object is turned away before anything is made for it.
  CComQIPtr<IOleObject> ole(object);
  if (!ole) return E_NOINTERFACE;
  auto data = std::make_shared<SiteData>();
  data->name = std::u16string(name);
  data->place = place;
  data->clsid = clsid;
  data->control = object;
  data->form = form;
  CComPtr<Site> site;
  // Attach takes over the reference the new object starts with, without adding one.
  site.Attach(new Site(data));
  // A control that fails the one call is sited call by call.
  HRESULT hr = QuickActivate(*form, object, site);
  // Covers both S_FALSE, for a control without the interface, and a failure. Only an exact S_OK
  // means that the control already has its site.
  if (hr != S_OK) hr = ole->SetClientSite(site);
  if (FAILED(hr)) {
    // This is the site's own Detach, which parts it from the control; the one with a dot below
    // only takes the pointer out of the smart pointer.
    site->Detach();
    return hr;
  }
  *out = site.Detach();
  return S_OK;
}

HRESULT CheckName(const FormState& form, std::u16string_view name) {
  if (name.empty() || form.Find(name) != nullptr) return LR_E_FORM_NAME;
  return S_OK;
}

void DeactivateAll(FormState& state) {
  // Works on a copy, which also holds each site, because a control being deactivated can call back
  // and change the form's list.
  std::vector<CComPtr<Site>> all = state.sites;
  for (const auto& site : all) {
    CComQIPtr<IOleInPlaceObject> object(site->Data()->control);
    if (object && site->Data()->inPlaceActive) object->InPlaceDeactivate();
  }
}

// Draws the whole content at the given bounds, whether or not the control is active. FormWindow
// ignores the result, so a control without a view leaves just the background.
HRESULT DrawThroughView(IUnknown* control, HDC dc, const RECT& bounds) {
  CComQIPtr<IViewObject> view(control);
  if (!view) return E_NOINTERFACE;
  RECTL rc{bounds.left, bounds.top, bounds.right, bounds.bottom};
  return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &rc, nullptr, nullptr, 0);
}

}  // namespace

// The form's window: the ambient back colour, and every control the form
// shows that is not active in place, drawn through its view.
class FormWindow final : public CWindowImpl<FormWindow> {
 public:
  // The form owns this window object and destroys it in its destructor, so the plain pointer stays
  // good. Handlers go through m_form->m_state each time because Form::Load puts another state
  // there.
  explicit FormWindow(Form* form) : m_form(form) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult) override {
    lResult = 0;
    if (uMsg == WM_DESTROY) {
      // Destroyed with its parent: the controls leave the window first.
      DeactivateAll(*m_form->m_state);
      m_form->m_state->window = nullptr;
      return FALSE;
    }
    // Only a window that one control fills hands the focus on; for an ordinary form the message
    // takes its usual way.
    if (uMsg == WM_SETFOCUS && m_form->m_state->fillWindow) {
      // A host window gives the focus on to its control.
      m_form->FocusControl();
      return TRUE;
    }
    if (uMsg == WM_SIZE) {
      FormState& state = *m_form->m_state;
      if (!state.fillWindow) return FALSE;
      RECT rc;
      ::GetClientRect(hWnd, &rc);
      // A copy, as a control told of its new place may change the list. Each site gets the full
      // client area: a client rectangle of 320 by 200 gives the place 0, 0, 320, 200.
      std::vector<CComPtr<Site>> all = state.sites;
      for (const auto& site : all) {
        site->Data()->place = ControlPlace{0, 0, RectWidth(rc), RectHeight(rc)};
        state.PlaceChanged(*site->Data());
      }
      return FALSE;
    }
    if (uMsg != WM_PAINT) return FALSE;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    FormState& state = *m_form->m_state;
    COLORREF back = 0;
    // A form colour may be a system colour index, so it is translated first. One that does not
    // translate gives way to the button face colour.
    if (FAILED(OleTranslateColor(state.backColor, nullptr, &back))) back = GetSysColor(COLOR_BTNFACE);
    HBRUSH brush = CreateSolidBrush(back);
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    std::vector<CComPtr<Site>> all = state.sites;
    for (const auto& site : all) {
      SiteData& d = *site->Data();
      // An active control paints in its own window, and drawing it here as well would show it
      // twice.
      if (d.inPlaceActive || !state.Shows(d)) continue;
      DrawThroughView(d.control, dc, d.Rect());
    }
    EndPaint(hWnd, &ps);
    return TRUE;
  }

 private:
  Form* m_form;
};

Form::Form() : m_state(std::make_shared<FormState>()) {
  m_state->container.Attach(new lr::ole::Container(m_state));
}

// The controls close first, while the window they may sit in still exists; the window goes after
// them.
Form::~Form() {
  Clear();
  DestroyFormWindow();
}

void Form::Clear() {
  std::vector<CComPtr<Site>> sites;
  // The list is emptied before any control closes, so a control that calls back meanwhile finds an
  // empty form, and the loop runs over a list nobody else can change.
  sites.swap(m_state->sites);
  for (auto& site : sites) CloseControl(site);
}

HRESULT Form::AddObject(IUnknown* object, std::u16string_view name, const ControlPlace& place, bool initNew) {
  if (object == nullptr) return E_POINTER;
  try {
    HRESULT hr = CheckName(*m_state, name);
    if (FAILED(hr)) return hr;
    // An object without IPersist keeps the null class id here. AddControl and Load, which know the
    // class they created from, write it in afterwards.
    CLSID clsid = GUID_NULL;
    CComQIPtr<IPersist> persist(object);
    if (persist) persist->GetClassID(&clsid);
    CComPtr<Site> site;
    hr = Place(m_state, object, clsid, name, place, &site);
    if (FAILED(hr)) return hr;
    // The site joins the list before InitNew, so the control can already be found on the form
    // while it sets itself up. If that fails, the site is taken off and closed again.
    m_state->sites.push_back(site);
    // Load passes false, because a control gets either InitNew or Load, not both.
    if (initNew) {
      hr = InitNewControl(object);
      if (FAILED(hr)) {
        m_state->sites.pop_back();
        CloseControl(site);
        return hr;
      }
    }
    // Activation waits until the control has its initial state.
    m_state->RefreshActivation();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Form::AddControl(REFCLSID clsid, std::u16string_view name, const ControlPlace& place,
                         IUnknown** control) {
  if (control) *control = nullptr;
  // Checked here so that a bad or taken name does not create an object first; AddObject checks
  // again for callers that bring their own.
  HRESULT hr = CheckName(*m_state, name);
  if (FAILED(hr)) return hr;
  CComPtr<IUnknown> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  hr = AddObject(object, name, place, true);
  if (FAILED(hr)) return hr;
  // The class asked for replaces the one the object reports: Save writes this id and Load creates
  // the control from it. The new site is the last in the list.
  m_state->sites.back()->Data()->clsid = clsid;
  // Hands the local reference to the caller, who has to release it.
  if (control) *control = object.Detach();
  return S_OK;
}

HRESULT Form::AddControl(LPCOLESTR clsidOrProgId, std::u16string_view name, const ControlPlace& place,
                         IUnknown** control) {
  if (control) *control = nullptr;
  if (clsidOrProgId == nullptr) return E_POINTER;
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(clsidOrProgId, &clsid);
  if (FAILED(hr)) return hr;
  return AddControl(clsid, name, place, control);
}

HRESULT Form::RemoveControl(std::u16string_view name) {
  auto& sites = m_state->sites;
  for (auto it = sites.begin(); it != sites.end(); ++it) {
    if ((*it)->Data()->name != name) continue;
    // Held before the erase, which drops the list's reference. The control is off the list before
    // it closes, so it can no longer be found by name meanwhile.
    CComPtr<Site> site = *it;
    sites.erase(it);
    CloseControl(site);
    return S_OK;
  }
  return LR_E_FORM_NOCONTROL;
}

size_t Form::Count() const { return m_state->sites.size(); }

// In the order the controls were added, which is also the order Save writes.
std::vector<std::u16string> Form::Names() const {
  std::vector<std::u16string> names;
  for (const auto& site : m_state->sites) names.push_back(site->Data()->name);
  return names;
}

// The caller gets a reference to release; an unknown name leaves null in the result.
HRESULT Form::GetControl(std::u16string_view name, IUnknown** control) const {
  if (control == nullptr) return E_POINTER;
  *control = nullptr;
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  *control = site->Data()->control;
  if (*control) (*control)->AddRef();
  return S_OK;
}

HRESULT Form::GetExtender(std::u16string_view name, IDispatch** extender) const {
  if (extender == nullptr) return E_POINTER;
  *extender = nullptr;
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  return site->GetExtendedControl(extender);
}

HRESULT Form::GetSite(std::u16string_view name, IOleClientSite** clientSite) const {
  if (clientSite == nullptr) return E_POINTER;
  *clientSite = nullptr;
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  *clientSite = static_cast<IOleClientSite*>(site);
  site->AddRef();
  return S_OK;
}

HRESULT Form::GetPlace(std::u16string_view name, ControlPlace* place) const {
  if (place == nullptr) return E_POINTER;
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  *place = site->Data()->place;
  return S_OK;
}

// The pointer is lent without a reference. Load replaces the state and the container with it, so
// ask again after a load.
IOleContainer* Form::Container() const { return m_state->container; }

void Form::SetUserMode(bool userMode) {
  // Setting the same mode again sends no notices. Otherwise the flag changes first, because a
  // control told of the change reads the new value back through its site.
  if (m_state->userMode == userMode) return;
  m_state->userMode = userMode;
  m_state->NotifyAmbient(DISPID_AMBIENT_USERMODE);
  m_state->RefreshActivation();
}

bool Form::UserMode() const { return m_state->userMode; }

void Form::SetFont(IDispatch* font) {
  m_state->font = font;
  m_state->NotifyAmbient(DISPID_AMBIENT_FONT);
}

// The form paints its own background with this colour, so it redraws besides telling the controls.
// The fore colour is used only by the controls, so SetForeColor does not redraw.
void Form::SetBackColor(OLE_COLOR color) {
  m_state->backColor = color;
  m_state->NotifyAmbient(DISPID_AMBIENT_BACKCOLOR);
  m_state->Redraw();
}

void Form::SetForeColor(OLE_COLOR color) {
  m_state->foreColor = color;
  m_state->NotifyAmbient(DISPID_AMBIENT_FORECOLOR);
}

HRESULT Form::Save(IStream* stream, FormPersistence persistence, BOOL clearDirty) const {
  if (stream == nullptr) return E_POINTER;
  try {
    // Everything is gathered first, so that a control that cannot be saved
    // leaves the destination untouched.
    std::vector<StoredControl> controls;
    for (const auto& site : m_state->sites) {
      const SiteData& d = *site->Data();
      StoredControl c;
      c.clsid = d.clsid;
      c.name = d.name;
      c.place = d.place;
      // One control that fails ends the save here, before the first byte is written.
      HRESULT hr = SaveControl(d.control, persistence, clearDirty, &c);
      if (FAILED(hr)) return hr;
      controls.push_back(std::move(c));
    }
    HRESULT hr = WriteBytes(stream, kMagic, 8);
    if (SUCCEEDED(hr)) hr = WriteU32(stream, static_cast<ULONG>(controls.size()));
    for (const auto& c : controls) {
      // The first failure stops the writing and is returned; the stream then holds only the part
      // written so far.
      if (FAILED(hr)) break;
      // Writes the 16 bytes of the class id in the order ParseForm puts together again.
      hr = WriteClassStm(stream, c.clsid);
      if (SUCCEEDED(hr)) hr = WriteText(stream, c.name);
      // Left, top, width, height. A negative value keeps its bits through the cast: -4 is written
      // as FC FF FF FF, and I32 gives -4 back.
      for (LONG v : {c.place.left, c.place.top, c.place.width, c.place.height})
        if (SUCCEEDED(hr)) hr = WriteU32(stream, static_cast<ULONG>(v));
      if (SUCCEEDED(hr)) hr = WriteU32(stream, static_cast<ULONG>(c.persistence));
      if (FAILED(hr)) break;
      if (c.persistence == FormPersistence::Stream) {
        // SaveControl has added exactly one stream for this kind, so front() is there.
        hr = WriteBlock(stream, c.streams.front().bytes);
      } else {
        hr = WriteU32(stream, static_cast<ULONG>(c.streams.size()));
        for (const auto& s : c.streams) {
          if (SUCCEEDED(hr)) hr = WriteText(stream, s.name);
          if (SUCCEEDED(hr)) hr = WriteBlock(stream, s.bytes);
        }
      }
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Form::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  try {
    std::vector<BYTE> bytes;
    {
      // The form file is read whole, in pieces, up to its end.
      BYTE chunk[64 * 1024];
      for (;;) {
        ULONG done = 0;
        HRESULT hr = stream->Read(chunk, sizeof(chunk), &done);
        if (FAILED(hr)) return hr;
        bytes.insert(bytes.end(), chunk, chunk + done);
        // A short read marks the end. A file of 70000 bytes takes two reads, 65536 and 4464; one
        // of exactly 65536 needs a second read that gives 0.
        if (done < sizeof(chunk)) break;
      }
    }
    std::vector<StoredControl> stored;
    HRESULT hr = ParseForm(bytes, &stored);
    if (FAILED(hr)) return hr;

    // The new controls live on a form of their own until all are loaded;
    // every control gets its site before any control loads, so that a
    // control can find the others while it loads.
    Form staging;
    for (const auto& c : stored) {
      CComPtr<IUnknown> object;
      hr = CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&object));
      // On an early return the staging form closes the controls made so far, and this form keeps
      // its old ones.
      if (FAILED(hr)) return hr;
      hr = staging.AddObject(object, c.name, c.place, false);
      if (FAILED(hr)) return hr;
      staging.m_state->sites.back()->Data()->clsid = c.clsid;
    }
    // Set before any control loads, so that ambients asked for while loading are those of this
    // form.
    staging.m_state->userMode = m_state->userMode;
    staging.m_state->font = m_state->font;
    staging.m_state->backColor = m_state->backColor;
    staging.m_state->foreColor = m_state->foreColor;
    for (size_t i = 0; i < stored.size(); ++i) {
      // Sites were added in the order of the stored controls, so one index serves both lists.
      hr = LoadControl(staging.m_state->sites[i]->Data()->control, stored[i]);
      if (FAILED(hr)) return hr;
    }

    // Swap the states: the controls keep their sites, which now belong to
    // this form; the old controls close with the staging form, and the
    // window goes on showing the new ones.
    HWND window = m_state->window;
    // The old controls leave the window while their state still names it. The handle is then
    // cleared, so that closing them with the staging form does not touch the window that stays.
    DeactivateAll(*m_state);
    m_state->window = nullptr;
    std::swap(m_state, staging.m_state);
    m_state->window = window;
    // The new controls were loaded on a form without a window; only now can they become active in
    // this one.
    m_state->RefreshActivation();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Form::SaveToFile(LPCOLESTR path, FormPersistence persistence) const {
  if (path == nullptr) return E_POINTER;
  // Into memory first, so that a failed save leaves the file as it was.
  CComPtr<IStream> memory;
  HRESULT hr = NewMemoryStream(&memory);
  if (FAILED(hr)) return hr;
  hr = Save(memory, persistence);
  if (FAILED(hr)) return hr;
  // Even a form without controls gives 12 bytes here, eight of magic and four of count.
  std::vector<BYTE> bytes;
  hr = StreamBytes(memory, &bytes);
  if (FAILED(hr)) return hr;
  CComPtr<IStream> file;
  // Opened only when the whole image is ready, since STGM_CREATE replaces the file that was there.
  hr = lr::CreateFileStream(path, STGM_WRITE | STGM_CREATE, &file);
  if (FAILED(hr)) return hr;
  return bytes.empty() ? S_OK : WriteBytes(file, bytes.data(), static_cast<ULONG>(bytes.size()));
}

HRESULT Form::LoadFromFile(LPCOLESTR path) {
  if (path == nullptr) return E_POINTER;
  CComPtr<IStream> file;
  HRESULT hr = lr::CreateFileStream(path, STGM_READ, &file);
  if (FAILED(hr)) return hr;
  return Load(file);
}

HWND Form::CreateFormWindow(HWND parent, const RECT& rect) {
  // The test is on the window object, not the handle. When a parent has destroyed the window, the
  // object remains, and DestroyFormWindow must run before a new window can be made.
  if (m_window || !lr::ui::HasWindowSystem()) return nullptr;
  auto window = std::make_unique<FormWindow>(this);
  // Clipping the children keeps the background fill from painting over the windows of active
  // controls.
  DWORD style = WS_VISIBLE | WS_CLIPCHILDREN | (parent ? WS_CHILD : 0u);
  HWND h = window->Create(parent, rect, u"", style, 0, 0);
  if (h == nullptr) return nullptr;
  m_window = std::move(window);
  // The state learns the handle only after Create has succeeded; controls placed before there was
  // a window are then activated.
  m_state->window = h;
  m_state->RefreshActivation();
  return h;
}

HWND Form::CreateHostWindow(HWND parent, const RECT& rect, LPCOLESTR clsidOrProgId, std::u16string_view name,
                            IUnknown** control) {
  if (control) *control = nullptr;
  // An existing window is refused before fillWindow changes, so a form already on show keeps its
  // layout.
  if (parent == nullptr || m_window) return nullptr;
  m_state->fillWindow = true;
  HWND h = CreateFormWindow(parent, rect);
  if (h == nullptr) return nullptr;
  RECT rc;
  ::GetClientRect(h, &rc);
  // The window comes first, so the control gets the true client size and can be activated as soon
  // as it is added. If adding fails, the window is taken down again and the caller gets null.
  if (FAILED(AddControl(clsidOrProgId, name, ControlPlace{0, 0, RectWidth(rc), RectHeight(rc)}, control))) {
    DestroyFormWindow();
    return nullptr;
  }
  return h;
}

void Form::DestroyFormWindow() {
  // Makes a second call do nothing, as when the destructor follows an explicit call.
  if (!m_window) return;
  DeactivateAll(*m_state);
  // Cleared before the window object goes, so nothing reached through the state uses a dying
  // handle.
  m_state->window = nullptr;
  m_window.reset();  // the window goes with its object
}

HWND Form::Window() const { return m_state->window; }

HRESULT Form::DoVerb(std::u16string_view name, LONG verb) {
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  CComQIPtr<IOleObject> object(site->Data()->control);
  if (!object) return E_NOINTERFACE;
  // A verb can run code that removes the control from the form; this reference keeps the site
  // valid until the call returns.
  CComPtr<Site> keep(site);
  RECT rc = site->Data()->Rect();
  HRESULT hr = object->DoVerb(verb, nullptr, site, 0, m_state->window, &rc);
  // Drawn again even after a failure, as the verb may have changed the look or the activation of
  // the control.
  m_state->Redraw();
  return hr;
}

HRESULT Form::Deactivate(std::u16string_view name) {
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  CComQIPtr<IOleInPlaceObject> object(site->Data()->control);
  if (!object) return E_NOINTERFACE;
  return object->InPlaceDeactivate();
}

// An unknown name gives false, the same as a control that is not active.
bool Form::IsInPlaceActive(std::u16string_view name) const {
  Site* site = m_state->Find(name);
  return site != nullptr && site->Data()->inPlaceActive;
}

HRESULT Form::ShowPropertyFrame(std::u16string_view name) {
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  return site->ShowPropertyFrame();
}

// Uses the caller's bounds, not the control's place, and draws hidden or active controls as well.
HRESULT Form::DrawControl(std::u16string_view name, HDC dc, const RECT& bounds) const {
  Site* site = m_state->Find(name);
  if (site == nullptr) return LR_E_FORM_NOCONTROL;
  return DrawThroughView(site->Data()->control, dc, bounds);
}

int Form::ModelessDisabled() const { return m_state->modelessOff; }

HRESULT Form::TranslateAccelerator(MSG* msg) {
  if (msg == nullptr) return E_POINTER;
  // The range takes in key down, key up and character messages, with their system forms; anything
  // else goes back untouched.
  if (msg->message < WM_KEYDOWN || msg->message > WM_SYSCHAR) return S_FALSE;
  // A copy: a control may change the form while it translates.
  std::vector<CComPtr<Site>> all = m_state->sites;
  for (const auto& site : all) {
    HWND h = FormState::ControlWindow(*site->Data());
    // The control is the one whose window has the message or contains the window that has it. Only
    // that control is asked, and the search ends there.
    if (!h || (h != msg->hwnd && !::IsChild(h, msg->hwnd))) continue;
    CComQIPtr<IOleInPlaceActiveObject> active(site->Data()->control);
    // Any result but S_OK, failures too, becomes S_FALSE, so the caller goes on to handle the key
    // itself.
    return active ? (active->TranslateAccelerator(msg) == S_OK ? S_OK : S_FALSE) : S_FALSE;
  }
  return S_FALSE;
}

// The null means that the move starts from no control.
BOOL Form::FocusControl(bool last) { return m_state->MoveFocus(nullptr, last) ? TRUE : FALSE; }

}  // namespace lr::ole
