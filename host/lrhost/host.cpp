#include "host.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "com/dispatch.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "db/ado.h"
#include "sqloutput.h"
#include "ole/propframe.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/placement.h"

namespace lrhost {

namespace {

std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }

// The ids of the window's own children.
enum : UINT { ID_SQLPANE = 100, ID_PROPERTIES = 101, ID_SAVEFORM = 102, ID_LOADFORM = 103 };

constexpr int kMargin = 8;
constexpr int kButtonHeight = 28;
constexpr int kPaneHeight = 150;
// The form keeps this much of the window's height while the SQL pane
// shows: a smaller window takes the pane's height first, then the form's.
constexpr int kFormMinHeight = 300;
// The window's client size where the screen has room for it.
constexpr LONG kWindowWidth = 960;
constexpr LONG kWindowHeight = 760;

HRESULT PutByName(IDispatch* object, const char16_t* name, const VARIANT& value) {
  if (!object) return E_POINTER;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  VARIANT arg = value;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr);
}

// The Schema control's events that change the SQL text: every one but
// ObjectChanging (before the change) and Format (while the text is made).
constexpr DISPID kObjectChanging = 0x60020002;
constexpr DISPID kFormat = 0x60020005;

}  // namespace

// The top-level window: the form above, the buttons and the SQL pane below.
class HostWindow final : public CWindowImpl<HostWindow> {
 public:
  explicit HostWindow(Host* host) : m_host(host) {}

  BEGIN_MSG_MAP(HostWindow)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  HWND formWindow = nullptr;
  CEdit pane;
  CButton properties, saveForm, loadForm;

  void Layout() {
    RECT rc{};
    GetClientRect(&rc);
    const int w = RectWidth(rc), h = RectHeight(rc);
    // The height the form and the pane share (the rest is the margins and
    // the row of buttons between them).
    const int shared = std::max(0, h - kButtonHeight - 3 * kMargin);
    const int paneHeight = std::clamp(shared - kFormMinHeight, 0, kPaneHeight);
    const int paneTop = h - kMargin - paneHeight;
    const int buttonsTop = paneTop - kMargin - kButtonHeight;
    if (formWindow) {
      ::MoveWindow(formWindow, 0, 0, w, std::max(0, buttonsTop - kMargin));
      m_host->FitBuilder();
    }
    int x = kMargin;
    for (CButton* b : {&properties, &saveForm, &loadForm}) {
      if (b->m_hWnd) ::MoveWindow(*b, x, buttonsTop, 150, kButtonHeight);
      x += 150 + kMargin;
    }
    if (pane.m_hWnd) {
      ::MoveWindow(pane, kMargin, paneTop, std::max(0, w - 2 * kMargin), paneHeight);
      ::ShowWindow(pane, paneHeight > 0 ? SW_SHOW : SW_HIDE);
    }
  }

  // The form's window is the first tab stop: the query builder's parts,
  // then the buttons, then the SQL pane.
  void PlaceForm(HWND form) {
    formWindow = form;
    if (!form) return;
    ::ModifyStyle(form, 0, WS_TABSTOP);
    const UINT z = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    ::SetWindowPos(form, HWND_TOP, 0, 0, 0, 0, z);
    HWND after = form;
    for (HWND h : {properties.m_hWnd, saveForm.m_hWnd, loadForm.m_hWnd, pane.m_hWnd}) {
      ::SetWindowPos(h, after, 0, 0, 0, 0, z);
      after = h;
    }
  }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    RECT r{0, 0, 10, 10};
    pane.Create(m_hWnd, r, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 0,
                ID_SQLPANE);
    properties.Create(m_hWnd, r, u"Schema properties...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, ID_PROPERTIES);
    saveForm.Create(m_hWnd, r, u"Save form...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, ID_SAVEFORM);
    loadForm.Create(m_hWnd, r, u"Load form...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, ID_LOADFORM);
    return 0;
  }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    Layout();
    return 0;
  }
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    switch (LOWORD(wParam)) {
      case ID_PROPERTIES:
        Report(m_host->ShowSchemaProperties(), "showing the schema's properties");
        return 0;
      case ID_SAVEFORM:
        if (auto path = ChooseFile(true)) Report(m_host->SaveForm(*path), "saving the form");
        return 0;
      case ID_LOADFORM:
        if (auto path = ChooseFile(false)) Report(m_host->LoadForm(*path), "loading the form");
        return 0;
    }
    handled = FALSE;
    return 0;
  }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    PostQuitMessage(0);
    return 0;
  }
  std::optional<std::u16string> ChooseFile(bool save);
  void Report(HRESULT hr, const char* action) {
    if (SUCCEEDED(hr)) return;
    std::string text = std::string("ERROR ") + action + ": " + ErrorText(hr);
    ::MessageBox(m_hWnd, lr::Utf8ToUtf16(text).value_or(u"ERROR").c_str(), u"lrhost", MB_OK | MB_ICONERROR);
  }

  Host* m_host;
};

