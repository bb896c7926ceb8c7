// The composite control as a host meets it: liblr.so, liblruiw32.so and
// liblruicmb.so registered into a fresh registry store, the control made
// by ProgID on a form of the control-hosting layer with a Schema control
// over the sample database, driven through the input functions on the
// offscreen platform and checked in the model, the SQL text and pictures
// (kept under test-artifacts in the build folder).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../common/control_checks.h"
#include "../common/data_sink.h"
#include "../common/ui_main.h"
#include "../controls/ControlsFixture.h"
#include "com/dispname.h"
#include "com/registry.h"
#include "lruicmb_i.h"
#include "ole/PropsXml.h"
#include "res/res.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/imagelist.h"
#include "ui/placement.h"

namespace {

using namespace ctltest;

constexpr const char16_t* kComboClsid = u"{271048E7-CBE5-4A39-BEB7-3DA19A41E485}";

// Told of property changes (and asked first); and of RunQuery, with what
// to do inside the event.
class Sinks final : public NotifySink, public IDispatch {
 public:
  int runs = 0;
  std::function<void()> onRun;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDispatch || riid == DIID_DILrUIComboEvents) {
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    return NotifySink::QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return NotifySink::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NotifySink::Release(); }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id == 1 && params && params->cArgs == 0) {
      ++runs;
      if (onRun) onRun();
    }
    return S_OK;
  }
};

std::u16string FontName(IFontDisp* font) {
  CComQIPtr<IFont> f(font);
  CComBSTR name;
  if (f) f->get_Name(&name);
  return Str(name);
}

class ComboTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(combo.Open(std::string(LR_LIB_DIR) + "/liblruicmb.so"));
  }
  void TearDown() override {
    cmb.Release();
    schema.Release();
    form.reset();
    combo.Close();
    ControlsTest::TearDown();
  }

  // A form in user mode with Schema1 over the sample database and the
  // composite control Combo1 bound to it by name, shown and active.
  void Build(int width = 820, int height = 480, bool load = true) {
    MakeForm(true);
    schema = Add<ISchema>(u"Lr.Schema", u"Schema1", {0, 0, 32, 32});
    ASSERT_TRUE(schema);
    if (load) {
      ASSERT_EQ(S_OK, Load(schema, SampleSchemaPath()));
    }
    cmb = Add<ILrUICombo>(u"Lr.UICombo", u"Combo1", {40, 0, width, height});
    ASSERT_TRUE(cmb);
    ASSERT_EQ(S_OK, cmb->put_SchemaControlName(CComBSTR(u"Schema1")));
    ShowForm(width + 60, height + 20);
    ASSERT_TRUE(form->IsInPlaceActive(u"Combo1"));
  }
  HWND Window() const {
    CComQIPtr<IOleWindow> w(cmb);
    HWND h = nullptr;
    if (w) w->GetWindow(&h);
    return h;
  }
  HWND Item(int id) const { return GetDlgItem(Window(), id); }
  RECT RectOf(int id) const {
    RECT r{};
    GetWindowRect(Item(id), &r);
    POINT tl{r.left, r.top};
    ScreenToClient(Window(), &tl);
    return RECT{tl.x, tl.y, tl.x + RectWidth(r), tl.y + RectHeight(r)};
  }
  CToolBarCtrl Toolbar(int id) const { return CToolBarCtrl(Item(id)); }
  void ClickRun() {
    RECT r = RectOf(IDC_RUN_BUTTON);
    in::Click(Item(IDC_RUN_BUTTON), POINT{RectWidth(r) / 2, RectHeight(r) / 2});
  }
  // Presses the toolbar's button with the command id.
  void Press(int toolbar, int command) {
    CToolBarCtrl tb = Toolbar(toolbar);
    for (int i = 0; i < tb.GetButtonCount(); ++i) {
      if (tb.GetButtonId(i) != command) continue;
      RECT r{};
      ASSERT_TRUE(tb.GetItemRect(i, &r));
      in::Click(tb, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      return;
    }
    ADD_FAILURE() << "no button " << command;
  }
  DWORD Advise(REFIID iid, IUnknown* sink) {
    CComQIPtr<IConnectionPointContainer> points(cmb);
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, points->FindConnectionPoint(iid, &point));
    DWORD cookie = 0;
    if (point) {
      EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
    }
    return cookie;
  }
  void Unadvise(REFIID iid, DWORD cookie) {
    CComQIPtr<IConnectionPointContainer> points(cmb);
    CComPtr<IConnectionPoint> point;
    if (points && SUCCEEDED(points->FindConnectionPoint(iid, &point))) point->Unadvise(cookie);
  }
  // The database tree's item of the column, below its table at the top.
  HTREEITEM ColumnItem(const std::u16string& table, const std::u16string& column) {
    CComPtr<IDBTree> tree;
    cmb->get_DBTree(&tree);
    HWND tv = TreeOf(tree);
    HTREEITEM t = ItemNamed(tv, nullptr, table);
    if (!t) return nullptr;
    CTreeViewCtrl(tv).Expand(t);
    return ItemNamed(tv, t, column);
  }
  // The three children.
  struct Children {
    CComPtr<IDBTree> tree;
    CComPtr<IFList> flist;
    CComPtr<IFTree> ftree;
  };
  Children GetChildren() {
    Children c;
    EXPECT_EQ(S_OK, cmb->get_DBTree(&c.tree));
    EXPECT_EQ(S_OK, cmb->get_FieldsList(&c.flist));
    EXPECT_EQ(S_OK, cmb->get_FilterTree(&c.ftree));
    return c;
  }
  // SchemaControlName of the three children: DBTree, FList, FTree.
  std::vector<std::u16string> ChildNames() {
    Children c = GetChildren();
    CComBSTR n[3];
    if (c.tree) c.tree->get_SchemaControlName(&n[0]);
    if (c.flist) c.flist->get_SchemaControlName(&n[1]);
    if (c.ftree) c.ftree->get_SchemaControlName(&n[2]);
    return {Str(n[0]), Str(n[1]), Str(n[2])};
  }
  // The Name of the field list's selected column, empty without one.
  std::u16string FieldListSelection() {
    CComPtr<IFList> fl;
    CComPtr<ILColumn> selected;
    if (FAILED(cmb->get_FieldsList(&fl)) || FAILED(fl->get_SelectedLColumn(&selected)) || !selected) return u"";
    CComBSTR name;
    selected->get_Name(&name);
    return Str(name);
  }
  // The first cells of the field list's rows.
  std::vector<std::u16string> FieldRows() {
    CComPtr<IFList> fl;
    std::vector<std::u16string> rows;
    if (FAILED(cmb->get_FieldsList(&fl))) return rows;
    CListViewCtrl lv(ViewOf(fl.p));
    for (int i = 0; i < lv.GetItemCount(); ++i) rows.push_back(lv.GetItemText(i, 0));
    return rows;
  }
  // The operands of the query's root condition.
  CComPtr<IOperands> RootOperands() {
    CComPtr<IQuery> q;
    schema->get_Query(&q);
    CComPtr<IFunction> root;
    if (q) q->get_RootCondition(&root);
    CComPtr<IOperands> ops;
    if (root) root->get_Operands(&ops);
    return ops;
  }
  // Operand index of the root condition's last condition.
  CComPtr<IOperand> LastConditionOperand(LONG index) {
    CComPtr<IOperands> ops = RootOperands();
    if (!ops) return nullptr;
    LONG n = 0;
    ops->get_Count(&n);
    CComPtr<IOperand> last;
    if (n == 0 || FAILED(ops->get_Item(CComVariant(n), &last))) return nullptr;
    CComVariant v;
    last->get_Value(&v);
    CComQIPtr<IFunction> f(v.vt == VT_DISPATCH ? v.pdispVal : nullptr);
    if (!f) return nullptr;
    CComPtr<IOperands> fops;
    f->get_Operands(&fops);
    CComPtr<IOperand> op;
    if (fops) fops->get_Item(CComVariant(index), &op);
    return op;
  }
  // Ticks a column in the database tree as the user does: select it and
  // press Space.
  void Tick(const std::u16string& table, const std::u16string& column) {
    CComPtr<IDBTree> tree;
    ASSERT_EQ(S_OK, cmb->get_DBTree(&tree));
    HWND tv = TreeOf(tree);
    HTREEITEM item = ColumnItem(table, column);
    ASSERT_NE(nullptr, item) << U8(table) << "." << U8(column);
    CTreeViewCtrl(tv).SelectItem(item);
    SetFocus(tv);
    in::KeyClick(tv, VK_SPACE);
  }

  static constexpr int IDC_RUN_BUTTON = 204;
  static constexpr int IDC_HOST_DBTREE = 201;
  static constexpr int IDC_HOST_FLIST = 202;
  static constexpr int IDC_HOST_FTREE = 203;

  Library combo;
  CComPtr<ISchema> schema;
  CComPtr<ILrUICombo> cmb;
};

