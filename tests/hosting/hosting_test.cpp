// The Schema control (liblr.so, created by ProgID as a host creates it) on
// a form with a window: activated in place in design mode and drawn with
// its design picture, invisible in user mode, drawn by the form through
// its view when not active, followed by its window when the form moves
// it; the property frame and the About box, closed by the test as a user
// would close them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/core_library.h"
#include "../common/reload_check.h"
#include "../common/test_factory.h"
#include "../common/test_object.h"
#include "com/com.h"
#include "com/ole.h"
#include "com/strconv.h"
#include "lr_i.h"
#include "ole/form.h"
#include "ole/propframe.h"
#include "ui/dialogs.h"
#include "ui/drawing.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/window.h"
#include "../common/ui_windows.h"

namespace fs = std::filesystem;
namespace in = lr::ui::input;
using lr::ole::ControlPlace;
using lr::ole::Form;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
// The running style's colours, read once the application object exists.
#define kFace GetSysColor(COLOR_BTNFACE)
#define kShadow GetSysColor(COLOR_BTNSHADOW)

std::string U8(const std::u16string& s) { return lr::Utf16ToUtf8(s).value_or("?"); }

// The design picture as it is in the sources.
HBITMAP SourcePicture() {
  std::ifstream f(fs::path(LR_SOURCE_DIR) / "core" / "res" / "SCHEMA.PNG", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return bytes.empty() ? nullptr : LoadBitmapFromBytes(bytes.data(), bytes.size());
}

// Pixels of the picture that differ from the shot at (x, y).
int PictureDifferences(HBITMAP shot, HBITMAP picture, int x, int y) {
  SIZE size{};
  if (!GetBitmapSize(picture, &size)) return -1;
  int bad = 0;
  for (int py = 0; py < size.cy; ++py)
    for (int px = 0; px < size.cx; ++px)
      if (GetBitmapPixel(shot, x + px, y + py) != GetBitmapPixel(picture, px, py)) ++bad;
  return bad;
}

using lrtest::Artifact;

std::u16string ClsidText(REFCLSID clsid) {
  OLECHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

// A property page of the test's own: counts what the frame asks of it.
const CLSID kTestPage = MakeGuid(0x7E570001, 0x1234, 0x4321, 0x80, 0, 0, 0, 0, 0, 0, 0x77);
struct PageLog {
  int siteSet = 0, siteCleared = 0, objects = 0, cleared = 0, activated = 0, deactivated = 0, applied = 0;
  IUnknown* object = nullptr;
  HWND parent = nullptr;
  bool dirty = true;
};
class TestPage final : public TestObject<IPropertyPage, IPropertyPage, &IID_IPropertyPage> {
 public:
  explicit TestPage(PageLog* log) : m_log(log) {}
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
    (site ? m_log->siteSet : m_log->siteCleared)++;
    m_site = site;
    return S_OK;
  }
  // A dirty page tells the frame so once it shows (the frame then enables Apply).
  STDMETHODIMP Activate(HWND parent, LPCRECT, BOOL) override {
    m_log->activated++;
    m_log->parent = parent;
    if (m_log->dirty && m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
    return S_OK;
  }
  STDMETHODIMP Deactivate() override {
    m_log->deactivated++;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    static const char16_t kTitle[] = u"Test";
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kTitle));
    std::memcpy(info->pszTitle, kTitle, sizeof kTitle);
    info->size = SIZEL{240, 120};
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
    if (count == 0) {
      m_log->cleared++;
    } else {
      m_log->objects++;
      m_log->object = objects[0];
    }
    return S_OK;
  }
  STDMETHODIMP Show(UINT) override { return S_OK; }
  STDMETHODIMP Move(LPCRECT) override { return S_OK; }
  STDMETHODIMP IsPageDirty() override { return m_log->dirty ? S_OK : S_FALSE; }
  STDMETHODIMP Apply() override {
    m_log->applied++;
    return S_OK;
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  PageLog* m_log;
  CComPtr<IPropertyPageSite> m_site;
};

void GrabToPngOrFail(HWND h, const std::string& name) {
  EXPECT_TRUE(in::GrabToPng(h, Artifact(name).c_str())) << name;
}

// Clicks the buttons of the modal box with the caption, in order, once it
// runs; records whether the box was there.
void ClickWhenShown(const std::u16string& caption, std::vector<int> buttons, bool* seen,
                    const std::string& picture = {}) {
  in::RunSoon([=] {
    HWND box = nullptr;
    in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(caption)) != nullptr; }, 3000);
    *seen = box != nullptr;
    if (!box) return;
    if (!picture.empty()) {
      in::ProcessEventsUntil([&] { return IsWindowVisible(box) != FALSE; }, 1000);
      GrabToPngOrFail(box, picture);
    }
    for (int button : buttons) {
      HWND b = GetDlgItem(box, button);
      if (!b) continue;
      RECT rc;
      GetClientRect(b, &rc);
      in::Click(b, POINT{rc.right / 2, rc.bottom / 2});
    }
  });
}

