// The standard interfaces of the controls as a container meets them: every
// interface of each class's map, data-change notification through
// IDataObject after each property put (and none after a refused one), the
// extended view of a shown control, the Schema control's windowless
// in-place object, and activation in one call through IQuickActivate.
#include "../common/data_sink.h"
#include "../common/control_checks.h"
#include "ControlsFixture.h"
#include "com/errorinfo.h"

namespace ctltest {
namespace {

using lr::ole::ControlPlace;
using lrtest::DataSink;
using lrtest::ExpectExtendedView;
using lrtest::ExpectMap;
using lrtest::Iface;
using lrtest::Log;
using lrtest::NotifyLog;

// The interface map of DBTree, FList and FTree after their own interface.
const std::vector<Iface> kControlMap = {
    LR_IFACE(IDispatch),          LR_IFACE(IViewObjectEx),          LR_IFACE(IViewObject2),
    LR_IFACE(IViewObject),        LR_IFACE(IOleInPlaceObject),      LR_IFACE(IOleWindow),
    LR_IFACE(IOleInPlaceActiveObject), LR_IFACE(IOleControl),       LR_IFACE(IOleObject),
    LR_IFACE(IPersistStreamInit), LR_IFACE(IPersist),               LR_IFACE(ISpecifyPropertyPages),
    LR_IFACE(IQuickActivate),     LR_IFACE(IPersistStorage),        LR_IFACE(IDataObject),
    LR_IFACE(IProvideClassInfo),  LR_IFACE(IProvideClassInfo2),     LR_IFACE(IPerPropertyBrowsing),
    LR_IFACE(IConnectionPointContainer)};

// Puts a class's own interface ahead of the shared ones. The result is a new vector, so
// kControlMap stays as it is and serves three classes in turn.
std::vector<Iface> With(Iface first, const std::vector<Iface>& rest) {
  std::vector<Iface> all{first};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// Each row is created afresh from its ProgID and checked both ways: ExpectMap gets the interfaces
// that must answer and those that must be refused. The two groups differ on purpose: DBTree, FList
// and FTree refuse the windowless in-place interface, while Schema answers it and refuses
// IDataObject and IQuickActivate.
TEST_F(ControlsTest, EveryInterfaceOfEachMapAnswers) {
  struct {
    const char16_t* progId;
    std::vector<Iface> answered, refused;
  } classes[] = {
      {u"Lr.DBTree", With(LR_IFACE(IDBTree), kControlMap), {LR_IFACE(IOleInPlaceObjectWindowless)}},
      {u"Lr.FList", With(LR_IFACE(IFList), kControlMap), {LR_IFACE(IOleInPlaceObjectWindowless)}},
      {u"Lr.FTree", With(LR_IFACE(IFTree), kControlMap), {LR_IFACE(IOleInPlaceObjectWindowless)}},
      {u"Lr.Schema",
       {LR_IFACE(ISchema), LR_IFACE(IDispatch), LR_IFACE(IOleControl), LR_IFACE(IOleObject),
        LR_IFACE(IOleInPlaceActiveObject), LR_IFACE(IOleInPlaceObjectWindowless), LR_IFACE(IOleInPlaceObject),
        LR_IFACE(IViewObjectEx), LR_IFACE(IViewObject2), LR_IFACE(IViewObject), LR_IFACE(IOleWindow),
        LR_IFACE(IConnectionPointContainer), LR_IFACE(IProvideClassInfo), LR_IFACE(IProvideClassInfo2),
        LR_IFACE(ISpecifyPropertyPages), LR_IFACE(IPersistStreamInit), LR_IFACE(IPersist),
        LR_IFACE(IPersistStorage), LR_IFACE(IPerPropertyBrowsing)},
       {LR_IFACE(ISupportErrorInfo), LR_IFACE(IDataObject), LR_IFACE(IQuickActivate)}},
  };
  for (const auto& c : classes) {
    // Names the class in any failure reported from inside the shared helper, which otherwise would
    // not tell which row it was on.
    SCOPED_TRACE(U8(c.progId));
    CComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, object.CoCreateInstance(c.progId));
    ExpectMap(object, c.answered, c.refused);
  }
}

// The put of one property by DISPID through IDispatch.
struct PropertyPut {
  DISPID id;
  CComVariant value;
  // A by-value put unless the row says otherwise; the font appears once in each form because a
  // container may use either.
  WORD flags = DISPATCH_PROPERTYPUT;
  // Rows marked so are skipped for DBTree and FList; among the common puts that is 302 alone.
  bool ftreeOnly = false;
};

// Builds the list anew on each call; the variants hold references to the font for as long as the
// vector lives. The explicit LONG and SHORT decide the variant type sent, and the cast to
// IDispatch makes the font an object variant.
std::vector<PropertyPut> CommonPuts(IFontDisp* font) {
  return {
      {-501, CComVariant(LONG{0x00102030})},
      {-513, CComVariant(LONG{0x00405060})},
      {-520, CComVariant(SHORT{0})},
      {-512, CComVariant(static_cast<IDispatch*>(font))},
      {-512, CComVariant(static_cast<IDispatch*>(font)), DISPATCH_PROPERTYPUTREF},
      {-514, CComVariant(false)},
      {300, CComVariant(LONG{0x00111111})},
      {301, CComVariant(LONG{0x00222222})},
      {302, CComVariant(LONG{0x00333333}), DISPATCH_PROPERTYPUT, true},
      {303, CComVariant(LONG{0x00444444})},
      {310, CComVariant(false)},
  };
}

// The creation result is not returned: a failure shows as a null pointer, so a caller that needs
// the font has to test it, as the put test does.
CComPtr<IFontDisp> NewFont(const char16_t* name) {
  FONTDESC fd;
  fd.lpstrName = const_cast<LPOLESTR>(name);
  CComPtr<IFontDisp> font;
  OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font));
  return font;
}