TEST_F(ComboTest, RegistrationWritesTheClassAndTheTypeLibraryAndTakesThemBack) {
  namespace reg = lr::registry;
  std::u16string v;
  ASSERT_EQ(S_OK, reg::GetValue(u"Lr.UICombo.1\\CLSID", u"", &v));
  EXPECT_EQ(kComboClsid, v);
  ASSERT_EQ(S_OK, reg::GetValue(u"Lr.UICombo\\CurVer", u"", &v));
  EXPECT_EQ(u"Lr.UICombo.1", v);
  const std::u16string key = std::u16string(u"CLSID\\") + kComboClsid;
  ASSERT_EQ(S_OK, reg::GetValue(key, u"", &v));
  EXPECT_EQ(u"Corvane SQL Lorimer UICombo Class", v);
  struct {
    const char16_t* sub;
    const char16_t* value;
  } values[] = {{u"ProgID", u"Lr.UICombo.1"},
                {u"VersionIndependentProgID", u"Lr.UICombo"},
                {u"MiscStatus\\1", u"131473"},
                {u"TypeLib", u"{CD7788CF-C623-4B42-8B25-C6E1CF0206A9}"},
                {u"Version", u"1.0"}};
  for (const auto& c : values) {
    EXPECT_EQ(S_OK, reg::GetValue(key + u"\\" + c.sub, u"", &v)) << U8(c.sub);
    EXPECT_EQ(std::u16string(c.value), v) << U8(c.sub);
  }
  for (const char16_t* k : {u"Programmable", u"Control", u"Insertable"}) EXPECT_TRUE(reg::KeyExists(key + u"\\" + k));
  ASSERT_EQ(S_OK, reg::GetValue(key + u"\\InprocServer32", u"ThreadingModel", &v));
  EXPECT_EQ(u"Apartment", v);
  EXPECT_TRUE(reg::KeyExists(u"TypeLib\\{CD7788CF-C623-4B42-8B25-C6E1CF0206A9}"));
  auto unreg = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(combo.lib, "DllUnregisterServer"));
  ASSERT_EQ(S_OK, unreg());
  EXPECT_FALSE(reg::KeyExists(u"Lr.UICombo"));
  EXPECT_FALSE(reg::KeyExists(key));
  EXPECT_FALSE(reg::KeyExists(u"TypeLib\\{CD7788CF-C623-4B42-8B25-C6E1CF0206A9}"));
}

// Without lrres beside it the library takes the Run check's message, the
// tooltips and the toolbar strips from its own resources.
TEST_F(ComboTest, WithoutTheResourceLibraryItsOwnTextsAndStripsServe) {
  fs::path alone = dir / "alone";
  fs::create_directories(alone);
  fs::copy_file(fs::path(LR_LIB_DIR) / "liblruicmb.so", alone / "liblruicmb.so");
  HMODULE copy = LoadLibraryW((alone / "liblruicmb.so").u16string().c_str());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(nullptr, lr::res::LoadResourceLibrary(copy, u"lrres.dll"));
  EXPECT_EQ(u"No fields selected or not all conditions are set.", *lr::res::LoadString(copy, 32823));
  EXPECT_EQ(u"Change type of parameter ('constant' or 'field')", *lr::res::LoadString(copy, 32821));
  EXPECT_EQ(u"lruicmb", *lr::res::LoadString(copy, 100));
  for (const char16_t* name : {u"TBDBTREE", u"TBFIELDLIST", u"TBFILTERTREE"})
    EXPECT_NE(nullptr, FindResourceW(copy, name, RT_BITMAP)) << U8(name);
  // A control made by the copy, on a form: its dialog, its toolbars with
  // their strips and its tooltips come from the copy.
  {
    auto getClass = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(copy, "DllGetClassObject"));
    ASSERT_NE(nullptr, getClass);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClass(CLSID_LrUICombo, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    CComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    factory.Release();
    MakeForm(true);
    ShowForm(700, 400);
    ASSERT_EQ(S_OK, form->AddObject(object, u"Combo1", {0, 0, 640, 360}, true));
    cmb = CComQIPtr<ILrUICombo>(object);
    object.Release();
    ASSERT_TRUE(cmb);
    ASSERT_TRUE(form->IsInPlaceActive(u"Combo1"));
    const std::pair<int, std::vector<std::pair<int, const char16_t*>>> toolbars[] = {
        {400, {{32784, u"Collapse all nodes"}, {32786, u"Blank query"}}},
        {401, {{32800, u"Move up current field"}, {32805, u"Clear fields selection"}}},
        {402, {{32816, u"Move up selected condition"}, {32822, u"Clear query conditions"}}},
    };
    const int images[] = {3, 6, 7};
    for (int i = 0; i < 3; ++i) {
      const auto& [id, tips] = toolbars[i];
      CToolBarCtrl tb = Toolbar(id);
      ASSERT_TRUE(tb.IsWindow()) << id;
      EXPECT_EQ(images[i], tb.GetButtonCount()) << id;
      EXPECT_EQ(images[i], ImageList_GetImageCount(tb.GetImageList())) << id;
      for (const auto& [command, tip] : tips) EXPECT_EQ(std::u16string(tip), tb.GetButtonTip(command)) << command;
    }
    CComPtr<IFTree> ft;
    EXPECT_EQ(S_OK, cmb->get_FilterTree(&ft));
    EXPECT_TRUE(ft);
    ft.Release();
    cmb.Release();
    ASSERT_EQ(S_OK, form->RemoveControl(u"Combo1"));
    form.reset();
  }
  auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(copy, "DllCanUnloadNow"));
  ASSERT_NE(nullptr, canUnload);
  EXPECT_EQ(S_OK, canUnload());
  FreeLibrary(copy);
  // lrres has the same texts.
  HMODULE res = LoadLibraryW(lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + "/liblrres.so")->c_str());
  ASSERT_NE(nullptr, res);
  EXPECT_EQ(u"No fields selected or not all conditions are set.", *lr::res::LoadString(res, 32823));
  FreeLibrary(res);
}

TEST_F(ComboTest, ToolbarsHaveTheirButtonsImagesAndTooltips) {
  Build();
  struct {
    int id, buttons;
    std::vector<std::pair<int, const char16_t*>> tips;
  } cases[] = {
      {400, 3, {{32784, u"Collapse all nodes"}, {32786, u"Blank query"}}},
      {401, 6, {{32800, u"Move up current field"}, {32805, u"Clear fields selection"}}},
      {402, 7, {{32816, u"Move up selected condition"}, {32821, u"Change type of parameter ('constant' or 'field')"}}},
  };
  for (const auto& c : cases) {
    CToolBarCtrl tb = Toolbar(c.id);
    ASSERT_TRUE(tb.IsWindow()) << c.id;
    EXPECT_EQ(c.buttons, tb.GetButtonCount());
    EXPECT_EQ(c.buttons, ImageList_GetImageCount(tb.GetImageList()));
    for (const auto& [command, tip] : c.tips) EXPECT_EQ(std::u16string(tip), tb.GetButtonTip(command)) << command;
    // A visible toolbar row is exactly one button high.
    EXPECT_EQ(RectHeight(RectOf(c.id)), HIWORD(tb.GetButtonSize())) << c.id;
  }
}