class Hosting : public ::testing::Test, protected lrtest::CoreLibrary {
 protected:
  void SetUp() override {
    Open("hosting_");
    if (HasFatalFailure()) return;
    form = std::make_unique<Form>();
    form->SetBackColor(0x00FFFFFF);
  }
  void TearDown() override {
    form.reset();
    Close();
  }
  CComPtr<ISchema> AddSchema(const ControlPlace& place, std::u16string_view name = u"Schema1") {
    CComPtr<IUnknown> unk;
    EXPECT_EQ(form->AddControl(u"Lr.Schema", name, place, &unk), S_OK);
    return CComQIPtr<ISchema>(unk);
  }
  HWND ShowForm(int width = 200, int height = 140) {
    HWND h = form->CreateFormWindow(nullptr, RECT{40, 40, 40 + width, 40 + height});
    EXPECT_NE(h, nullptr);
    in::ProcessEventsUntil([&] { return IsWindowVisible(h) != FALSE; }, 2000);
    return h;
  }
  // The form's window as drawn now.
  HBITMAP Shot() {
    in::ProcessEventsUntil([] { return false; }, 50);
    return in::GrabWindow(form->Window());
  }

  std::unique_ptr<Form> form;
};

}  // namespace

// ---------------------------------------------------------------------------
// The design-time drawing
// ---------------------------------------------------------------------------

// In design mode the form activates the Schema control in a child window,
// which shows the bounds as a flat button frame and the picture centred;
// deactivated, the form draws the very same through the control's view.
TEST_F(Hosting, DesignModeShowsTheBoundsAFlatButtonFrameAndThePictureCentred) {
  form->SetUserMode(false);
  CComPtr<ISchema> schema = AddSchema(ControlPlace{20, 30, 100, 60});
  ASSERT_TRUE(schema);
  HWND h = ShowForm();
  ASSERT_TRUE(form->IsInPlaceActive(u"Schema1"));
  HWND child = nullptr;
  ASSERT_EQ(CComQIPtr<IOleWindow>(schema)->GetWindow(&child), S_OK);
  EXPECT_EQ(GetParent(child), h);
  RECT wr, fr;
  GetWindowRect(child, &wr);
  GetWindowRect(h, &fr);
  EXPECT_EQ(wr.left - fr.left, 20);
  EXPECT_EQ(wr.top - fr.top, 30);
  EXPECT_EQ(RectWidth(wr), 100);
  EXPECT_EQ(RectHeight(wr), 60);

  HBITMAP picture = SourcePicture();
  ASSERT_NE(picture, nullptr);
  SIZE ps{};
  ASSERT_TRUE(GetBitmapSize(picture, &ps));
  ASSERT_EQ(ps.cx, 32);
  GrabToPngOrFail(h, "schema-design-active.png");
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "in its own window" : "drawn by the form");
    if (!active) {
      ASSERT_EQ(form->Deactivate(u"Schema1"), S_OK);
      EXPECT_FALSE(form->IsInPlaceActive(u"Schema1"));
      EXPECT_FALSE(IsWindow(child));
      GrabToPngOrFail(h, "schema-design-view.png");
    }
    HBITMAP shot = Shot();
    ASSERT_NE(shot, nullptr);
    // The bounds: a one-pixel shadow edge on the form's white, the button
    // face inside.
    EXPECT_EQ(GetBitmapPixel(shot, 19, 29), kWhite);
    EXPECT_EQ(GetBitmapPixel(shot, 20, 30), kShadow);
    EXPECT_EQ(GetBitmapPixel(shot, 119, 89), kShadow);
    EXPECT_EQ(GetBitmapPixel(shot, 70, 30), kShadow);
    EXPECT_EQ(GetBitmapPixel(shot, 20, 60), kShadow);
    EXPECT_EQ(GetBitmapPixel(shot, 120, 90), kWhite);
    EXPECT_EQ(GetBitmapPixel(shot, 22, 32), kFace);
    EXPECT_EQ(GetBitmapPixel(shot, 117, 87), kFace);
    // The picture at its own size, centred: (100 - 32) / 2 and (60 - 32) / 2.
    EXPECT_EQ(PictureDifferences(shot, picture, 20 + 34, 30 + 14), 0);
    EXPECT_EQ(GetBitmapPixel(shot, 20 + 33, 30 + 14), kFace);
    EXPECT_EQ(GetBitmapPixel(shot, 20 + 34 + 32, 30 + 14), kFace);
    DeleteObject(shot);
  }
  DeleteObject(picture);
}