std::string ErrorText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
  std::string text = code;
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR description;
    if (SUCCEEDED(info->GetDescription(&description)) && description.Length() > 0)
      text += ", " + U8(std::u16string_view(description.m_str, description.Length()));
  }
  return text;
}

CComPtr<IDispatch> ObjectProperty(IDispatch* object, const char16_t* name) {
  CComPtr<IDispatch> result;
  if (!object) return result;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return result;
  DISPPARAMS none{};
  CComVariant v;
  if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)))
    return result;
  if (v.vt == VT_DISPATCH) result = v.pdispVal;
  return result;
}

HWND ControlWindow(IUnknown* control) {
  CComQIPtr<IOleWindow> w(control);
  HWND h = nullptr;
  if (w) w->GetWindow(&h);
  return h;
}

Host::Host() = default;

Host::~Host() {
  m_keys.reset();
  Unbind();
  m_builder.Release();
  m_schema.Release();
  m_form.Clear();
  m_window.reset();
}

HWND Host::window() const { return m_window ? m_window->m_hWnd : nullptr; }
HWND Host::sqlPane() const { return m_window ? m_window->pane.m_hWnd : nullptr; }

HRESULT Host::RegisterComponents(std::string* error) {
  // The component libraries lie beside the platform libraries.
  const std::filesystem::path dir =
      std::filesystem::path(U8(lr::ModulePath(lr::ModuleFromAddress(reinterpret_cast<const void*>(&::GetSysColor)))))
          .parent_path();
  for (const char* name : {"liblr.so", "liblruiw32.so", "liblruicmb.so"}) {
    const std::string path = (dir / name).string();
    HMODULE lib = LoadLibraryW(lr::Utf8ToUtf16(path).value_or(u"").c_str());
    if (!lib) {
      *error = "cannot load the component library " + path;
      return E_FAIL;
    }
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer"));
    HRESULT hr = reg ? reg() : E_FAIL;
    FreeLibrary(lib);
    if (FAILED(hr)) {
      *error = "cannot register " + path + ": " + ErrorText(hr);
      return hr;
    }
  }
  return S_OK;
}

HRESULT Host::Create(std::string* error) {
  m_form.SetUserMode(true);
  CComPtr<IUnknown> schema, builder;
  HRESULT hr = m_form.AddControl(u"Lr.Schema", kSchemaName, {0, 0, 32, 32}, &schema);
  if (FAILED(hr)) {
    *error = "cannot create the Schema control: " + ErrorText(hr);
    return hr;
  }
  hr = schema->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&m_schema));
  if (FAILED(hr)) return hr;
  hr = m_form.AddControl(u"Lr.UICombo", kBuilderName, {0, 0, 940, 520}, &builder);
  if (FAILED(hr)) {
    *error = "cannot create the query builder: " + ErrorText(hr);
    return hr;
  }
  hr = builder->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_builder));
  if (FAILED(hr)) return hr;
  // The builder binds to the Schema control of this name when it is
  // activated (and the name goes into the form file with it).
  hr = PutByName(m_builder, u"SchemaControlName", CComVariant(kSchemaName));
  if (FAILED(hr)) {
    *error = "cannot name the query builder's Schema control: " + ErrorText(hr);
    return hr;
  }

  m_window = std::make_unique<HostWindow>(this);
  // The window manager places the window; its size leaves room in the
  // work area for the frame and caption around it.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const int frame = 4 * GetSystemMetrics(SM_CYFRAME);
  const LONG width = std::min<LONG>(kWindowWidth, RectWidth(work) - frame);
  const LONG height = std::min<LONG>(kWindowHeight, RectHeight(work) - frame - GetSystemMetrics(SM_CYCAPTION));
  RECT rc{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + width, CW_USEDEFAULT + height};
  if (!m_window->Create(nullptr, rc, u"lrhost - query builder", WS_OVERLAPPEDWINDOW | WS_VISIBLE)) {
    *error = "cannot create the window";
    return E_FAIL;
  }
  RECT formRect{0, 0, 940, 520};
  m_window->PlaceForm(m_form.CreateFormWindow(m_window->m_hWnd, formRect));
  if (!m_window->formWindow) {
    *error = "cannot create the form's window";
    return E_FAIL;
  }
  m_window->Layout();
  // What the loop does with a key before its window sees it: the form's
  // controls take theirs (Tab and Shift+Tab through their parts and from
  // control to control), then the window's own tab stops take Tab.
  m_keys = std::make_unique<lr::ui::ScopedMessageTranslator>([this](MSG& msg) {
    HWND top = window();
    if (!top || (msg.hwnd != top && !::IsChild(top, msg.hwnd))) return false;
    if (m_form.TranslateAccelerator(&msg) == S_OK) return true;
    if (!IsDialogMessage(top, &msg)) return false;
    // Into the form: its first control, or its last with Shift+Tab.
    if (::GetFocus() == m_window->formWindow) m_form.FocusControl(GetKeyState(VK_SHIFT) < 0);
    return true;
  });
  // The first part of the query builder has the focus.
  m_form.FocusControl();
  return Bind(error);
}