TEST_F(ComboTest, MasksHideButtonsAndVisibilityRelaysTheLayout) {
  Build();
  CToolBarCtrl fl = Toolbar(401);
  EXPECT_EQ(S_OK, cmb->put_TButtonsVisibleFL(0x41));
  short mask = 0;
  cmb->get_TButtonsVisibleFL(&mask);
  EXPECT_EQ(1, mask);
  for (int command = 32800; command <= 32805; ++command)
    EXPECT_EQ(command != 32800, fl.IsButtonHidden(command) != FALSE) << command;
  int rowHeight = RectHeight(RectOf(401));
  EXPECT_EQ(S_OK, cmb->put_TButtonsVisibleFL(0));
  for (int command = 32800; command <= 32805; ++command) EXPECT_TRUE(fl.IsButtonHidden(command));
  EXPECT_EQ(rowHeight, RectHeight(RectOf(401)));
  // 1 is not VARIANT_TRUE: the row goes.
  EXPECT_EQ(S_OK, cmb->put_ToolbarFLVisible(1));
  VARIANT_BOOL b = VARIANT_TRUE;
  cmb->get_ToolbarFLVisible(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  EXPECT_EQ(0, RectHeight(RectOf(401)));
  EXPECT_EQ(0, RectOf(IDC_HOST_FLIST).top);
  // Without the Run button the database tree grows by the Run row.
  int tree = RectHeight(RectOf(IDC_HOST_DBTREE));
  EXPECT_EQ(S_OK, cmb->put_RunButtonVisible(VARIANT_FALSE));
  EXPECT_EQ(tree + 30, RectHeight(RectOf(IDC_HOST_DBTREE)));
  EXPECT_EQ(0, RectHeight(RectOf(IDC_RUN_BUTTON)));
  EXPECT_TRUE(IsWindowVisible(Item(IDC_RUN_BUTTON)));
  // Dragging the bar widens the right column; setting a visibility to its
  // current value keeps that, another value rebuilds the layout.
  HWND bar = Item(210);
  in::MouseDown(bar, POINT{2, 100});
  in::MouseDrag(bar, POINT{-78, 100});
  in::MouseUp(bar, POINT{-78, 100});
  EXPECT_EQ(280, RectWidth(RectOf(IDC_HOST_DBTREE)));
  EXPECT_EQ(S_OK, cmb->put_ToolbarDBTVisible(VARIANT_TRUE));
  EXPECT_EQ(280, RectWidth(RectOf(IDC_HOST_DBTREE)));
  EXPECT_EQ(S_OK, cmb->put_ToolbarDBTVisible(VARIANT_FALSE));
  EXPECT_EQ(200, RectWidth(RectOf(IDC_HOST_DBTREE)));
  EXPECT_EQ(0, RectOf(IDC_HOST_DBTREE).top);
}

// The visibility flags, the masks and CheckQuery mark the control dirty and
// tell the container, so that a host saves them; stock puts ask first.
TEST_F(ComboTest, PutsMarkDirtyAndNotifyThroughThePropertyConnectionPoint) {
  Build();
  Sinks sinks;
  DWORD cookie = Advise(IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(&sinks));
  CComQIPtr<IPersistStreamInit> persist(cmb);
  CComPtr<IStream> scratch;
  ASSERT_TRUE(CreateMemoryStream(&scratch));
  ASSERT_EQ(S_OK, persist->Save(scratch, TRUE));
  struct {
    DISPID id;
    std::function<HRESULT()> put;
  } cases[] = {
      {305, [&] { return cmb->put_ToolbarDBTVisible(VARIANT_FALSE); }},
      {308, [&] { return cmb->put_RunButtonVisible(VARIANT_FALSE); }},
      {310, [&] { return cmb->put_TButtonsVisibleFL(3); }},
      {312, [&] { return cmb->put_CheckQuery(VARIANT_FALSE); }},
      {-501, [&] { return cmb->put_BackColor(RGB(250, 250, 230)); }},
      {100, [&] { return cmb->put_SchemaControlName(CComBSTR(u"Schema1")); }},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, persist->Save(scratch, TRUE));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    EXPECT_EQ(S_OK, c.put()) << c.id;
    EXPECT_EQ(S_OK, persist->IsDirty()) << c.id;
    ASSERT_FALSE(sinks.changed.empty());
    EXPECT_EQ(c.id, sinks.changed.back());
  }
  // A refused edit changes neither the control nor its children.
  sinks.refuse = true;
  EXPECT_EQ(S_FALSE, cmb->put_TextColor(RGB(1, 2, 3)));
  OLE_COLOR c = 0;
  cmb->get_TextColor(&c);
  EXPECT_EQ(OLE_COLOR{0x80000008}, c);
  CComPtr<IDBTree> tree;
  ASSERT_EQ(S_OK, cmb->get_DBTree(&tree));
  tree->get_TextColor(&c);
  EXPECT_EQ(OLE_COLOR{0x80000008}, c);
  Unadvise(IID_IPropertyNotifySink, cookie);
}

TEST_F(ComboTest, EveryInterfaceOfItsMapAnswersAndItsViewForTheShownControl) {
  Build();
  lrtest::ExpectMap(cmb,
                    {LR_IFACE(ILrUICombo), LR_IFACE(IDispatch), LR_IFACE(IViewObjectEx), LR_IFACE(IViewObject2),
                     LR_IFACE(IViewObject), LR_IFACE(IOleInPlaceObject), LR_IFACE(IOleWindow),
                     LR_IFACE(IOleInPlaceActiveObject), LR_IFACE(IOleControl), LR_IFACE(IOleObject),
                     LR_IFACE(IPersistStreamInit), LR_IFACE(IPersist), LR_IFACE(IPersistStorage),
                     LR_IFACE(ISpecifyPropertyPages), LR_IFACE(IDataObject), LR_IFACE(IProvideClassInfo),
                     LR_IFACE(IProvideClassInfo2), LR_IFACE(IPerPropertyBrowsing),
                     LR_IFACE(IConnectionPointContainer)},
                    {LR_IFACE(IQuickActivate), LR_IFACE(IOleInPlaceObjectWindowless)});
  lr::ole::ControlPlace place{};
  ASSERT_EQ(S_OK, form->GetPlace(u"Combo1", &place));
  lrtest::ExpectExtendedView(cmb, RECT{place.left, place.top, place.left + place.width, place.top + place.height});
}

// Every stock put and both Font puts end with OnDataChange; a refused stock
// put sends none; the puts that are no stock puts send none either.
TEST_F(ComboTest, StockAndFontPutsEndWithADataChange) {
  Build();
  lrtest::Log log;
  lrtest::DataSink data(&log);
  lrtest::NotifyLog notify(&log);
  ASSERT_NE(0u, lrtest::DataAdvise(cmb, &data));
  Advise(IID_IPropertyNotifySink, &notify);
  FONTDESC fd;
  fd.lpstrName = const_cast<LPOLESTR>(u"Serif");
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font)));
  struct {
    DISPID id;
    CComVariant value;
    WORD flags;
  } stock[] = {
      {-514, CComVariant(false), DISPATCH_PROPERTYPUT},
      {-514, CComVariant(true), DISPATCH_PROPERTYPUT},
      {-520, CComVariant(SHORT{0}), DISPATCH_PROPERTYPUT},
      {-501, CComVariant(LONG{0x00F0F0F0}), DISPATCH_PROPERTYPUT},
      {-513, CComVariant(LONG{0x00101010}), DISPATCH_PROPERTYPUT},
      {300, CComVariant(LONG{0x00111111}), DISPATCH_PROPERTYPUT},
      {301, CComVariant(LONG{0x00222222}), DISPATCH_PROPERTYPUT},
      {302, CComVariant(LONG{0x00333333}), DISPATCH_PROPERTYPUT},
      {303, CComVariant(LONG{0x00444444}), DISPATCH_PROPERTYPUT},
      {304, CComVariant(false), DISPATCH_PROPERTYPUT},
      {313, CComVariant(false), DISPATCH_PROPERTYPUT},
      {314, CComVariant(false), DISPATCH_PROPERTYPUT},
      {315, CComVariant(false), DISPATCH_PROPERTYPUT},
      {316, CComVariant(false), DISPATCH_PROPERTYPUT},
      {317, CComVariant(false), DISPATCH_PROPERTYPUT},
  };
  for (const auto& p : stock) {
    log.clear();
    EXPECT_EQ(S_OK, lrtest::PutById(cmb, p.id, p.value, p.flags)) << p.id;
    std::string id = std::to_string(p.id);
    EXPECT_EQ((lrtest::Log{"edit " + id, "changed " + id, "data"}), log) << p.id;
  }
  // The font is put without an edit request, in both forms.
  for (WORD flags : {WORD{DISPATCH_PROPERTYPUT}, WORD{DISPATCH_PROPERTYPUTREF}}) {
    log.clear();
    EXPECT_EQ(S_OK, lrtest::PutById(cmb, -512, CComVariant(static_cast<IDispatch*>(font)), flags));
    EXPECT_EQ((lrtest::Log{"changed -512", "data"}), log) << flags;
  }
  // No stock puts.
  struct {
    DISPID id;
    CComVariant value;
  } other[] = {{100, CComVariant(u"Schema1")},
               {305, CComVariant(false)},
               {309, CComVariant(SHORT{3})},
               {312, CComVariant(false)}};
  for (const auto& p : other) {
    log.clear();
    EXPECT_EQ(S_OK, lrtest::PutById(cmb, p.id, p.value)) << p.id;
    EXPECT_EQ((lrtest::Log{"changed " + std::to_string(p.id)}), log) << p.id;
  }
  notify.refuse = true;
  for (const auto& p : stock) {
    log.clear();
    EXPECT_EQ(S_FALSE, lrtest::PutById(cmb, p.id, p.value, p.flags)) << p.id;
    EXPECT_EQ((lrtest::Log{"edit " + std::to_string(p.id)}), log) << p.id;
  }
  EXPECT_EQ(S_OK, form->RemoveControl(u"Combo1"));
  cmb.Release();
  EXPECT_EQ(0, data.refs);
  EXPECT_EQ(0, notify.refs);
}