// An odd free size rounds the centring down, as integer division does.
TEST_F(Hosting, ThePictureIsCentredWithIntegerDivisionInAnyBounds) {
  CComPtr<ISchema> schema = AddSchema(ControlPlace{0, 0, 10, 10});
  CComQIPtr<IViewObject2> view(schema);
  ASSERT_TRUE(view);
  HBITMAP picture = SourcePicture();
  struct Case {
    RECTL bounds;
  } cases[] = {{{0, 0, 80, 60}}, {{5, 7, 46, 52}}, {{3, 2, 40, 39}}};
  for (const Case& c : cases) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(dc, 100, 80);
    SelectObject(dc, target);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &c.bounds, nullptr, nullptr, 0), S_OK);
    DeleteDC(dc);
    LONG left = c.bounds.left + (c.bounds.right - c.bounds.left - 32) / 2;
    LONG top = c.bounds.top + (c.bounds.bottom - c.bounds.top - 32) / 2;
    EXPECT_EQ(PictureDifferences(target, picture, left, top), 0) << c.bounds.left << "," << c.bounds.top;
    EXPECT_EQ(GetBitmapPixel(target, c.bounds.left, c.bounds.top), kShadow);
    DeleteObject(target);
  }
  DeleteObject(picture);
}

// ---------------------------------------------------------------------------
// Views and extents
// ---------------------------------------------------------------------------
TEST_F(Hosting, TheViewGivesTheExtentAndRefusesOtherAspectsAndNoContext) {
  CComPtr<ISchema> schema = AddSchema(ControlPlace{0, 0, 40, 40});
  CComQIPtr<IViewObject2> view(schema);
  CComQIPtr<IViewObject> view1(schema);
  ASSERT_TRUE(view && view1);
  SIZEL size{};
  ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
  EXPECT_EQ(size.cx, 1000);
  EXPECT_EQ(size.cy, 1000);
  SIZEL wanted{5000, 3000};
  ASSERT_EQ(CComQIPtr<IOleObject>(schema)->SetExtent(DVASPECT_CONTENT, &wanted), S_OK);
  ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
  EXPECT_EQ(size.cx, 700);
  EXPECT_EQ(size.cy, 700);
  EXPECT_EQ(view->GetExtent(DVASPECT_ICON, -1, nullptr, &size), DV_E_DVASPECT);
  EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, nullptr), E_POINTER);

  HDC dc = CreateCompatibleDC(nullptr);
  RECTL bounds{0, 0, 40, 40};
  EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
            DV_E_DVASPECT);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0),
            E_INVALIDARG);
  // Not active and no bounds: nothing says where to draw.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, nullptr, nullptr, nullptr, 0),
            E_INVALIDARG);
  DeleteDC(dc);
}

// ---------------------------------------------------------------------------
// User mode, activation, the place
// ---------------------------------------------------------------------------