// For each kind, runs the same puts twice: first with a sink that allows edits, then with one that
// refuses them. Both sinks write to one log, so the order of the calls is checked and not just
// their number.
TEST_F(ControlsTest, EveryPutEndsWithADataChangeAndARefusedPutSendsNone) {
  MakeForm();
  ShowForm(700, 300);
  CComPtr<IFontDisp> font = NewFont(u"Serif");
  ASSERT_TRUE(font);
  const char16_t* kinds[] = {u"Lr.DBTree", u"Lr.FList", u"Lr.FTree"};
  LONG left = 0;
  for (const char16_t* progId : kinds) {
    SCOPED_TRACE(U8(progId));
    // Skipping three characters drops the "Lr." prefix, so Lr.DBTree is named DBTree on the form.
    // The same expression finds the control again for the activation check and the removal.
    auto control = Add<IUnknown>(progId, progId + 3, ControlPlace{left, 0, 200, 200});
    // Controls 200 wide at a step of 220 start at 0, 220 and 440; the last ends at 640, inside the
    // form's 700, so none overlaps or falls outside.
    left += 220;
    ASSERT_TRUE(control);
    ASSERT_TRUE(form->IsInPlaceActive(progId + 3));
    Log log;
    DataSink data(&log);
    NotifyLog notify(&log);
    ASSERT_NE(0u, lrtest::DataAdvise(control, &data));
    ASSERT_NE(0u, lrtest::PointAdvise(control, IID_IPropertyNotifySink, &notify));
    // Compares the text; comparing the two pointers would depend on whether equal literals share
    // storage.
    bool ftree = std::u16string_view(progId) == u"Lr.FTree";
    for (const auto& put : CommonPuts(font)) {
      if (put.ftreeOnly && !ftree) continue;
      // Cleared before each put, so the expected log below belongs to this put alone.
      log.clear();
      EXPECT_EQ(S_OK, lrtest::PutById(control, put.id, put.value, put.flags)) << put.id;
      std::string id = std::to_string(put.id);
      // The edit request must come first, as it can still stop the put, and the data change last.
      // A put of -501 gives "edit -501", "changed -501", "data". The second font row sends the
      // font that was set just before and still expects all three, so an unchanged value must not
      // suppress the calls.
      EXPECT_EQ((Log{"edit " + id, "changed " + id, "data"}), log) << put.id;
      // The notification carries no data; it says that something changed and nothing more.
      EXPECT_EQ(TYMED_NULL, data.lastTymed);
    }
    // The name of the Schema control is no such property: no edit request,
    // no data change.
    log.clear();
    EXPECT_EQ(S_OK, lrtest::PutById(control, 100, CComVariant(u"Schema1")));
    EXPECT_EQ((Log{"changed 100"}), log);
    // From here the sink turns down each edit request. The put then reports S_FALSE and the log
    // stops at its "edit" entry, with neither "changed" nor "data" after it. The values are those
    // already set above, so the control has to ask even when nothing would change.
    notify.refuse = true;
    for (const auto& put : CommonPuts(font)) {
      if (put.ftreeOnly && !ftree) continue;
      log.clear();
      EXPECT_EQ(S_FALSE, lrtest::PutById(control, put.id, put.value, put.flags)) << put.id;
      EXPECT_EQ((Log{"edit " + std::to_string(put.id)}), log) << put.id;
    }
    // The control goes before its sinks, and lets them go.
    control.Release();
    // Both the local reference and the form's must be gone before the counts are read. The sinks
    // live on the stack and were declared after the control pointer, so they would be destroyed
    // first at the end of the loop body.
    EXPECT_EQ(S_OK, form->RemoveControl(progId + 3));
    // Nothing was unadvised, so a zero here means the control gave up its connections on its own
    // when it was destroyed.
    EXPECT_EQ(0, data.refs);
    EXPECT_EQ(0, notify.refs);
  }
}