TEST_F(ComboTest, PropertiesReachTheirChildrenAndComeBackThroughTheFormFile) {
  Build();
  CComPtr<IDBTree> tree;
  CComPtr<IFTree> ftree;
  ASSERT_EQ(S_OK, cmb->get_DBTree(&tree));
  ASSERT_EQ(S_OK, cmb->get_FilterTree(&ftree));
  FONTDESC fd;
  fd.lpstrName = const_cast<LPOLESTR>(u"Arial");
  fd.cySize.int64 = 12 * 10000;
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font)));
  ASSERT_EQ(S_OK, cmb->put_BackColor(RGB(250, 250, 230)));
  ASSERT_EQ(S_OK, cmb->put_TextColor(RGB(20, 20, 90)));
  ASSERT_EQ(S_OK, cmb->put_ActiveColor(RGB(200, 0, 0)));
  ASSERT_EQ(S_OK, cmb->put_AllowSelectTable(VARIANT_FALSE));
  ASSERT_EQ(S_OK, cmb->put_ShowFullNames(VARIANT_FALSE));
  ASSERT_EQ(S_OK, cmb->put_FontUseDefault(VARIANT_FALSE));
  ASSERT_EQ(S_OK, cmb->put_Font(font));
  ASSERT_EQ(S_OK, cmb->put_ToolbarFTVisible(VARIANT_FALSE));
  ASSERT_EQ(S_OK, cmb->put_TButtonsVisibleDBT(5));
  ASSERT_EQ(S_OK, cmb->put_CheckQuery(VARIANT_FALSE));
  // Forwarded by name: the colours to all, ActiveColor to the condition
  // tree only, AllowSelectTable to the database tree only.
  OLE_COLOR c = 0;
  tree->get_BackColor(&c);
  EXPECT_EQ(OLE_COLOR{RGB(250, 250, 230)}, c);
  ftree->get_TextColor(&c);
  EXPECT_EQ(OLE_COLOR{RGB(20, 20, 90)}, c);
  ftree->get_ActiveColor(&c);
  EXPECT_EQ(OLE_COLOR{RGB(200, 0, 0)}, c);
  VARIANT_BOOL b = VARIANT_TRUE;
  tree->get_AllowSelectTable(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  ftree->get_ShowFullNames(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  CComPtr<IFontDisp> childFont;
  tree->get_Font(&childFont);
  EXPECT_EQ(u"Arial", FontName(childFont));

  fs::path file = dir / "combo.lrform";
  ASSERT_EQ(S_OK, form->SaveToFile(file.u16string().c_str()));
  cmb.Release();
  schema.Release();
  form.reset();
  MakeForm(true);
  ASSERT_EQ(S_OK, form->LoadFromFile(file.u16string().c_str()));
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, form->GetControl(u"Combo1", &unk));
  cmb = CComQIPtr<ILrUICombo>(unk);
  ASSERT_TRUE(cmb);
  cmb->get_BackColor(&c);
  EXPECT_EQ(OLE_COLOR{RGB(250, 250, 230)}, c);
  cmb->get_ActiveColor(&c);
  EXPECT_EQ(OLE_COLOR{RGB(200, 0, 0)}, c);
  cmb->get_AllowSelectTable(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  cmb->get_FontUseDefault(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  cmb->get_ToolbarFTVisible(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  cmb->get_CheckQuery(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  short mask = 0;
  cmb->get_TButtonsVisibleDBT(&mask);
  EXPECT_EQ(5, mask);
  CComBSTR schemaName;
  cmb->get_SchemaControlName(&schemaName);
  EXPECT_EQ(u"Schema1", Str(schemaName));
  CComPtr<IFontDisp> loaded;
  cmb->get_Font(&loaded);
  EXPECT_EQ(u"Arial", FontName(loaded));
  // Shown again, the loaded values reach the new children at window creation.
  ShowForm(880, 500);
  tree.Release();
  ASSERT_EQ(S_OK, cmb->get_DBTree(&tree));
  tree->get_BackColor(&c);
  EXPECT_EQ(OLE_COLOR{RGB(250, 250, 230)}, c);
  EXPECT_TRUE(Toolbar(400).IsButtonHidden(32785));
  EXPECT_EQ(0, RectHeight(RectOf(402)));
}

TEST_F(ComboTest, BindsItsChildrenToTheNamedSchemaControlAndTicksReachTheQuery) {
  Build();
  CComPtr<IDispatch> bound;
  ASSERT_EQ(S_OK, cmb->get_SchemaControl(&bound));
  CComQIPtr<ISchema> boundSchema(bound);
  EXPECT_EQ(static_cast<ISchema*>(schema), static_cast<ISchema*>(boundSchema));
  CComPtr<IFTree> ftree;
  ASSERT_EQ(S_OK, cmb->get_FilterTree(&ftree));
  bound.Release();
  ftree->get_SchemaControl(&bound);
  EXPECT_TRUE(bound);
  Tick(u"customers", u"name");
  EXPECT_EQ(1, SelectedCount(schema));
  EXPECT_NE(std::u16string::npos, Sql(schema).find(u"name")) << U8(Sql(schema));
  // The field list shows the ticked column.
  EXPECT_EQ((std::vector<std::u16string>{u"customers.name"}), FieldRows());
  // A new name reaches the three children at once; the binding stays.
  ASSERT_EQ(S_OK, cmb->put_SchemaControlName(CComBSTR(u"Other")));
  EXPECT_EQ((std::vector<std::u16string>{u"Other", u"Other", u"Other"}), ChildNames());
  CComPtr<IFList> flist;
  ASSERT_EQ(S_OK, cmb->get_FieldsList(&flist));
  // SchemaControl put on the composite binds all three; null is refused.
  EXPECT_EQ(E_POINTER, cmb->put_SchemaControl(nullptr));
  CComPtr<IDispatch> again;
  schema->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&again));
  EXPECT_EQ(S_OK, cmb->put_SchemaControl(again));
  bound.Release();
  flist->get_SchemaControl(&bound);
  EXPECT_TRUE(bound);
}

TEST_F(ComboTest, ConditionToolbarAddsAConditionToTheQuery) {
  Build();
  Tick(u"customers", u"name");
  CComPtr<IOperands> ops = RootOperands();
  ASSERT_TRUE(ops);
  LONG before = 0;
  ops->get_Count(&before);
  Press(402, 32818);
  LONG after = 0;
  ops->get_Count(&after);
  EXPECT_EQ(before + 1, after);
  // Clear query conditions takes it away again.
  Press(402, 32822);
  ops->get_Count(&after);
  EXPECT_EQ(0, after);
}

// The toolbar buttons that call one method of a child, checked in the
// child's view and in the query.
TEST_F(ComboTest, ToolbarCommandsReachTheirChildren) {
  Build();
  Tick(u"customers", u"name");
  Tick(u"customers", u"email");
  ASSERT_EQ((std::vector<std::u16string>{u"customers.name", u"customers.email"}), FieldRows());
  CComPtr<IFList> fl;
  ASSERT_EQ(S_OK, cmb->get_FieldsList(&fl));
  CComPtr<IQuery> q;
  schema->get_Query(&q);
  CComPtr<ISelectedColumns> selected;
  q->get_Selected(&selected);
  CComPtr<ILColumn> first;
  ASSERT_EQ(S_OK, selected->get_Item(CComVariant(1), &first));
  ASSERT_EQ(S_OK, fl->put_SelectedLColumn(first));
  Press(401, 32801);  // Move down
  EXPECT_EQ((std::vector<std::u16string>{u"customers.email", u"customers.name"}), FieldRows());
  Press(401, 32800);  // Move up
  EXPECT_EQ((std::vector<std::u16string>{u"customers.name", u"customers.email"}), FieldRows());
  Press(401, 32802);  // Deselect
  EXPECT_EQ((std::vector<std::u16string>{u"customers.email"}), FieldRows());
  EXPECT_EQ(1, SelectedCount(schema));
  Press(401, 32805);  // Clear fields selection
  EXPECT_TRUE(FieldRows().empty());
  EXPECT_EQ(0, SelectedCount(schema));
  // Collapse all nodes folds the expanded table.
  CComPtr<IDBTree> tree;
  ASSERT_EQ(S_OK, cmb->get_DBTree(&tree));
  HWND tv = TreeOf(tree);
  HTREEITEM customers = ItemNamed(tv, nullptr, u"customers");
  ASSERT_TRUE(CTreeViewCtrl(tv).IsExpanded(customers));
  Press(400, 32784);
  EXPECT_FALSE(CTreeViewCtrl(tv).IsExpanded(customers));
}

// Add condition for the selected field: with no row selected in the field
// list the first selected column becomes its selection, and the new
// condition under the root starts with that column; Change type swaps the
// selected operand between constant and field.
TEST_F(ComboTest, FieldListToolbarAddsAConditionOnTheSelectedField) {
  Build();
  // Nothing selected at all: nothing happens.
  Press(401, 32804);
  EXPECT_EQ(nullptr, LastConditionOperand(1));
  Tick(u"customers", u"name");
  Tick(u"customers", u"email");
  Press(401, 32804);
  CComPtr<IOperand> first = LastConditionOperand(1);
  ASSERT_TRUE(first);
  CComBSTR kind;
  first->get_Kind(&kind);
  EXPECT_EQ(u"field", Str(kind));
  CComBSTR text;
  first->get_ValueSQL(&text);
  EXPECT_NE(std::u16string::npos, Str(text).find(u"name")) << U8(Str(text));
  EXPECT_EQ(u"name", FieldListSelection());
  // The second operand gets a constant; the query is complete.
  CComPtr<IOperand> second = LastConditionOperand(2);
  ASSERT_TRUE(second);
  ASSERT_EQ(S_OK, second->put_Value(CComVariant(u"Ann")));
  EXPECT_NE(std::u16string::npos, Sql(schema).find(u"WHERE")) << U8(Sql(schema));
  EXPECT_NE(std::u16string::npos, Sql(schema).find(u"'Ann'")) << U8(Sql(schema));
  // Change type on the selected operand, checked after each press: the
  // constant becomes an empty field and then an empty constant again; the
  // new condition's first operand, whose definition admits only fields,
  // stays the column.
  CComPtr<IFTree> ft;
  ASSERT_EQ(S_OK, cmb->get_FilterTree(&ft));
  HWND ftTree = ViewOf(ft.p);
  ASSERT_TRUE(IsWindow(ftTree));
  auto selectedOperand = [&](LONG index) {
    CComPtr<IOperand> op;
    EXPECT_EQ(S_OK, ft->get_SelectedOperand(&op));
    LONG at = 0;
    if (op) op->get_Index(&at);
    EXPECT_EQ(index, at);
    return op;
  };
  auto state = [](IOperand* op) {
    CComBSTR k;
    VARIANT_BOOL empty = VARIANT_FALSE;
    if (op) {
      op->get_Kind(&k);
      op->get_IsEmpty(&empty);
    }
    return Str(k) + (empty == VARIANT_TRUE ? u" empty" : u" set");
  };
  CComPtr<IOperand> op = selectedOperand(1);
  ASSERT_TRUE(op);
  Press(402, 32821);
  EXPECT_EQ(u"field set", state(op));
  SetFocus(ftTree);
  in::KeyClick(ftTree, VK_RIGHT);
  in::KeyClick(ftTree, VK_RIGHT);
  op = selectedOperand(2);
  ASSERT_TRUE(op);
  EXPECT_EQ(u"const set", state(op));
  for (const char16_t* after : {u"field empty", u"const empty", u"field empty"}) {
    Press(402, 32821);
    EXPECT_EQ(std::u16string(after), state(op));
    EXPECT_EQ(std::u16string(after), state(selectedOperand(2)));
  }
  EXPECT_EQ(std::u16string::npos, Sql(schema).find(u"'Ann'")) << U8(Sql(schema));
}

TEST_F(ComboTest, RunChecksTheQueryAndFiresRunQuery) {
  Build();
  Sinks sinks;
  DWORD cookie = Advise(DIID_DILrUIComboEvents, static_cast<IDispatch*>(&sinks));
  // No field selected: the check's message and no event.
  bool boxSeen = false;
  // Looks for the box each time the loop runs, until it is there.
  std::function<void()> closeBox = [&] {
    HWND box = lr::ui::FindModalWindow(u"");
    if (!box || !IsWindowVisible(box)) {
      in::RunSoon(closeBox, 10);
      return;
    }
    boxSeen = true;
    EXPECT_TRUE(in::GrabToPng(box, Artifact("combo_run_check.png").string().c_str()));
    HWND ok = GetDlgItem(box, IDOK);
    RECT rc{};
    GetClientRect(ok, &rc);
    in::Click(ok, POINT{rc.right / 2, rc.bottom / 2});
  };
  in::RunSoon(closeBox, 10);
  ClickRun();
  EXPECT_TRUE(boxSeen);
  EXPECT_EQ(0, sinks.runs);
  // With a selected column the query is valid and Run fires.
  Tick(u"customers", u"name");
  ClickRun();
  EXPECT_EQ(1, sinks.runs);
  // Without the check it fires whatever the query.
  Press(400, 32786);  // Blank query
  EXPECT_EQ(0, SelectedCount(schema));
  ASSERT_EQ(S_OK, cmb->put_CheckQuery(VARIANT_FALSE));
  ClickRun();
  EXPECT_EQ(2, sinks.runs);
  Unadvise(DIID_DILrUIComboEvents, cookie);
}

// Without a bound Schema control the check cannot pass: Run does nothing,
// no message and no event; without the check it fires.
TEST_F(ComboTest, RunWithTheCheckAndNoSchemaControlDoesNothing) {
  MakeForm(true);
  cmb = Add<ILrUICombo>(u"Lr.UICombo", u"Combo1", {0, 0, 600, 360});
  ASSERT_TRUE(cmb);
  ShowForm(640, 380);
  ASSERT_TRUE(form->IsInPlaceActive(u"Combo1"));
  CComPtr<IDispatch> bound;
  ASSERT_EQ(S_OK, cmb->get_SchemaControl(&bound));
  ASSERT_FALSE(bound);
  VARIANT_BOOL check = VARIANT_FALSE;
  ASSERT_EQ(S_OK, cmb->get_CheckQuery(&check));
  ASSERT_EQ(VARIANT_TRUE, check);
  Sinks sinks;
  DWORD cookie = Advise(DIID_DILrUIComboEvents, static_cast<IDispatch*>(&sinks));
  // A box shown by the click is seen and closed by this watch, which
  // looks again while the click runs.
  bool boxSeen = false, clicked = false, watching = true;
  std::function<void()> watch = [&] {
    HWND box = lr::ui::ActiveModalWindow();
    if (box && IsWindowVisible(box)) {
      boxSeen = true;
      HWND ok = GetDlgItem(box, IDOK);
      RECT rc{};
      GetClientRect(ok, &rc);
      in::Click(ok, POINT{rc.right / 2, rc.bottom / 2});
    }
    if (clicked) {
      watching = false;
      return;
    }
    in::RunSoon(watch, 10);
  };
  in::RunSoon(watch, 10);
  ClickRun();
  clicked = true;
  in::ProcessEventsUntil([&] { return !watching; }, 2000);
  EXPECT_FALSE(watching);
  EXPECT_FALSE(boxSeen);
  EXPECT_EQ(0, sinks.runs);
  ASSERT_EQ(S_OK, cmb->put_CheckQuery(VARIANT_FALSE));
  ClickRun();
  EXPECT_EQ(1, sinks.runs);
  Unadvise(DIID_DILrUIComboEvents, cookie);
}

// A sink that unadvises, or releases the host's last reference to the
// control, inside RunQuery breaks nothing; the sinks after it still hear it.
TEST_F(ComboTest, RunQuerySurvivesSinksThatUnadviseOrReleaseTheControl) {
  Build();
  ASSERT_EQ(S_OK, cmb->put_CheckQuery(VARIANT_FALSE));
  Sinks first, second;
  DWORD c1 = Advise(DIID_DILrUIComboEvents, static_cast<IDispatch*>(&first));
  DWORD c2 = Advise(DIID_DILrUIComboEvents, static_cast<IDispatch*>(&second));
  first.onRun = [&] {
    Unadvise(DIID_DILrUIComboEvents, c1);
    Unadvise(DIID_DILrUIComboEvents, c2);
  };
  ClickRun();
  EXPECT_EQ(1, first.runs);
  EXPECT_EQ(1, second.runs);
  ClickRun();
  EXPECT_EQ(1, first.runs);
  // The host lets go of the control inside the event.
  Sinks third;
  Advise(DIID_DILrUIComboEvents, static_cast<IDispatch*>(&third));
  HWND run = Item(IDC_RUN_BUTTON);
  third.onRun = [&] {
    cmb.Release();
    form->RemoveControl(u"Combo1");
  };
  in::Click(run, POINT{5, 5});
  EXPECT_EQ(1, third.runs);
  EXPECT_FALSE(IsWindow(run));
}

TEST_F(ComboTest, AnyNonZeroEnabledEnablesTheOwnWindows) {
  Build();
  struct {
    VARIANT_BOOL value;
    bool enabled;
  } cases[] = {{VARIANT_FALSE, false}, {1, true}, {VARIANT_FALSE, false}, {VARIANT_TRUE, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, cmb->put_Enabled(c.value));
    for (int id : {400, 401, 402, 204, 210, 211})
      EXPECT_EQ(c.enabled, IsWindowEnabled(Item(id)) != FALSE) << "value " << c.value << " window " << id;
  }
}

// Any non-zero value put into a boolean property reads back as VARIANT_TRUE
// and acts as true: FontUseDefault 1 gives the Run button the default GUI
// font, not the control's Font.
TEST_F(ComboTest, BooleanPropertiesAnswerTrueForAnyNonZeroValue) {
  Build();
  FONTDESC fd;
  fd.lpstrName = const_cast<LPOLESTR>(u"Arial");
  fd.cySize.int64 = 14 * 10000;
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font)));
  ASSERT_EQ(S_OK, cmb->put_Font(font));
  HFONT own = nullptr;
  ASSERT_EQ(S_OK, CComQIPtr<IFont>(font)->get_hFont(&own));
  const HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  CComPtr<IFTree> ftree;
  ASSERT_EQ(S_OK, cmb->get_FilterTree(&ftree));
  struct {
    VARIANT_BOOL put, read;
    HFONT run;
  } cases[] = {{VARIANT_FALSE, VARIANT_FALSE, own}, {1, VARIANT_TRUE, gui}, {0, VARIANT_FALSE, own},
               {2, VARIANT_TRUE, gui}, {VARIANT_FALSE, VARIANT_FALSE, own}, {VARIANT_TRUE, VARIANT_TRUE, gui}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.put);
    ASSERT_EQ(S_OK, cmb->put_FontUseDefault(c.put));
    VARIANT_BOOL b = 7;
    ASSERT_EQ(S_OK, cmb->get_FontUseDefault(&b));
    EXPECT_EQ(c.read, b);
    EXPECT_EQ(c.run, CWindow(Item(IDC_RUN_BUTTON)).GetFont());
    ASSERT_EQ(S_OK, ftree->get_FontUseDefault(&b));
    EXPECT_EQ(c.read, b);  // the children are given the same value
  }
  // The other stock switches read back the same way (the visibility flags
  // and CheckQuery take only VARIANT_TRUE as true).
  using Get = HRESULT (STDMETHODCALLTYPE ILrUICombo::*)(VARIANT_BOOL*);
  using Put = HRESULT (STDMETHODCALLTYPE ILrUICombo::*)(VARIANT_BOOL);
  struct {
    const char* name;
    Put put;
    Get get;
  } switches[] = {
      {"Enabled", &ILrUICombo::put_Enabled, &ILrUICombo::get_Enabled},
      {"AllowSelectTable", &ILrUICombo::put_AllowSelectTable, &ILrUICombo::get_AllowSelectTable},
      {"ShowHeader", &ILrUICombo::put_ShowHeader, &ILrUICombo::get_ShowHeader},
      {"ShowSortColumn", &ILrUICombo::put_ShowSortColumn, &ILrUICombo::get_ShowSortColumn},
      {"ShowSortOrderColumn", &ILrUICombo::put_ShowSortOrderColumn, &ILrUICombo::get_ShowSortOrderColumn},
      {"ShowFullNames", &ILrUICombo::put_ShowFullNames, &ILrUICombo::get_ShowFullNames},
  };
  for (const auto& sw : switches) {
    SCOPED_TRACE(sw.name);
    for (VARIANT_BOOL v : {VARIANT_BOOL{0}, VARIANT_BOOL{1}, VARIANT_BOOL{0}, VARIANT_BOOL{5}}) {
      ASSERT_EQ(S_OK, (cmb.p->*sw.put)(v));
      VARIANT_BOOL b = 7;
      ASSERT_EQ(S_OK, (cmb.p->*sw.get)(&b));
      EXPECT_EQ(v ? VARIANT_TRUE : VARIANT_FALSE, b) << "put " << v;
    }
  }
}