// In user mode the form neither activates nor draws a control that is
// invisible at run time; switching the mode brings it and takes it away.
TEST_F(Hosting, UserModeShowsNothingOfTheSchemaControlAndDesignModeBringsItBack) {
  CComPtr<ISchema> schema = AddSchema(ControlPlace{20, 30, 100, 60});
  HWND h = ShowForm();
  EXPECT_FALSE(form->IsInPlaceActive(u"Schema1"));
  HWND none = nullptr;
  EXPECT_EQ(CComQIPtr<IOleWindow>(schema)->GetWindow(&none), E_FAIL);
  auto blank = [&] {
    HBITMAP shot = Shot();
    int marked = 0;
    for (int y = 0; y < 140; y += 3)
      for (int x = 0; x < 200; x += 3)
        if (GetBitmapPixel(shot, x, y) != kWhite) ++marked;
    DeleteObject(shot);
    return marked == 0;
  };
  EXPECT_TRUE(blank());
  GrabToPngOrFail(h, "schema-user-mode.png");
  // The site refuses to activate it, whatever verb is asked.
  EXPECT_EQ(form->DoVerb(u"Schema1", OLEIVERB_INPLACEACTIVATE), E_FAIL);
  EXPECT_FALSE(form->IsInPlaceActive(u"Schema1"));

  form->SetUserMode(false);
  EXPECT_TRUE(form->IsInPlaceActive(u"Schema1"));
  EXPECT_FALSE(blank());
  form->SetUserMode(true);
  EXPECT_FALSE(form->IsInPlaceActive(u"Schema1"));
  EXPECT_TRUE(blank());
}

