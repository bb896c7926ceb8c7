// The controls library as a host meets it: liblr.so and liblruiw32.so
// registered into a fresh registry store, a form of the control-hosting
// layer with a window, a Schema control and the query-building controls
// placed on it by ProgID, and the sample database's schema.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "com/com.h"
#include "com/comptr.h"
#include "com/connpt.h"
#include "com/create.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "lr_i.h"
#include "lruiw32_i.h"
#include "ole/form.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/olefont.h"
#include "ui/input.h"
#include "ui/window.h"

namespace ctltest {

namespace fs = std::filesystem;
namespace in = lr::ui::input;

inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
inline std::string U8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }

// A picture's file; under a real X server its name starts with "xvfb_".
inline fs::path Artifact(const std::string& name) {
  fs::path dir = fs::path(LR_BINARY_DIR) / "test-artifacts";
  fs::create_directories(dir);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return dir / ((platform && std::string(platform) == "xcb" ? "xvfb_" : "") + name);
}

// A registered component library, opened by path.
struct Library {
  HMODULE lib = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;
  bool Open(const std::string& path) {
    lib = LoadLibraryW(lr::Utf8ToUtf16(path)->c_str());
    if (!lib) return false;
    canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(lib, "DllCanUnloadNow"));
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer"));
    return canUnload && reg && reg() == S_OK;
  }
  void Close() {
    if (!lib) return;
    if (auto unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(lib, "DllUnregisterServer"))) unreg();
    FreeLibrary(lib);
    lib = nullptr;
  }
};

// A property-change sink that refuses edits when told.
class NotifySink : public IPropertyNotifySink {
 public:
  std::vector<DISPID> changed, asked;
  bool refuse = false;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
      *ppv = static_cast<IPropertyNotifySink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnChanged(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  STDMETHODIMP OnRequestEdit(DISPID id) override {
    asked.push_back(id);
    return refuse ? S_FALSE : S_OK;
  }
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder per process: the same test may run under a real X server
    // at the same time.
    dir = fs::path(LR_BINARY_DIR) / "tmp" /
          (std::string("controls_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("LR_REGISTRY", (dir / "registry").c_str(), 1);
    ASSERT_TRUE(core.Open(std::string(LR_LIB_DIR) + "/liblr.so"));
    ASSERT_TRUE(controls.Open(std::string(LR_LIB_DIR) + "/liblruiw32.so"));
  }
  void TearDown() override {
    form.reset();
    SetErrorInfo(0, nullptr);
    controls.Close();
    core.Close();
    CoFreeUnusedLibraries();
    unsetenv("LR_REGISTRY");
    fs::remove_all(dir);
  }

  // A new form in user mode (or design mode) with a window.
  lr::ole::Form& MakeForm(bool userMode = true) {
    form = std::make_unique<lr::ole::Form>();
    form->SetUserMode(userMode);
    return *form;
  }
  void ShowForm(int width = 420, int height = 360) {
    ASSERT_NE(nullptr, form->CreateFormWindow(nullptr, RECT{20, 20, 20 + width, 20 + height}));
    ShowWindow(form->Window(), SW_SHOW);
  }
  template <class I>
  CComPtr<I> Add(const char16_t* progId, const std::u16string& name, lr::ole::ControlPlace place) {
    CComPtr<IUnknown> unk;
    EXPECT_EQ(S_OK, form->AddControl(progId, name, place, &unk)) << U8(name);
    CComQIPtr<I> itf(unk);
    return itf;
  }

  // The sample database's schema document (all joins), generated from
  // shop.db into the test's folder once per test.
  std::u16string SampleSchemaPath() {
    fs::path file = dir / "shop_schema.xml";
    if (!fs::exists(file)) {
      CComPtr<ISchema> schema;
      EXPECT_EQ(S_OK, schema.CoCreateInstance(u"Lr.Schema"));
      CComPtr<IAdoConnection> c;
      EXPECT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
      std::u16string cs = u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(LR_SAMPLE_DB);
      EXPECT_EQ(S_OK, c->Open(CComBSTR(cs), nullptr, nullptr, -1));
      EXPECT_EQ(S_OK, schema->Generate(c, nullptr, JoinsFilter_All, VARIANT_FALSE));
      EXPECT_EQ(S_OK, schema->save(CComVariant(file.u16string().c_str())));
    }
    return file.u16string();
  }
  static HRESULT Load(ISchema* schema, const std::u16string& path) {
    return schema->load(CComVariant(path.c_str()));
  }

  // The contained window (tree or list) of a control that is active.
  template <class Control>
  static HWND ViewOf(Control* control) {
    LONG h = 0;
    control->get_Window(&h);
    return GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD);
  }
  static HWND TreeOf(IDBTree* tree) { return ViewOf(tree); }
  // The item whose text is text, below parent (null: at the top).
  static HTREEITEM ItemNamed(HWND tree, HTREEITEM parent, const std::u16string& text) {
    CTreeViewCtrl t(tree);
    for (HTREEITEM i = parent ? t.GetChildItem(parent) : t.GetRootItem(); i; i = t.GetNextSiblingItem(i))
      if (t.GetItemText(i) == text) return i;
    return nullptr;
  }
  static std::vector<std::u16string> Texts(HWND tree, HTREEITEM parent) {
    CTreeViewCtrl t(tree);
    std::vector<std::u16string> out;
    for (HTREEITEM i = parent ? t.GetChildItem(parent) : t.GetRootItem(); i; i = t.GetNextSiblingItem(i))
      out.push_back(t.GetItemText(i));
    return out;
  }
  static bool Checked(HWND tree, HTREEITEM item) {
    return CTreeViewCtrl(tree).GetItemState(item, TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
  }
  // Sinks advised on the Schema control's ISchemaEvents point.
  static int Advised(ISchema* schema) {
    CComQIPtr<IConnectionPointContainer> points(schema);
    CComPtr<IConnectionPoint> point;
    if (!points || FAILED(points->FindConnectionPoint(IID_ISchemaEvents, &point))) return -1;
    CComPtr<IEnumConnections> e;
    if (FAILED(point->EnumConnections(&e)) || !e) return -1;
    int n = 0;
    CONNECTDATA cd{};
    ULONG got = 0;
    while (e->Next(1, &cd, &got) == S_OK && got == 1) {
      if (cd.pUnk) cd.pUnk->Release();
      ++n;
    }
    return n;
  }
  static std::u16string Sql(ISchema* schema) {
    CComPtr<IQuery> q;
    schema->get_Query(&q);
    CComBSTR sql;
    if (q) q->get_SQL(&sql);
    return Str(sql);
  }
  static LONG SelectedCount(ISchema* schema) {
    CComPtr<IQuery> q;
    schema->get_Query(&q);
    CComPtr<ISelectedColumns> s;
    if (q) q->get_Selected(&s);
    LONG n = -1;
    if (s) s->get_Count(&n);
    return n;
  }

  fs::path dir;
  Library core, controls;
  std::unique_ptr<lr::ole::Form> form;
};

}  // namespace ctltest