// What the window made is freed with the window, so that activating the
// control again and again makes one set at a time.
TEST_F(ComboTest, ReactivationFreesWhatTheWindowMade) {
  Build();
  HIMAGELIST first = Toolbar(400).GetImageList();
  ASSERT_EQ(3, ImageList_GetImageCount(first));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(S_OK, form->Deactivate(u"Combo1"));
    EXPECT_EQ(nullptr, Window());
    ASSERT_EQ(S_OK, form->DoVerb(u"Combo1", OLEIVERB_INPLACEACTIVATE));
    ASSERT_NE(nullptr, Window());
    EXPECT_EQ(3, Toolbar(400).GetButtonCount());
  }
  EXPECT_EQ(0, ImageList_GetImageCount(first));
  CComPtr<IDispatch> bound;
  EXPECT_EQ(S_OK, cmb->get_SchemaControl(&bound));
  EXPECT_TRUE(bound);
}

// Tab goes field list, condition tree, database tree, Run; the property
// browser offers the Schema controls' names for SchemaControlName and the
// two appearances.
TEST_F(ComboTest, TabOrderAndPropertyBrowsing) {
  Build();
  HWND order[] = {Item(IDC_HOST_FLIST), Item(IDC_HOST_FTREE), Item(IDC_HOST_DBTREE), Item(IDC_RUN_BUTTON)};
  for (HWND h : order) ASSERT_TRUE(IsWindow(h));
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    HWND next = GetNextDlgTabItem(Window(), order[i], FALSE);
    // A host window may hand the stop to its control: the next stop is the
    // next window of the order or lies inside it.
    HWND expected = order[i + 1];
    EXPECT_TRUE(next == expected || IsChild(expected, next)) << "after stop " << i;
  }
  Add<ISchema>(u"Lr.Schema", u"Schema2", {0, 40, 32, 32});
  CComQIPtr<IPerPropertyBrowsing> browse(cmb);
  ASSERT_TRUE(browse);
  CALPOLESTR strings{};
  CADWORD cookies{};
  ASSERT_EQ(S_OK, browse->GetPredefinedStrings(100, &strings, &cookies));
  ASSERT_EQ(2u, strings.cElems);
  EXPECT_EQ(u"Schema1", std::u16string(strings.pElems[0]));
  EXPECT_EQ(u"Schema2", std::u16string(strings.pElems[1]));
  for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  CComVariant v;
  ASSERT_EQ(S_OK, browse->GetPredefinedValue(100, 1, &v));
  EXPECT_EQ(u"Schema2", Str(v.bstrVal));
  CComBSTR shown;
  ASSERT_EQ(S_OK, browse->GetDisplayString(-520, &shown));
  EXPECT_EQ(u"1 - 3D", Str(shown));
  CComPtr<IUnknown> page;
  CComQIPtr<ISpecifyPropertyPages> pages(cmb);
  CAUUID ids{};
  ASSERT_EQ(S_OK, pages->GetPages(&ids));
  ASSERT_EQ(3u, ids.cElems);
  EXPECT_TRUE(ids.pElems[0] == CLSID_LrUICmbProp);
  CoTaskMemFree(ids.pElems);
}