// The window of an active control follows the place the extender gives;
// hide hides it, show brings it back; removing or closing the control
// takes its window away, and so does the form's window going.
TEST_F(Hosting, TheActiveControlsWindowFollowsTheFormAndGoesWithTheControl) {
  form->SetUserMode(false);
  CComPtr<ISchema> schema = AddSchema(ControlPlace{10, 10, 50, 40});
  HWND h = ShowForm();
  CComQIPtr<IOleWindow> window(schema);
  HWND child = nullptr;
  ASSERT_EQ(window->GetWindow(&child), S_OK);

  CComPtr<IDispatch> extender;
  ASSERT_EQ(form->GetExtender(u"Schema1", &extender), S_OK);
  auto put = [&](const char16_t* name, CComVariant value) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    ASSERT_EQ(extender->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    ASSERT_EQ(extender->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  };
  put(u"Left", CComVariant(70));
  put(u"Width", CComVariant(90));
  RECT wr, fr;
  GetWindowRect(child, &wr);
  GetWindowRect(h, &fr);
  EXPECT_EQ(wr.left - fr.left, 70);
  EXPECT_EQ(RectWidth(wr), 90);

  // Hidden through the extender, the control leaves its window and the
  // form draws nothing of it; shown again, it is active again.
  put(u"Visible", CComVariant(false));
  EXPECT_FALSE(form->IsInPlaceActive(u"Schema1"));
  EXPECT_FALSE(IsWindow(child));
  HBITMAP shot = Shot();
  EXPECT_EQ(GetBitmapPixel(shot, 70, 10), kWhite);
  DeleteObject(shot);
  put(u"Visible", CComVariant(true));
  ASSERT_TRUE(form->IsInPlaceActive(u"Schema1"));
  ASSERT_EQ(window->GetWindow(&child), S_OK);

  ASSERT_EQ(form->DoVerb(u"Schema1", OLEIVERB_HIDE), S_OK);
  EXPECT_FALSE(IsWindowVisible(child));
  ASSERT_EQ(form->DoVerb(u"Schema1", OLEIVERB_SHOW), S_OK);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(form->DoVerb(u"Schema1", 7), OLEOBJ_S_INVALIDVERB);

  // UI activation and back.
  ASSERT_EQ(form->DoVerb(u"Schema1", OLEIVERB_UIACTIVATE), S_OK);
  ASSERT_EQ(CComQIPtr<IOleInPlaceObject>(schema)->UIDeactivate(), S_OK);
  EXPECT_TRUE(form->IsInPlaceActive(u"Schema1"));

  ASSERT_EQ(form->RemoveControl(u"Schema1"), S_OK);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(window->GetWindow(&child), E_FAIL);

  // A second control, active until the form's window goes.
  CComPtr<ISchema> other = AddSchema(ControlPlace{0, 0, 40, 40}, u"Schema2");
  ASSERT_TRUE(form->IsInPlaceActive(u"Schema2"));
  ASSERT_EQ(CComQIPtr<IOleWindow>(other)->GetWindow(&child), S_OK);
  form->DestroyFormWindow();
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(form->IsInPlaceActive(u"Schema2"));
}

// A host window in the form's window holds one control over its whole
// client area and resizes it with itself; a class that cannot be made
// leaves no window.
TEST_F(Hosting, AHostWindowHoldsOneControlThatFollowsItsSize) {
  HWND parent = ShowForm(300, 200);
  Form host;
  host.SetUserMode(false);
  CComPtr<IUnknown> unk;
  HWND h = host.CreateHostWindow(parent, RECT{10, 10, 110, 70}, u"Lr.Schema", u"Child", &unk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetParent(h), parent);
  ASSERT_TRUE(host.IsInPlaceActive(u"Child"));
  HWND child = nullptr;
  ASSERT_EQ(CComQIPtr<IOleWindow>(unk)->GetWindow(&child), S_OK);
  RECT rc;
  GetClientRect(child, &rc);
  EXPECT_EQ(rc.right, 100);
  EXPECT_EQ(rc.bottom, 60);
  SetWindowPos(h, nullptr, 0, 0, 180, 90, SWP_NOMOVE | SWP_NOZORDER);
  in::ProcessEventsUntil([&] {
    GetClientRect(child, &rc);
    return rc.right == 180;
  });
  EXPECT_EQ(rc.right, 180);
  EXPECT_EQ(rc.bottom, 90);
  ControlPlace place;
  ASSERT_EQ(host.GetPlace(u"Child", &place), S_OK);
  EXPECT_EQ(place.width, 180);

  Form none;
  CComPtr<IUnknown> nothing;
  EXPECT_EQ(none.CreateHostWindow(parent, RECT{0, 0, 10, 10}, u"Lr.NoSuchControl", u"X", &nothing), nullptr);
  EXPECT_EQ(none.Window(), nullptr);
  EXPECT_FALSE(nothing);
  host.DestroyFormWindow();
  EXPECT_FALSE(IsWindow(child));
}

// A form loaded from a file goes on showing its controls in its window.
TEST_F(Hosting, AFormLoadedIntoItsWindowActivatesTheNewControls) {
  form->SetUserMode(false);
  AddSchema(ControlPlace{10, 10, 50, 40});
  HWND h = ShowForm();
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(form->Save(stream), S_OK);
  CComPtr<IUnknown> before;
  ASSERT_EQ(form->GetControl(u"Schema1", &before), S_OK);
  HWND oldChild = nullptr;
  CComQIPtr<IOleWindow>(before)->GetWindow(&oldChild);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(form->Load(stream), S_OK);
  EXPECT_FALSE(IsWindow(oldChild));
  EXPECT_EQ(form->Window(), h);
  ASSERT_TRUE(form->IsInPlaceActive(u"Schema1"));
  CComPtr<IUnknown> after;
  ASSERT_EQ(form->GetControl(u"Schema1", &after), S_OK);
  HWND child = nullptr;
  ASSERT_EQ(CComQIPtr<IOleWindow>(after)->GetWindow(&child), S_OK);
  EXPECT_EQ(GetParent(child), h);
}

// The site gives the active control the form's window, its place and the
// form's frame, whose modeless switches the form counts (a control's modal
// dialog switches the frame off around it); without a window the site
// refuses.
TEST_F(Hosting, TheSiteGivesTheWindowContextAndTheFrameCountsModelessSwitches) {
  AddSchema(ControlPlace{10, 20, 50, 40});
  CComPtr<IOleClientSite> client;
  ASSERT_EQ(form->GetSite(u"Schema1", &client), S_OK);
  CComQIPtr<IOleInPlaceSite> site(client);
  ASSERT_TRUE(site);
  CComPtr<IOleInPlaceFrame> frame;
  CComPtr<IOleInPlaceUIWindow> doc;
  RECT pos{}, clip{};
  OLEINPLACEFRAMEINFO info{sizeof info, FALSE, nullptr, nullptr, 0};
  HWND none = nullptr;
  EXPECT_EQ(site->GetWindow(&none), E_FAIL);
  EXPECT_EQ(site->CanInPlaceActivate(), S_FALSE);
  EXPECT_EQ(site->GetWindowContext(&frame, &doc, &pos, &clip, &info), E_FAIL);

  HWND h = ShowForm(200, 140);
  HWND w = nullptr;
  ASSERT_EQ(site->GetWindow(&w), S_OK);
  EXPECT_EQ(w, h);
  ASSERT_EQ(site->GetWindowContext(&frame, &doc, &pos, &clip, &info), S_OK);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(doc);
  EXPECT_EQ(pos.left, 10);
  EXPECT_EQ(pos.bottom, 60);
  EXPECT_EQ(clip.right, 200);
  EXPECT_EQ(info.hwndFrame, h);
  ASSERT_EQ(frame->GetWindow(&w), S_OK);
  EXPECT_EQ(w, h);
  EXPECT_EQ(form->ModelessDisabled(), 0);
  frame->EnableModeless(FALSE);
  frame->EnableModeless(FALSE);
  frame->EnableModeless(TRUE);
  EXPECT_EQ(form->ModelessDisabled(), 1);
  frame->EnableModeless(TRUE);
  frame->EnableModeless(TRUE);  // never below none
  EXPECT_EQ(form->ModelessDisabled(), 0);
}

// ---------------------------------------------------------------------------
// The property frame
// ---------------------------------------------------------------------------

// The Schema control's two pages are not there yet: the primary verb in
// design mode asks for the frame, which says which pages are missing and,
// with none left, shows nothing.
TEST_F(Hosting, TheSchemaControlsVerbsShowItsTwoPagesInTheFrame) {
  form->SetUserMode(false);
  AddSchema(ControlPlace{10, 10, 50, 40});
  ShowForm();
  struct Case {
    const char* what;
    std::function<HRESULT()> open;
  } cases[] = {{"primary verb", [&] { return form->DoVerb(u"Schema1", OLEIVERB_PRIMARY); }},
               {"properties verb", [&] { return form->DoVerb(u"Schema1", OLEIVERB_PROPERTIES); }},
               {"frame", [&] { return form->ShowPropertyFrame(u"Schema1"); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool seen = false;
    SetErrorInfo(0, nullptr);
    ClickWhenShown(u"Schema1 Properties", {IDCANCEL}, &seen);
    EXPECT_EQ(c.open(), S_OK) << U8(lrtest::ErrorText());
    EXPECT_TRUE(seen);
    EXPECT_EQ(lr::ui::FindModalWindow(u"Schema1 Properties"), nullptr);
  }
}

// The operations page's buttons switch the container frame's modeless
// windows off while they run and on again after, and each tells its
// outcome in a message box.
TEST_F(Hosting, TheOperationsPageSwitchesTheFramesModelessWindowsOffWhileAButtonRuns) {
  form->SetUserMode(false);
  AddSchema(ControlPlace{10, 10, 50, 40});
  ShowForm();
  int duringMessage = -1, afterMessage = -1;
  bool seen = false, messageSeen = false;
  in::RunSoon([&] {
    HWND frame = nullptr;
    seen = in::ProcessEventsUntil([&] { return (frame = lr::ui::FindModalWindow(u"Schema1 Properties")) != nullptr; },
                                  5000);
    if (!seen) return;
    HWND page = lrtest::PageDialog(frame, 0);
    HWND reset = page ? GetDlgItem(page, 216) : nullptr;
    if (reset) {
      in::RunSoon([&] {
        HWND box = nullptr;
        messageSeen = in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(u"")) != nullptr; }, 5000);
        duringMessage = form->ModelessDisabled();
        if (box) {
          GrabToPngOrFail(box, "schema-page-reset-message.png");
          HWND ok = GetDlgItem(box, IDOK);
          RECT rc;
          GetClientRect(ok, &rc);
          in::Click(ok, POINT{rc.right / 2, rc.bottom / 2});
        }
      });
      RECT rc;
      GetClientRect(reset, &rc);
      in::Click(reset, POINT{rc.right / 2, rc.bottom / 2});
      afterMessage = form->ModelessDisabled();
    }
    HWND cancel = GetDlgItem(frame, IDCANCEL);
    RECT rc;
    GetClientRect(cancel, &rc);
    in::Click(cancel, POINT{rc.right / 2, rc.bottom / 2});
  });
  ASSERT_EQ(form->ShowPropertyFrame(u"Schema1"), S_OK);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(messageSeen);
  EXPECT_EQ(duringMessage, 1);
  EXPECT_EQ(afterMessage, 0);
}