// Follows four connections that differ in how long they last: a plain one, one for a single
// notification, one told at once on connecting, and one that disconnects itself during a
// notification.
TEST_F(ControlsTest, DataAdviseConnectionsComeAndGo) {
  CComPtr<IFList> list;
  ASSERT_EQ(S_OK, list.CoCreateInstance(u"Lr.FList"));
  CComQIPtr<IDataObject> data(list);
  ASSERT_TRUE(data);
  DataSink every, once, primed, quitter;
  FORMATETC any{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  // Starts non-zero so that the zero expected after the refused call proves that DAdvise wrote to
  // it.
  DWORD cookie = 7;
  EXPECT_EQ(E_INVALIDARG, data->DAdvise(&any, 0, nullptr, &cookie));
  EXPECT_EQ(0u, cookie);
  // With nowhere to return the cookie the connection could never be ended, so the call must fail
  // without keeping a reference to the sink.
  EXPECT_EQ(E_POINTER, data->DAdvise(&any, 0, &every, nullptr));
  EXPECT_EQ(0, every.refs);
  DWORD cEvery = lrtest::DataAdvise(list, &every);
  DWORD cOnce = lrtest::DataAdvise(list, &once, ADVF_ONLYONCE);
  DWORD cPrimed = lrtest::DataAdvise(list, &primed, ADVF_PRIMEFIRST);
  DWORD cQuitter = lrtest::DataAdvise(list, &quitter);
  // A sink that leaves while it is told hears nothing more.
  quitter.onChange = [&] { EXPECT_EQ(S_OK, data->DUnadvise(cQuitter)); };
  // ADVF_PRIMEFIRST notifies during DAdvise itself, so this sink is one ahead before any property
  // is put.
  EXPECT_EQ(1, primed.changes);
  EXPECT_EQ(0, every.changes);
  std::vector<DWORD> cookies{cEvery, cOnce, cPrimed, cQuitter};
  // Compares each pair once, six comparisons for four cookies; a shared cookie would make
  // DUnadvise ambiguous.
  for (size_t i = 0; i < cookies.size(); ++i)
    for (size_t k = 0; k < i; ++k) EXPECT_NE(cookies[i], cookies[k]);

  CComPtr<IEnumSTATDATA> e;
  ASSERT_EQ(S_OK, data->EnumDAdvise(&e));
  STATDATA got[5]{};
  ULONG n = 0;
  // Asks for five where four are expected: S_FALSE with a count of 4 proves that there is no
  // further entry, and so that the refused calls above left none behind.
  EXPECT_EQ(S_FALSE, e->Next(5, got, &n));
  ASSERT_EQ(4u, n);
  IAdviseSink* sinks[] = {&every, &once, &primed, &quitter};
  DWORD flags[] = {0, ADVF_ONLYONCE, ADVF_PRIMEFIRST, 0};
  for (ULONG i = 0; i < n; ++i) {
    // Entries are expected in the order in which the sinks were advised, since the three arrays
    // are compared by index.
    EXPECT_EQ(cookies[i], got[i].dwConnection);
    EXPECT_EQ(sinks[i], got[i].pAdvSink);
    EXPECT_EQ(flags[i], got[i].advf);
    // Next hands the caller a reference to each sink; without this release the counts checked
    // further down would stay too high.
    got[i].pAdvSink->Release();
  }
  e.Release();

  struct {
    HRESULT (IFList::*put)(VARIANT_BOOL);
    // Running totals after each step, not increments. The primed sink goes 1, 2, 3; the plain one
    // 0, 1, 2; the other two stop at 1. The quitter leaves in the middle of the first round, so
    // the control must cope with its connections changing while it notifies them.
    int every, once, primed, quitter;
  } steps[] = {{&IFList::put_FontUseDefault, 1, 1, 2, 1}, {&IFList::put_Enabled, 2, 1, 3, 1}};
  for (const auto& s : steps) {
    // Goes through the raw pointer because the smart pointer's arrow does not work with a pointer
    // to member.
    EXPECT_EQ(S_OK, (list.p->*s.put)(VARIANT_FALSE));
    EXPECT_EQ(s.every, every.changes);
    EXPECT_EQ(s.once, once.changes);
    EXPECT_EQ(s.primed, primed.changes);
    EXPECT_EQ(s.quitter, quitter.changes);
  }
  // The control itself ended this connection after its one notification, so the cookie is unknown
  // by now, just like one that is unadvised twice.
  EXPECT_EQ(OLE_E_NOCONNECTION, data->DUnadvise(cOnce));
  EXPECT_EQ(S_OK, data->DUnadvise(cEvery));
  EXPECT_EQ(OLE_E_NOCONNECTION, data->DUnadvise(cEvery));
  EXPECT_EQ(S_OK, list->put_BackColor(0x00FFFFFF));
  // The third put reaches the primed sink alone: the plain one stays at 2 after its DUnadvise
  // while the primed one rises from 3 to 4.
  EXPECT_EQ(2, every.changes);
  EXPECT_EQ(4, primed.changes);
  EXPECT_EQ(0, every.refs);
  EXPECT_EQ(0, once.refs);
  EXPECT_EQ(0, quitter.refs);
  // The one connection still open, left so on purpose for the check at the end.
  EXPECT_EQ(1, primed.refs);

  // No data formats.
  FORMATETC fe{0, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  // Set to a real medium type so that TYMED_NULL after the failed GetData shows that the call
  // reset it.
  medium.tymed = TYMED_HGLOBAL;
  EXPECT_EQ(DV_E_FORMATETC, data->GetData(&fe, &medium));
  EXPECT_EQ(TYMED_NULL, medium.tymed);
  EXPECT_EQ(DV_E_FORMATETC, data->QueryGetData(&fe));
  // A marker that is not null and is never followed; finding null afterwards proves that the
  // failed call cleared its output.
  IEnumFORMATETC* formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(E_NOTIMPL, data->EnumFormatEtc(1, &formats));
  EXPECT_EQ(nullptr, formats);
  EXPECT_EQ(E_NOTIMPL, data->SetData(&fe, &medium, FALSE));

  // The control lets its sinks go when it goes.
  data.Release();
  // Both pointers refer to the same control, so it is destroyed once the second is released. That
  // has to happen here because the sinks were declared later and would be destroyed before the
  // pointers.
  list.Release();
  EXPECT_EQ(0, primed.refs);
}

TEST_F(ControlsTest, TheExtendedViewAnswersForAShownControl) {
  // Design mode, so that the Schema control shows too.
  MakeForm(false);
  // The four places below lie side by side within the 700 width, the last one ending at 532, so
  // each control can be shown in full.
  ShowForm(700, 300);
  struct {
    const char16_t* progId;
    ControlPlace place;
  } shown[] = {{u"Lr.DBTree", {10, 10, 150, 120}},
               {u"Lr.FList", {170, 10, 150, 120}},
               {u"Lr.FTree", {330, 10, 150, 120}},
               {u"Lr.Schema", {500, 10, 32, 32}}};
  for (const auto& s : shown) {
    SCOPED_TRACE(U8(s.progId));
    auto view = Add<IViewObjectEx>(s.progId, s.progId + 3, s.place);
    ASSERT_TRUE(view);
    ASSERT_TRUE(form->IsInPlaceActive(s.progId + 3));
    // Turns position and size into edges: {170, 10, 150, 120} becomes left 170, top 10, right 320,
    // bottom 130.
    ExpectExtendedView(view, RECT{s.place.left, s.place.top, s.place.left + s.place.width, s.place.top + s.place.height});
  }
}

TEST_F(ControlsTest, TheSchemaControlsWindowlessInPlaceObjectIsItsInPlaceObject) {
  MakeForm(false);
  ShowForm();
  auto windowless = Add<IOleInPlaceObjectWindowless>(u"Lr.Schema", u"Schema1", ControlPlace{10, 10, 32, 32});
  ASSERT_TRUE(windowless);
  ASSERT_TRUE(form->IsInPlaceActive(u"Schema1"));
  CComQIPtr<IOleWindow> window(windowless);
  HWND a = nullptr, b = nullptr;
  EXPECT_EQ(S_OK, windowless->GetWindow(&a));
  // The windowless interface derives from the plain in-place one, so both routes must name one and
  // the same window.
  EXPECT_EQ(S_OK, window->GetWindow(&b));
  EXPECT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  // A windowed control handles its window's messages itself.
  LRESULT result = 5;
  // S_FALSE says that the message was not handled here. The result still has to be written, which
  // the starting value of 5 makes visible.
  EXPECT_EQ(S_FALSE, windowless->OnWindowMessage(WM_MOUSEMOVE, 0, 0, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(E_POINTER, windowless->OnWindowMessage(WM_MOUSEMOVE, 0, 0, nullptr));
  IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
  EXPECT_EQ(E_NOTIMPL, windowless->GetDropTarget(&target));
  EXPECT_EQ(nullptr, target);
  // Deactivating through this interface must reach the form as well, which then no longer counts
  // the control as active.
  EXPECT_EQ(S_OK, windowless->InPlaceDeactivate());
  EXPECT_FALSE(form->IsInPlaceActive(u"Schema1"));
}

// The container's side for one control: a client site answering the
// ambients (while told to) and opening no property frame of its own but
// counting the requests, and an event sink.
class QaSite final : public IOleClientSite, public IOleControlSite, public IDispatch {
 public:
  // Read at each ambient query, so it has to be set before a control is given this site.
  bool userMode = false;
  // Gates the query for IDispatch and nothing else: a control asking anew is refused, but a
  // pointer handed out earlier would still answer.
  bool answers = true;
  int frames = 0;
  // Counts without ever deleting, since the object lives on the stack. Starting at zero, it must
  // be back at zero once each control has let go.
  long refs = 0;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Three bases each bring their own IUnknown, so one of them has to stand for the object's
    // identity. No in-place site is offered, and the user mode check of the primary verb relies on
    // that.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
      *ppv = static_cast<IOleClientSite*>(this);
    else if (riid == IID_IOleControlSite)
      *ppv = static_cast<IOleControlSite*>(this);
    else if (riid == IID_IDispatch && answers)
      *ppv = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** m) override {
    *m = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** c) override {
    *c = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
  STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
  STDMETHODIMP GetExtendedControl(IDispatch** d) override {
    *d = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
  STDMETHODIMP ShowPropertyFrame() override {
    // Returning S_OK tells the control that the site took care of the frame, so the count is the
    // test's evidence of the request.
    ++frames;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    // User mode is the one ambient this site knows; any other is reported as not found.
    if (id != DISPID_AMBIENT_USERMODE) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BOOL;
    result->boolVal = userMode ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

class EventSink final : public IDispatch {
 public:
  long refs = 0;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The event interface is a dispinterface, so it adds no methods of its own and the same
    // IDispatch pointer serves for it.
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID_DIFTreeEvents) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Accepts any event without recording it: the tests look at the connection, not at what is
  // fired.
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return S_OK;
  }
};

// The default source interface of the control's class (GUID_NULL: none).
GUID DefaultSource(IUnknown* control) {
  CComQIPtr<IProvideClassInfo2> info(control);
  GUID source = GUID_NULL;
  // A failed call may have touched the output, so it is reset. A control without class info skips
  // the call and keeps the initial GUID_NULL.
  if (info && FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source))) source = GUID_NULL;
  return source;
}

// Activates one control with a single QuickActivate and a second of the same class step by step,
// then puts both through the same checks. Three classes in two modes make six runs, each with its
// own site and sinks.
TEST_F(ControlsTest, QuickActivateLeavesTheStateTheSeparateCallsGive) {
  CComPtr<IFontDisp> font = NewFont(u"Serif");
  CComQIPtr<IFont> ambientFont(font);
  const struct {
    const char16_t* progId;
    bool events;
  } kinds[] = {{u"Lr.DBTree", false}, {u"Lr.FList", false}, {u"Lr.FTree", true}};
  for (const auto& k : kinds) {
    for (bool userMode : {false, true}) {
      SCOPED_TRACE(U8(k.progId) + (userMode ? " in user mode" : " in design mode"));
      QaSite site;
      site.userMode = userMode;
      Log log;
      NotifyLog notify(&log);
      EventSink events;
      CComPtr<IUnknown> quick, separate;
      ASSERT_EQ(S_OK, quick.CoCreateInstance(k.progId));
      ASSERT_EQ(S_OK, separate.CoCreateInstance(k.progId));

      // In one call...
      CComQIPtr<IQuickActivate> qa(quick);
      ASSERT_TRUE(qa);
      // Zeroed first, so that whatever is not filled in below reaches the control as null or zero;
      // the size must be set for the call to be accepted.
      QACONTAINER c{};
      c.cbSize = sizeof c;
      c.pClientSite = &site;
      c.pPropertyNotifySink = &notify;
      c.pUnkEventSink = &events;
      c.dwAmbientFlags = userMode ? QACONTAINER_USERMODE : QACONTAINER_SHOWHATCHING;
      c.colorBack = 0x00E0E0E0;
      c.colorFore = 0x00101010;
      c.pFont = ambientFont;
      QACONTROL q{};
      q.cbSize = sizeof q;
      ASSERT_EQ(S_OK, qa->QuickActivate(&c, &q));
      EXPECT_NE(0u, q.dwPropNotifyCookie);
      // The event sink is offered to each class, but a cookie comes back just for FTree, the class
      // with an event source.
      EXPECT_EQ(k.events, q.dwEventCookie != 0);
      DWORD misc = 0, status = 0;
      CComQIPtr<IOleObject>(quick)->GetMiscStatus(DVASPECT_CONTENT, &misc);
      CComQIPtr<IViewObjectEx>(quick)->GetViewStatus(&status);
      // The status words returned in one call must equal those the control gives when asked for
      // them one at a time.
      EXPECT_EQ(misc, q.dwMiscStatus);
      EXPECT_EQ(status, q.dwViewStatus);

      // ... and call by call, as a container without it does.
      ASSERT_EQ(S_OK, CComQIPtr<IOleObject>(separate)->SetClientSite(&site));
      EXPECT_NE(0u, lrtest::PointAdvise(separate, IID_IPropertyNotifySink, &notify));
      GUID source = DefaultSource(separate);
      EXPECT_EQ(k.events, source != GUID_NULL);
      if (source != GUID_NULL) {
        EXPECT_NE(0u, lrtest::PointAdvise(separate, source, &events));
      }

      // The same state: site, sinks, the user mode they keep once the
      // site stops answering its ambients.
      site.answers = false;
      for (IUnknown* control : {quick.p, separate.p}) {
        CComQIPtr<IOleObject> object(control);
        CComPtr<IOleClientSite> got;
        EXPECT_EQ(S_OK, object->GetClientSite(&got));
        EXPECT_EQ(static_cast<IOleClientSite*>(&site), got.p);
        // Comparing whole lists also catches a sink that was connected twice.
        EXPECT_EQ((std::vector<IUnknown*>{static_cast<IUnknown*>(&notify)}),
                  lrtest::PointSinks(control, IID_IPropertyNotifySink));
        if (k.events) {
          EXPECT_EQ((std::vector<IUnknown*>{static_cast<IUnknown*>(&events)}),
                    lrtest::PointSinks(control, DIID_DIFTreeEvents));
        }
        log.clear();
        EXPECT_EQ(S_OK, lrtest::PutById(control, -501, CComVariant(LONG{0x00FF0000})));
        // No data sink is connected here, so the entries end with "changed".
        EXPECT_EQ((Log{"edit -501", "changed -501"}), log);
        // In design mode the primary verb asks the site for the property
        // frame; in user mode it activates in place, which this site
        // cannot give.
        int frames = site.frames;
        // Reading the count just before the verb matters because both controls share the site: in
        // design mode the first takes it from 0 to 1, the second from 1 to 2.
        HRESULT hr = object->DoVerb(OLEIVERB_PRIMARY, nullptr, &site, 0, nullptr, nullptr);
        EXPECT_EQ(userMode ? E_FAIL : S_OK, hr);
        EXPECT_EQ(frames + (userMode ? 0 : 1), site.frames);
      }

      // The extent in one call too.
      SIZEL size{3000, 2000}, got{};
      EXPECT_EQ(S_OK, qa->SetContentExtent(&size));
      EXPECT_EQ(S_OK, qa->GetContentExtent(&got));
      EXPECT_EQ(3000, got.cx);
      EXPECT_EQ(2000, got.cy);
      // Reads the size back through the other interface, to show that both work on one extent and
      // not on separate copies.
      SIZEL viaObject{};
      CComQIPtr<IOleObject>(quick)->GetExtent(DVASPECT_CONTENT, &viaObject);
      EXPECT_EQ(3000, viaObject.cx);
      EXPECT_EQ(2000, viaObject.cy);
      EXPECT_EQ(E_POINTER, qa->GetContentExtent(nullptr));

      // Detaches the site while both controls are still alive; their sinks are left to go with the
      // controls.
      for (IUnknown* control : {quick.p, separate.p}) CComQIPtr<IOleObject>(control)->SetClientSite(nullptr);
      // This is a second reference to the first control, which would outlive the release below and
      // keep the sinks referenced.
      qa.Release();
      quick.Release();
      separate.Release();
      EXPECT_EQ(0, site.refs);
      EXPECT_EQ(0, notify.refs);
      EXPECT_EQ(0, events.refs);
    }
  }
}

// Tries bad calls on one object and then a good one, so it also shows that a refusal leaves the
// control able to activate.
TEST_F(ControlsTest, QuickActivateRefusesWhatIsNoContainer) {
  CComPtr<IQuickActivate> qa;
  ASSERT_EQ(S_OK, qa.CoCreateInstance(u"Lr.FTree"));
  QaSite site;
  QACONTAINER c{};
  c.cbSize = sizeof c;
  c.pClientSite = &site;
  QACONTROL q{};
  q.cbSize = sizeof q;
  EXPECT_EQ(E_POINTER, qa->QuickActivate(nullptr, &q));
  EXPECT_EQ(E_POINTER, qa->QuickActivate(&c, nullptr));
  // Too small for the structure, so the control must reject it by size before relying on its
  // fields.
  c.cbSize = 8;
  EXPECT_EQ(E_INVALIDARG, qa->QuickActivate(&c, &q));
  c.cbSize = sizeof c;
  c.pClientSite = nullptr;
  EXPECT_EQ(E_INVALIDARG, qa->QuickActivate(&c, &q));
  CComPtr<IOleClientSite> none;
  CComQIPtr<IOleObject>(qa)->GetClientSite(&none);
  // None of the refused calls may leave a site behind, not even those that came with a valid one.
  EXPECT_FALSE(none);
  // Without sinks nothing is advised.
  c.pClientSite = &site;
  EXPECT_EQ(S_OK, qa->QuickActivate(&c, &q));
  EXPECT_EQ(0u, q.dwPropNotifyCookie);
  EXPECT_EQ(0u, q.dwEventCookie);
  EXPECT_TRUE(lrtest::PointSinks(qa, IID_IPropertyNotifySink).empty());
  // The site was declared after the control pointer and is destroyed first, so the control has to
  // drop it before the test ends.
  CComQIPtr<IOleObject>(qa)->SetClientSite(nullptr);
}

}  // namespace
}  // namespace ctltest