// Tab and Shift+Tab through the parts on a form as a host's loop offers
// the keys: field list, condition tree, database tree, Run, then the form
// goes on to its next control, here the composite again, which takes the
// focus from its first part (Shift+Tab: from its last). A part keeps the
// arrow keys.
TEST_F(ComboTest, TabGoesThroughThePartsAndOnToTheForm) {
  Build();
  lr::ui::ScopedMessageTranslator keys([this](MSG& msg) { return form->TranslateAccelerator(&msg) == S_OK; });
  HWND stops[] = {Item(IDC_HOST_FLIST), Item(IDC_HOST_FTREE), Item(IDC_HOST_DBTREE), Item(IDC_RUN_BUTTON)};
  auto at = [&]() -> int {
    HWND f = GetFocus();
    for (int i = 0; i < 4; ++i)
      if (f && (f == stops[i] || IsChild(stops[i], f))) return i;
    return -1;
  };
  SetFocus(Window());
  ASSERT_EQ(0, at()) << "the composite gives its focus to its first part";
  for (int i = 1; i <= 8; ++i) {
    in::KeyClick(GetFocus(), VK_TAB);
    EXPECT_EQ(i % 4, at()) << "Tab " << i;
  }
  for (int i = 1; i <= 8; ++i) {
    in::KeyClick(GetFocus(), VK_TAB, in::kShift);
    EXPECT_EQ((8 - i) % 4, at()) << "Shift+Tab " << i;
  }
  // The views take the focus itself, not their host windows.
  in::KeyClick(GetFocus(), VK_TAB);
  EXPECT_NE(stops[1], GetFocus());
  in::KeyClick(GetFocus(), VK_DOWN);
  in::KeyClick(GetFocus(), VK_RIGHT);
  EXPECT_EQ(1, at()) << "the arrow keys stay with the condition tree";
}