HRESULT Host::Bind(std::string* error) {
  // The sinks reach the host only while it is bound (m_bound).
  m_bound = std::make_shared<Host*>(this);
  std::weak_ptr<Host*> bound = m_bound;
  HRESULT hr = lr::CreateDispSink(
      DIID_DISchemaEvents,
      [bound](DISPID id, DISPPARAMS*, VARIANT*) {
        if (auto host = bound.lock(); host && id != kObjectChanging && id != kFormat) (*host)->RefreshSql();
        return S_OK;
      },
      &m_schemaSink);
  CComQIPtr<IConnectionPointContainer> cpc(m_schema.p);
  if (SUCCEEDED(hr)) hr = cpc ? cpc->FindConnectionPoint(DIID_DISchemaEvents, &m_schemaPoint) : E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = m_schemaPoint->Advise(m_schemaSink, &m_schemaCookie);
  if (FAILED(hr)) {
    *error = "cannot listen to the Schema control: " + ErrorText(hr);
    return hr;
  }
  // The query builder's event interface is its one connection point other
  // than the property notifications; RunQuery is its one event.
  CComQIPtr<IConnectionPointContainer> builderCpc(m_builder.p);
  CComPtr<IEnumConnectionPoints> points;
  hr = builderCpc ? builderCpc->EnumConnectionPoints(&points) : E_NOINTERFACE;
  IID events = IID_NULL;
  if (SUCCEEDED(hr)) {
    CComPtr<IConnectionPoint> point;
    while (points->Next(1, &point, nullptr) == S_OK) {
      if (SUCCEEDED(point->GetConnectionInterface(&events)) && events != IID_IPropertyNotifySink) {
        m_runPoint = point;
        break;
      }
      point.Release();
    }
  }
  hr = m_runPoint ? lr::CreateDispSink(
                        events,
                        [bound](DISPID, DISPPARAMS*, VARIANT*) {
                          if (auto host = bound.lock()) (*host)->OnRunQuery();
                          return S_OK;
                        },
                        &m_runSink)
                  : E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = m_runPoint->Advise(m_runSink, &m_runCookie);
  if (FAILED(hr)) {
    *error = "cannot listen to the query builder: " + ErrorText(hr);
    return hr;
  }
  return S_OK;
}

void Host::Unbind() {
  if (m_schemaPoint && m_schemaCookie) m_schemaPoint->Unadvise(m_schemaCookie);
  if (m_runPoint && m_runCookie) m_runPoint->Unadvise(m_runCookie);
  m_schemaCookie = m_runCookie = 0;
  m_bound.reset();
  m_schemaPoint.Release();
  m_runPoint.Release();
  m_schemaSink.Release();
  m_runSink.Release();
}

