// The keys of the three controls on a form, as a host's loop offers them
// (the form's TranslateAccelerator before the window sees the key): Tab and
// Shift+Tab move the focus from control to control, the arrow keys stay
// with the control's view and never reach its site, every other key reaches
// the site with the modifier keys held.
#include <utility>
#include <vector>

#include "ControlsFixture.h"
#include "test_object.h"

namespace ctltest {
namespace {

using lr::ole::ControlPlace;

// A client site that notes every key offered to it and hands everything
// on to the form's own site (the in-place site and the ambients are the
// form's).
class NotingSite final : public TestObject<IOleClientSite, IOleClientSite, &IID_IOleClientSite>,
                         public IOleControlSite {
 public:
  explicit NotingSite(IOleClientSite* inner) : m_inner(inner), m_control(inner) {}
  std::vector<std::pair<WPARAM, DWORD>> keys;  // key-downs: virtual key, KEYMOD_ bits

  STDMETHODIMP_(ULONG) AddRef() override { return TestObject::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return TestObject::Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_IOleControlSite) {
      *ppv = static_cast<IOleControlSite*>(this);
      AddRef();
      return S_OK;
    }
    HRESULT hr = TestObject::QueryInterface(riid, ppv);
    return hr == S_OK ? hr : m_inner->QueryInterface(riid, ppv);
  }
  // IOleClientSite
  STDMETHOD(SaveObject)() override { return m_inner->SaveObject(); }
  STDMETHOD(GetMoniker)(DWORD a, DWORD w, IMoniker** m) override { return m_inner->GetMoniker(a, w, m); }
  STDMETHOD(GetContainer)(IOleContainer** c) override { return m_inner->GetContainer(c); }
  STDMETHOD(ShowObject)() override { return m_inner->ShowObject(); }
  STDMETHOD(OnShowWindow)(BOOL show) override { return m_inner->OnShowWindow(show); }
  STDMETHOD(RequestNewObjectLayout)() override { return m_inner->RequestNewObjectLayout(); }
  // IOleControlSite
  STDMETHOD(OnControlInfoChanged)() override { return m_control->OnControlInfoChanged(); }
  STDMETHOD(LockInPlaceActive)(BOOL lock) override { return m_control->LockInPlaceActive(lock); }
  STDMETHOD(GetExtendedControl)(IDispatch** d) override { return m_control->GetExtendedControl(d); }
  STDMETHOD(TransformCoords)(POINTL* a, POINTF* b, DWORD f) override { return m_control->TransformCoords(a, b, f); }
  STDMETHOD(TranslateAccelerator)(MSG* msg, DWORD modifiers) override {
    if (msg && msg->message == WM_KEYDOWN) keys.emplace_back(msg->wParam, modifiers);
    return m_control->TranslateAccelerator(msg, modifiers);
  }
  STDMETHOD(OnFocus)(BOOL got) override { return m_control->OnFocus(got); }
  STDMETHOD(ShowPropertyFrame)() override { return m_control->ShowPropertyFrame(); }

 private:
  CComPtr<IOleClientSite> m_inner;
  CComQIPtr<IOleControlSite> m_control;
};

HWND WindowOf(IUnknown* control) {
  CComQIPtr<IOleWindow> w(control);
  HWND h = nullptr;
  if (w) w->GetWindow(&h);
  return h;
}

TEST_F(ControlsTest, TabMovesThroughTheFormAndTheControlsKeepTheirArrowKeys) {
  MakeForm();
  struct Placed {
    const char16_t* progId;
    const char16_t* name;
    ControlPlace place;
    CComPtr<IUnknown> control;
    CComPtr<NotingSite> site;
  } placed[] = {{u"Lr.DBTree", u"Tree", {10, 10, 180, 200}, {}, {}},
                {u"Lr.FList", u"List", {200, 10, 180, 200}, {}, {}},
                {u"Lr.FTree", u"Filter", {390, 10, 180, 200}, {}, {}}};
  for (Placed& p : placed) {
    ASSERT_EQ(S_OK, form->AddControl(p.progId, p.name, p.place, &p.control));
    // The control's site notes its keys from now on.
    CComPtr<IOleClientSite> inner;
    ASSERT_EQ(S_OK, form->GetSite(p.name, &inner));
    p.site.Attach(new NotingSite(inner));
    CComQIPtr<IOleObject> object(p.control);
    ASSERT_EQ(S_OK, object->SetClientSite(p.site));
  }
  ShowForm(600, 240);
  // What a host's loop does with a key before the window it is meant for.
  lr::ui::ScopedMessageTranslator keys([this](MSG& msg) { return form->TranslateAccelerator(&msg) == S_OK; });
  auto focused = [&]() -> int {
    HWND f = GetFocus();
    for (int i = 0; i < 3; ++i)
      if (f && IsChild(WindowOf(placed[i].control), f)) return i;
    return -1;
  };
  SetFocus(WindowOf(placed[0].control));
  ASSERT_EQ(0, focused()) << "the focus given to the control goes on to its view";
  // Tab goes on in the form's order and comes round at its end; Shift+Tab
  // goes back. Every stop has the focus in the control's view.
  struct Step {
    UINT modifiers;
    int then;
  } steps[] = {{in::kNone, 1}, {in::kNone, 2}, {in::kNone, 0}, {in::kShift, 2}, {in::kShift, 1}, {in::kShift, 0}};
  for (const Step& s : steps) {
    in::KeyClick(GetFocus(), VK_TAB, s.modifiers);
    EXPECT_EQ(s.then, focused());
    EXPECT_EQ(GetWindow(WindowOf(placed[s.then].control), GW_CHILD), GetFocus()) << "the view has the focus";
  }
  for (Placed& p : placed) {
    const int index = static_cast<int>(&p - placed);
    SetFocus(WindowOf(p.control));
    ASSERT_EQ(index, focused());
    p.site->keys.clear();
    for (UINT vk : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) in::KeyClick(GetFocus(), vk);
    EXPECT_TRUE(p.site->keys.empty()) << "an arrow key reached the site of " << U8(p.name);
    EXPECT_EQ(index, focused()) << "the arrow keys leave the focus in " << U8(p.name);
    // Any other key reaches the site with the modifiers held, and goes on
    // to the view when the site has no use for it.
    in::KeyClick(GetFocus(), VK_F4, in::kShift | in::kControl);
    in::KeyClick(GetFocus(), VK_TAB, in::kShift);
    const std::vector<std::pair<WPARAM, DWORD>> expected = {{WPARAM{VK_F4}, DWORD{KEYMOD_SHIFT | KEYMOD_CONTROL}},
                                                            {WPARAM{VK_TAB}, DWORD{KEYMOD_SHIFT}}};
    EXPECT_EQ(expected, p.site->keys) << U8(p.name);
    EXPECT_EQ((index + 2) % 3, focused()) << "Shift+Tab from " << U8(p.name);
  }
  for (Placed& p : placed) {
    CComQIPtr<IOleObject> object(p.control);
    object->SetClientSite(nullptr);
  }
}

}  // namespace
}  // namespace ctltest