TEST_F(ComboTest, DesignModeDrawsThePictureAndBindsNothing) {
  MakeForm(false);
  schema = Add<ISchema>(u"Lr.Schema", u"Schema1", {0, 130, 32, 32});
  ASSERT_TRUE(schema);
  ASSERT_EQ(S_OK, Load(schema, SampleSchemaPath()));
  cmb = Add<ILrUICombo>(u"Lr.UICombo", u"Combo1", {0, 0, 300, 120});
  ASSERT_TRUE(cmb);
  ASSERT_EQ(S_OK, cmb->put_SchemaControlName(CComBSTR(u"Schema1")));
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 300, 120);
  SelectObject(dc, bmp);
  ASSERT_EQ(S_OK, form->DrawControl(u"Combo1", dc, RECT{0, 0, 300, 120}));
  EXPECT_EQ(COLORREF{RGB(128, 128, 128)}, GetBitmapPixel(bmp, 10, 10));
  EXPECT_EQ(COLORREF{RGB(0, 0, 0)}, GetBitmapPixel(bmp, 0, 60));
  DeleteDC(dc);
  DeleteObject(bmp);
  // The extent comes from the dialog template.
  CComQIPtr<IOleObject> object(cmb);
  SIZEL extent{};
  object->GetExtent(DVASPECT_CONTENT, &extent);
  EXPECT_GT(extent.cx, extent.cy);
  EXPECT_GT(extent.cx, 10000);
  // Activated in design mode the children get the name, but no child is
  // bound to the Schema control of that name and nothing is advised on it.
  ShowForm(360, 180);
  ASSERT_EQ(S_OK, form->DoVerb(u"Combo1", OLEIVERB_INPLACEACTIVATE));
  ASSERT_TRUE(form->IsInPlaceActive(u"Combo1"));
  EXPECT_EQ((std::vector<std::u16string>{u"Schema1", u"Schema1", u"Schema1"}), ChildNames());
  Children c = GetChildren();
  ASSERT_TRUE(c.tree && c.flist && c.ftree);
  CComPtr<IDispatch> b0, b1, b2, b3;
  EXPECT_EQ(S_OK, cmb->get_SchemaControl(&b0));
  c.tree->get_SchemaControl(&b1);
  c.flist->get_SchemaControl(&b2);
  c.ftree->get_SchemaControl(&b3);
  EXPECT_FALSE(b0 || b1 || b2 || b3);
  EXPECT_EQ(0, Advised(schema));
  EXPECT_EQ(0u, CTreeViewCtrl(TreeOf(c.tree)).GetCount());
}

// A host's top-level window with a "Load form..." button whose click runs
// what the host does then.
class LoadingHost final : public CWindowImpl<LoadingHost> {
 public:
  static constexpr int kButtonId = 7;
  std::function<void()> onLoad;
  CButton button;
  BEGIN_MSG_MAP(LoadingHost)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (LOWORD(wParam) != kButtonId || !onLoad) {
      handled = FALSE;
      return 0;
    }
    onLoad();
    return 0;
  }
};

// Dark (text) pixels of the picture inside rc.
int DarkPixels(HBITMAP shot, const RECT& rc) {
  int dark = 0;
  for (int x = rc.left; x < rc.right; ++x)
    for (int y = rc.top; y < rc.bottom; ++y) {
      COLORREF c = GetBitmapPixel(shot, x, y);
      dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 110;
    }
  return dark;
}

// Loaded from a form file by a button's click into a new form window and
// sized over it through its extender, as a host does: the builder is laid
// out over its whole place, follows a resize, and its three children draw
// their rows in their host windows.
TEST_F(ComboTest, LoadedFromAFormFileByAClickItCoversItsPlaceAndItsChildrenDraw) {
  Build(640, 360);
  Tick(u"customers", u"name");
  Press(401, 32804);
  fs::path file = dir / "loaded.lrform";
  ASSERT_EQ(S_OK, form->SaveToFile(file.u16string().c_str()));
  cmb.Release();
  schema.Release();
  form->DestroyFormWindow();

  LoadingHost host;
  ASSERT_NE(nullptr, host.Create(nullptr, RECT{10, 10, 1010, 650}, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  host.button.Create(host, RECT{8, 600, 158, 628}, u"Load form...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                     LoadingHost::kButtonId);
  HRESULT loaded = E_FAIL;
  auto place = [&](LONG width, LONG height) {
    CComPtr<IDispatch> extender;
    ASSERT_EQ(S_OK, form->GetExtender(u"Combo1", &extender));
    for (auto [name, value] : {std::pair{u"Left", 0L}, {u"Top", 0L}, {u"Width", width}, {u"Height", height}})
      ASSERT_EQ(S_OK, lr::PutPropertyByName(extender, name, CComVariant(value)));
  };
  host.onLoad = [&] {
    loaded = form->LoadFromFile(file.u16string().c_str());
    form->CreateFormWindow(host, RECT{0, 0, 960, 558});
    place(960, 558);
  };
  in::Click(host.button, POINT{20, 10});
  ASSERT_EQ(S_OK, loaded);
  ASSERT_NE(nullptr, form->Window());
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, form->GetControl(u"Combo1", &unk));
  cmb = CComQIPtr<ILrUICombo>(unk);
  ASSERT_TRUE(cmb);
  ASSERT_TRUE(form->IsInPlaceActive(u"Combo1"));
  for (int i = 0; i < 5; ++i) in::ProcessEventsUntil([] { return false; }, 20);

  // Laid out over the whole window, with each child control over the
  // whole of its host window.
  auto checkLayout = [&](int width, int height) {
    RECT client{};
    GetClientRect(Window(), &client);
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);
    EXPECT_EQ(width - 2, RectOf(IDC_RUN_BUTTON).right);
    EXPECT_EQ(height - 2, RectOf(IDC_RUN_BUTTON).bottom);
    EXPECT_EQ(width, RectOf(IDC_HOST_DBTREE).right);
    EXPECT_EQ(height, RectOf(402).bottom);
    EXPECT_EQ(height - 30, RectOf(IDC_HOST_DBTREE).bottom);
    for (int id : {IDC_HOST_DBTREE, IDC_HOST_FLIST, IDC_HOST_FTREE}) {
      RECT hostRect{}, controlRect{};
      GetClientRect(Item(id), &hostRect);
      HWND control = GetWindow(Item(id), GW_CHILD);
      ASSERT_NE(nullptr, control) << id;
      GetClientRect(control, &controlRect);
      EXPECT_GT(RectWidth(hostRect), 100) << id;
      EXPECT_EQ(RectWidth(hostRect), RectWidth(controlRect)) << id;
      EXPECT_EQ(RectHeight(hostRect), RectHeight(controlRect)) << id;
    }
  };
  checkLayout(960, 558);

  // The rows as loaded: the ticked field in the list and the condition on
  // it, both drawn; the tree's tables drawn over its background.
  EXPECT_EQ(std::vector<std::u16string>{u"customers.name"}, FieldRows());
  fs::path png = Artifact("combo_loaded_from_form.png");
  ASSERT_TRUE(in::GrabToPng(Window(), png.string().c_str()));
  HBITMAP shot = in::GrabWindow(Window());
  ASSERT_NE(nullptr, shot);
  for (int id : {IDC_HOST_DBTREE, IDC_HOST_FLIST, IDC_HOST_FTREE}) {
    RECT r = RectOf(id);
    // The upper rows hold text; the lower part is the control's background.
    RECT rows{r.left + 2, r.top + 2, r.right - 2, r.top + 60};
    EXPECT_GT(DarkPixels(shot, rows), 20) << id;
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBitmapPixel(shot, r.right - 10, r.bottom - 10)) << id;
  }
  DeleteObject(shot);

  // And it follows the next size the host gives it.
  place(800, 500);
  for (int i = 0; i < 3; ++i) in::ProcessEventsUntil([] { return false; }, 20);
  checkLayout(800, 500);
  form->DestroyFormWindow();
}