HRESULT Host::Fill(const Source& source, std::string* error) {
  HRESULT hr = S_OK;
  if (source.kind == Source::Kind::SchemaFile) {
    // A document names no database: its SQL text takes the defaults.
    hr = ApplySqlSettings(m_schema, kDefaultSqlSettings);
    if (FAILED(hr)) {
      *error = "cannot set the SQL output settings: " + ErrorText(hr);
      return hr;
    }
    hr = m_schema->load(CComVariant(source.value.c_str()));
    if (FAILED(hr)) *error = "cannot load the schema document " + U8(source.value) + ": " + ErrorText(hr);
    RefreshSql();
    return hr;
  }
  std::u16string connection;
  switch (source.kind) {
    case Source::Kind::SampleDatabase:
      connection = u"Provider=SQLite;Data Source=" + lr::Utf8ToUtf16(LR_SAMPLE_DB).value_or(u"");
      break;
    case Source::Kind::SqliteFile:
      connection = u"Provider=SQLite;Data Source=" + source.value;
      break;
    default:
      connection = source.value;
      break;
  }
  CComPtr<IAdoConnection> c;
  hr = c.CoCreateInstance(u"ADODB.Connection");
  if (SUCCEEDED(hr)) hr = c->Open(CComBSTR(connection.c_str()), nullptr, nullptr, -1);
  if (FAILED(hr)) {
    // The connection string may hold a password: name the source only.
    *error = "cannot connect to the database: " + ErrorText(hr);
    return hr;
  }
  // The statements are written as this database reads them.
  hr = ApplySqlSettings(m_schema, SqlSettingsFor(DbmsName(c)));
  if (FAILED(hr)) {
    *error = "cannot set the SQL output settings: " + ErrorText(hr);
    c->Close();
    return hr;
  }
  hr = m_schema->Generate(c, nullptr, JoinsFilter_All, VARIANT_FALSE);
  if (FAILED(hr)) *error = "cannot build the schema from the database: " + ErrorText(hr);
  c->Close();
  RefreshSql();
  return hr;
}

std::u16string Host::Sql() const {
  CComPtr<IQuery> query;
  CComBSTR sql;
  if (!m_schema || FAILED(m_schema->get_Query(&query)) || !query || FAILED(query->get_SQL(&sql))) return u"";
  return std::u16string(sql.m_str ? sql.m_str : u"", sql.Length());
}

void Host::RefreshSql() {
  if (HWND pane = sqlPane()) ::SetWindowText(pane, StatementText(Sql()).c_str());
}

void Host::OnRunQuery() {
  ++m_runs;
  RefreshSql();
  // The text the pane shows, so that repeated Runs stay apart.
  std::string sql = U8(StatementText(Sql()));
  std::fwrite(sql.data(), 1, sql.size(), stdout);
  std::fflush(stdout);
}

void Host::FitBuilder() {
  HWND form = m_window ? m_window->formWindow : nullptr;
  CComPtr<IDispatch> extender;
  RECT rc{};
  if (!form || !::GetClientRect(form, &rc) || FAILED(m_form.GetExtender(kBuilderName, &extender))) return;
  const struct {
    const char16_t* name;
    LONG value;
  } place[] = {{u"Left", 0}, {u"Top", 0}, {u"Width", rc.right}, {u"Height", rc.bottom}};
  for (const auto& p : place) PutByName(extender, p.name, CComVariant(p.value));
}

HRESULT Host::ShowSchemaProperties() { return m_form.ShowPropertyFrame(kSchemaName); }

HRESULT Host::SaveForm(const std::u16string& path) { return m_form.SaveToFile(path.c_str()); }

HRESULT Host::LoadForm(const std::u16string& path) {
  // The form's window goes while the form takes the file's controls, and
  // comes again over them.
  Unbind();
  m_builder.Release();
  m_schema.Release();
  RECT formRect{0, 0, 940, 520};
  if (m_window && m_window->formWindow) {
    ::GetClientRect(m_window->formWindow, &formRect);
    m_form.DestroyFormWindow();
    m_window->formWindow = nullptr;
  }
  HRESULT hr = m_form.LoadFromFile(path.c_str());
  CComPtr<IUnknown> schema, builder;
  if (SUCCEEDED(m_form.GetControl(kSchemaName, &schema)))
    schema->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&m_schema));
  if (SUCCEEDED(m_form.GetControl(kBuilderName, &builder)))
    builder->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_builder));
  if (m_window) {
    m_window->PlaceForm(m_form.CreateFormWindow(m_window->m_hWnd, formRect));
    m_window->Layout();
  }
  std::string error;
  if (m_schema && m_builder) Bind(&error);
  RefreshSql();
  return hr;
}

std::optional<std::u16string> HostWindow::ChooseFile(bool save) {
  lr::ui::FileDialogOptions options;
  options.title = save ? u"Save the form" : u"Load a form";
  options.fileName = u"form.lrform";
  options.filters = {{u"Forms", u"*.lrform"}, {u"All files", u"*"}};
  options.defaultExtension = u"lrform";
  return save ? lr::ui::GetSaveFileName(m_hWnd, options) : lr::ui::GetOpenFileName(m_hWnd, options);
}

}  // namespace lrhost