// A page that is there is shown in the frame for the control; OK applies
// a dirty page and the frame lets go of the page; Cancel applies nothing;
// closing the frame is a Cancel.
TEST_F(Hosting, TheFrameShowsThePagesAndAppliesOnOkOnly) {
  PageLog log;
  ASSERT_EQ(TestClassFactory::Register(kTestPage, [&]() -> IUnknown* { return new TestPage(&log); }), S_OK);
  CComPtr<ISchema> schema = AddSchema(ControlPlace{10, 10, 50, 40});
  HWND h = ShowForm();
  CComPtr<IUnknown> unk;
  form->GetControl(u"Schema1", &unk);
  IUnknown* objects[] = {unk.p};
  struct Case {
    const char* what;
    std::vector<int> buttons;  // none: close the window
    int applied;
  } cases[] = {{"OK", {IDOK}, 1},
               {"Cancel", {IDCANCEL}, 0},
               {"Apply", {ID_PROPFRAME_APPLY, IDCANCEL}, 1},
               {"Apply and OK", {ID_PROPFRAME_APPLY, IDOK}, 2},
               {"closed", {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log = PageLog{};
    bool seen = false;
    if (!c.buttons.empty()) {
      ClickWhenShown(u"Schema1 Properties", c.buttons, &seen, std::string("propframe-") + c.what + ".png");
    } else {
      in::RunSoon([&] {
        HWND box = nullptr;
        in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(u"Schema1 Properties")) != nullptr; });
        seen = box != nullptr;
        if (box) PostMessage(box, WM_CLOSE);
      });
    }
    ASSERT_EQ(OleCreatePropertyFrame(h, 0, 0, u"Schema1", 1, objects, 1, &kTestPage, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(log.object, unk.p);
    EXPECT_EQ(log.activated, 1);
    EXPECT_EQ(log.applied, c.applied);
    EXPECT_EQ(log.deactivated, 1);
    EXPECT_EQ(log.siteSet, 1);
    EXPECT_EQ(log.siteCleared, 1);
    EXPECT_EQ(log.cleared, 1);
    EXPECT_NE(log.parent, nullptr);
  }
  // One page there and one not: the frame shows the one that is there, and
  // the error information names the one left out and why.
  log = PageLog{};
  const CLSID kNotThere = MakeGuid(0x7E570002, 0x1234, 0x4321, 0x80, 0, 0, 0, 0, 0, 0, 0x78);
  const CLSID both[] = {kTestPage, kNotThere};
  bool seen = false;
  ClickWhenShown(u"Schema1 Properties", {IDOK}, &seen);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(OleCreatePropertyFrame(h, 0, 0, u"Schema1", 1, objects, 2, both, 0, 0, nullptr), S_OK);
  EXPECT_TRUE(seen);
  EXPECT_EQ(log.activated, 1);
  EXPECT_EQ(log.applied, 1);
  std::string text = U8(lrtest::ErrorText());
  EXPECT_NE(U8(ClsidText(kNotThere)), "");
  EXPECT_NE(text.find(U8(ClsidText(kNotThere))), std::string::npos) << text;
  EXPECT_NE(text.find("not registered"), std::string::npos) << text;
  EXPECT_EQ(OleCreatePropertyFrame(h, 0, 0, u"Schema1", 0, objects, 1, &kTestPage, 0, 0, nullptr), E_INVALIDARG);
  lr::RevokeBuiltinClass(kTestPage);
}

// ---------------------------------------------------------------------------
// About
// ---------------------------------------------------------------------------
TEST_F(Hosting, AboutShowsTheProductsNameAndVersionUntilTheUserClosesIt) {
  CComPtr<ISchema> schema = AddSchema(ControlPlace{10, 10, 50, 40});
  ShowForm();
  bool seen = false;
  ClickWhenShown(u"About Corvane SQL Lorimer", {IDOK}, &seen, "about.png");
  EXPECT_EQ(schema->About(), S_OK);
  EXPECT_TRUE(seen);
  EXPECT_EQ(lr::ui::FindModalWindow(u"About Corvane SQL Lorimer"), nullptr);
  // Through the dispatch interface (DISPID -552), closed with Escape.
  seen = false;
  in::RunSoon([&] {
    HWND box = nullptr;
    in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(u"About Corvane SQL Lorimer")) != nullptr; });
    seen = box != nullptr;
    if (box) in::KeyClick(GetDlgItem(box, IDOK), VK_ESCAPE);
  });
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(CComQIPtr<IDispatch>(schema)->Invoke(-552, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_TRUE(seen);
}

#include "../common/ui_main.h"