// The picture of the query builder over the sample database: a ticked
// column, a sorted field and a condition of two rows.
TEST_F(ComboTest, PictureOfTheQueryBuilder) {
  Build(820, 480);
  Tick(u"customers", u"name");
  Tick(u"customers", u"email");
  CComPtr<IQuery> q;
  schema->get_Query(&q);
  CComPtr<ISelectedColumns> selected;
  q->get_Selected(&selected);
  CComPtr<ILColumn> col;
  ASSERT_EQ(S_OK, selected->get_Item(CComVariant(2), &col));
  ASSERT_EQ(S_OK, col->put_SortType(SortType_Asc));
  // A condition on the field list's field with a constant, and a second
  // one still to be filled in.
  Press(401, 32804);
  CComPtr<IOperand> second = LastConditionOperand(2);
  ASSERT_TRUE(second);
  ASSERT_EQ(S_OK, second->put_Value(CComVariant(u"Ann")));
  Press(402, 32818);
  for (int i = 0; i < 5; ++i) in::ProcessEventsUntil([] { return false; }, 20);
  fs::path png = Artifact("combo_query_builder.png");
  ASSERT_TRUE(in::GrabToPng(Window(), png.string().c_str()));
  // What the picture shows. The database tree: both columns ticked, the
  // other columns of the table not.
  CComPtr<IDBTree> dbt;
  ASSERT_EQ(S_OK, cmb->get_DBTree(&dbt));
  HWND tv = TreeOf(dbt);
  HTREEITEM customers = ItemNamed(tv, nullptr, u"customers");
  ASSERT_TRUE(customers);
  int ticked = 0, unticked = 0;
  for (const std::u16string& name : Texts(tv, customers)) {
    bool on = Checked(tv, ItemNamed(tv, customers, name));
    EXPECT_EQ(name == u"name" || name == u"email", on) << U8(name);
    (on ? ticked : unticked) += 1;
  }
  EXPECT_EQ(2, ticked);
  EXPECT_GT(unticked, 0);
  // The field list: the two fields in their order, the field list's
  // selection on the first, and only the second's sort cell holds the
  // ascending image (the blue of the strip).
  EXPECT_EQ((std::vector<std::u16string>{u"customers.name", u"customers.email"}), FieldRows());
  EXPECT_EQ(u"name", FieldListSelection());
  CComPtr<IFList> fl;
  ASSERT_EQ(S_OK, cmb->get_FieldsList(&fl));
  CListViewCtrl lv(ViewOf(fl.p));
  RECT unsorted{}, sorted{};
  ASSERT_TRUE(lv.GetSubItemRect(0, 1, LVIR_BOUNDS, &unsorted));
  ASSERT_TRUE(lv.GetSubItemRect(1, 1, LVIR_BOUNDS, &sorted));
  // Pixels of the strip's blue in a cell.
  HBITMAP shot = in::GrabWindow(lv);
  auto blue = [shot](const RECT& cell) {
    int n = 0;
    for (LONG x = cell.left; x < cell.right; ++x)
      for (LONG y = cell.top; y < cell.bottom; ++y) {
        COLORREF c = GetBitmapPixel(shot, x, y);
        n += GetBValue(c) > 100 && GetRValue(c) < 80;
      }
    return n;
  };
  const int sortedBlue = blue(sorted), unsortedBlue = blue(unsorted);
  DeleteObject(shot);
  EXPECT_GT(sortedBlue, unsortedBlue + 10);
  // The condition tree: the root with its two conditions, the second (the
  // one added last, not yet filled in) selected.
  CComPtr<IFTree> ft;
  ASSERT_EQ(S_OK, cmb->get_FilterTree(&ft));
  CTreeViewCtrl conditions(ViewOf(ft.p));
  HTREEITEM rootItem = conditions.GetRootItem();
  ASSERT_TRUE(rootItem);
  EXPECT_FALSE(conditions.GetNextSiblingItem(rootItem));
  std::vector<HTREEITEM> rows;
  for (HTREEITEM i = conditions.GetChildItem(rootItem); i; i = conditions.GetNextSiblingItem(i)) rows.push_back(i);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(rows[1], conditions.GetSelectedItem());
  CComPtr<IFunction> selectedCondition;
  ft->get_SelectedFunction(&selectedCondition);
  CComPtr<IOperand> last = LastConditionOperand(1);
  ASSERT_TRUE(selectedCondition && last);
  CComPtr<IFunction> lastCondition;
  last->get_Function(&lastCondition);
  EXPECT_TRUE(selectedCondition.IsEqualObject(lastCondition));
  // And the SQL text behind it: the two fields, the condition on the
  // first, the order of the second.
  const std::u16string sql = Sql(schema);
  for (const char16_t* part : {u"name", u"email", u"WHERE", u"'Ann'", u"ORDER BY"})
    EXPECT_NE(std::u16string::npos, sql.find(part)) << U8(part) << ": " << U8(sql);
  EXPECT_LT(sql.find(u"ORDER BY"), sql.rfind(u"email")) << U8(sql);
}

// The property pages of the core and of the composite control as the
// registry store holds them once the libraries registered themselves.
constexpr char16_t kSchemaProp[] = u"CLSID\\{FB0FF9D2-D881-41AF-A3A3-9F742001CC86}";
constexpr char16_t kSchemaProp2[] = u"CLSID\\{4F74B12B-D9E2-4750-9B32-99EF9E3D5A6C}";
constexpr char16_t kUICmbProp[] = u"CLSID\\{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}";

TEST_F(ComboTest, EachPageHasItsProgIdsDescriptionServerAndAnEmptyProgrammableKey) {
  namespace reg = lr::registry;
  struct Row {
    std::u16string key;
    const char16_t* name;   // the value's name (empty: the default value)
    const char16_t* value;  // null: the key is there and holds nothing
  };
  const std::vector<Row> rows = {
      {u"Lr.SchemaProp.1", u"", u"SchemaProp Class"},
      {u"Lr.SchemaProp.1\\CLSID", u"", u"{FB0FF9D2-D881-41AF-A3A3-9F742001CC86}"},
      {u"Lr.SchemaProp", u"", u"SchemaProp Class"},
      {u"Lr.SchemaProp\\CurVer", u"", u"Lr.SchemaProp.1"},
      {std::u16string(kSchemaProp), u"", u"SchemaProp Class"},
      {std::u16string(kSchemaProp) + u"\\Programmable", u"", nullptr},
      {std::u16string(kSchemaProp) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {u"Lr.SchemaProp2.1", u"", u"SchemaProp2 Class"},
      {u"Lr.SchemaProp2\\CurVer", u"", u"Lr.SchemaProp2.1"},
      {u"Lr.SchemaProp2\\CLSID", u"", u"{4F74B12B-D9E2-4750-9B32-99EF9E3D5A6C}"},
      {std::u16string(kSchemaProp2), u"", u"SchemaProp2 Class"},
      {std::u16string(kSchemaProp2) + u"\\Programmable", u"", nullptr},
      {std::u16string(kSchemaProp2) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {u"Lruicmb.UICmbProp.1", u"", u"Corvane SQL Lorimer LrUICmbProp Class"},
      {u"Lruicmb.UICmbProp.1\\CLSID", u"", u"{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}"},
      {u"Lruicmb.UICmbProp", u"", u"Corvane SQL Lorimer LrUICmbProp Class"},
      {u"Lruicmb.UICmbProp\\CLSID", u"", u"{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}"},
      {u"Lruicmb.UICmbProp\\CurVer", u"", u"Lruicmb.UICmbProp.1"},
      {std::u16string(kUICmbProp), u"", u"Corvane SQL Lorimer LrUICmbProp Class"},
      {std::u16string(kUICmbProp) + u"\\Programmable", u"", nullptr},
      {std::u16string(kUICmbProp) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.key));
    ASSERT_TRUE(reg::KeyExists(r.key));
    if (r.value) {
      std::u16string v;
      EXPECT_EQ(S_OK, reg::GetValue(r.key, r.name, &v));
      EXPECT_EQ(std::u16string(r.value), v);
    } else {
      std::vector<std::u16string> keys;
      std::vector<std::pair<std::u16string, std::u16string>> values;
      EXPECT_EQ(S_OK, reg::EnumKeys(r.key, &keys));
      EXPECT_EQ(S_OK, reg::EnumValues(r.key, &values));
      EXPECT_TRUE(keys.empty());
      EXPECT_TRUE(values.empty());
    }
  }
  // Each page's server is the library that holds it; a page is no control.
  const std::pair<const char16_t*, const char16_t*> servers[] = {
      {kSchemaProp, u"/liblr.so"}, {kSchemaProp2, u"/liblr.so"}, {kUICmbProp, u"/liblruicmb.so"}};
  for (const auto& [key, library] : servers) {
    SCOPED_TRACE(U8(key));
    std::u16string path;
    ASSERT_EQ(S_OK, reg::GetValue(std::u16string(key) + u"\\InprocServer32", u"", &path));
    EXPECT_TRUE(path.ends_with(library)) << U8(path);
    for (const char16_t* sub : {u"TypeLib", u"Control", u"MiscStatus", u"Insertable"})
      EXPECT_FALSE(reg::KeyExists(std::u16string(key) + u"\\" + sub)) << U8(sub);
  }
  // The composite page is made by its ProgID; unregistering takes its keys.
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(u"Lruicmb.UICmbProp", &clsid));
  CComPtr<IPropertyPage> page;
  EXPECT_EQ(S_OK, page.CoCreateInstance(clsid));
  page.Release();
  combo.Close();
  for (const char16_t* key : {u"Lruicmb.UICmbProp", u"Lruicmb.UICmbProp.1", kUICmbProp})
    EXPECT_FALSE(reg::KeyExists(key)) << U8(key);
}

}  // namespace
