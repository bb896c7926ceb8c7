// The property frame over the user-interface layer's modal frame.
#include "ole/propframe.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"

namespace {

constexpr int kMargin = 8;
constexpr int kTabHeight = 23;

// One site is shared by all pages of a frame. Its count starts at 1 for the creator, and the
// private destructor leaves Release to delete it.
class PageSite final : public IPropertyPageSite {
 public:
  explicit PageSite(LCID lcid) : m_lcid(lcid) {}
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyPageSite) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD(OnStatusChange)(DWORD) override { return S_OK; }
  STDMETHOD(GetLocaleID)(LCID* pLocaleID) override {
    if (pLocaleID == nullptr) return E_POINTER;
    *pLocaleID = m_lcid;
    return S_OK;
  }
  STDMETHOD(GetPageContainer)(IUnknown** ppUnk) override {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(TranslateAccelerator)(MSG*) override { return S_FALSE; }

 private:
  ~PageSite() = default;
  std::atomic<ULONG> m_refs{1};
  LCID m_lcid;
};

struct Page {
  CComPtr<IPropertyPage> page;
  std::u16string title;
  SIZEL size{0, 0};
  // Set once Activate has succeeded; Apply and Deactivate are called just for pages that have it.
  bool activated = false;
};

std::u16string ClsidText(REFCLSID clsid) {
  OLECHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

std::u16string HresultText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return std::u16string(buf, buf + std::strlen(buf));
}

}  // namespace

// Creates the pages, gives each its site and objects while measuring it, then runs the modal frame
// and takes the pages down. S_OK means the frame ran, whichever button closed it, or that no pages
// were asked for.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT, UINT, LPCOLESTR lpszCaption, ULONG cObjects, IUnknown** ppUnk,
                               ULONG cPages, const CLSID* pPageClsID, LCID lcid, DWORD, void*) {
  if (cObjects == 0 || ppUnk == nullptr || (cPages != 0 && pPageClsID == nullptr)) return E_INVALIDARG;
  if (cPages == 0) return S_OK;
  try {
    // Every page first: a page that is not there fails the frame before
    // anything is shown.
    std::vector<Page> pages;
    for (ULONG i = 0; i < cPages; ++i) {
      Page p;
      HRESULT hr = CoCreateInstance(pPageClsID[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                    reinterpret_cast<void**>(&p.page));
      // Success without a pointer is turned into a failure, so the code below can use p.page
      // unchecked.
      if (SUCCEEDED(hr) && !p.page) hr = E_NOINTERFACE;
      if (FAILED(hr)) {
        std::u16string why = hr == REGDB_E_CLASSNOTREG ? u"its class is not registered"
                                                       : u"its creation failed with " + HresultText(hr);
        std::u16string text = u"The property page " + ClsidText(pPageClsID[i]) + u" cannot be shown: " + why + u".";
        return lr::ReportError(u"PropertyFrame", text.c_str(), IID_IPropertyPage, hr);
      }
      pages.push_back(std::move(p));
    }
    // Checked after the pages are created, so a missing page class is reported even where no
    // window can be shown.
    if (!lr::ui::HasWindowSystem()) return E_UNEXPECTED;

    CComPtr<IPropertyPageSite> site;
    // Attach takes over the count of 1 the site is born with; plain assignment would add one and
    // the site would never be freed.
    site.Attach(new PageSite(lcid));
    SIZEL area{200, 100};
    for (size_t i = 0; i < pages.size(); ++i) {
      Page& p = pages[i];
      p.page->SetPageSite(site);
      HRESULT hr = p.page->SetObjects(cObjects, ppUnk);
      if (FAILED(hr)) {
        // Page i already holds the site, so it is included; the pages after it were never given
        // one.
        for (size_t k = 0; k <= i; ++k) pages[k].page->SetPageSite(nullptr);
        return hr;
      }
      PROPPAGEINFO info{sizeof(PROPPAGEINFO), nullptr, {0, 0}, nullptr, nullptr, 0};
      if (SUCCEEDED(p.page->GetPageInfo(&info))) {
        if (info.pszTitle) p.title = info.pszTitle;
        p.size = info.size;
        // The page allocates these strings and the caller frees them; CoTaskMemFree accepts null
        // for those left unset.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
      }
      // An untitled page is named by one digit that wraps after nine: index 0 gives "Page 1", and
      // so does index 9.
      if (p.title.empty()) p.title = u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + i % 9));
      area.cx = std::max(area.cx, p.size.cx);
      area.cy = std::max(area.cy, p.size.cy);
    }

    std::u16string caption = std::u16string(lpszCaption ? lpszCaption : u"") + u" Properties";
    lr::ui::ModalFrame frame;
    // Sized for the largest page, at least 200 by 100; that minimum asks for a frame of 216 by
    // 178.
    int width = static_cast<int>(area.cx) + 2 * kMargin;
    int height = kTabHeight + static_cast<int>(area.cy) + 4 * kMargin + 23;
    if (!frame.Create(hwndOwner, caption.c_str(), width, height)) return E_FAIL;
    frame.AddButton(u"Apply", ID_PROPFRAME_APPLY);
    frame.AddButton(u"Cancel", IDCANCEL);
    frame.AddButton(u"OK", IDOK);
    std::vector<std::unique_ptr<lr::ui::PushButton>> tabs;
    int x = kMargin;
    for (size_t i = 0; i < pages.size(); ++i) {
      auto tab = std::make_unique<lr::ui::PushButton>();
      RECT r{x, kMargin, x + 90, kMargin + kTabHeight};
      tab->Create(frame, r, pages[i].title.c_str(), ID_PROPFRAME_PAGE + static_cast<UINT>(i));
      tabs.push_back(std::move(tab));
      x += 90 + 2;
    }
    RECT pageRect{kMargin, 2 * kMargin + kTabHeight, kMargin + area.cx, 2 * kMargin + kTabHeight + area.cy};
    // One past the last page means none is shown yet, so show(0) below is not taken for a repeat.
    size_t current = pages.size();
    // A page is activated when first shown, not up front. A failed Activate leaves the flag clear
    // and is tried again when the page is next chosen.
    auto show = [&](size_t index) {
      if (index >= pages.size() || index == current) return;
      if (current < pages.size()) pages[current].page->Show(SW_HIDE);
      Page& p = pages[index];
      if (!p.activated) p.activated = SUCCEEDED(p.page->Activate(frame, &pageRect, TRUE));
      p.page->Show(SW_SHOW);
      current = index;
    };
    auto apply = [&] {
      for (Page& p : pages)
        if (p.activated && p.page->IsPageDirty() == S_OK) p.page->Apply();
    };
    // Tab ids are ID_PROPFRAME_PAGE plus the page index, so subtracting the base gives show its
    // index.
    frame.onCommand = [&](UINT id) {
      if (id == IDOK) {
        apply();
        frame.End(IDOK);
      } else if (id == IDCANCEL) {
        frame.End(IDCANCEL);
      } else if (id == ID_PROPFRAME_APPLY) {
        apply();
      } else if (id >= ID_PROPFRAME_PAGE && id < ID_PROPFRAME_PAGE + pages.size()) {
        show(id - ID_PROPFRAME_PAGE);
      }
    };
    show(0);
    frame.Run();
    // Every page was given objects and a site, activated or not, so each gives them back; an
    // active page is deactivated first, while it still has both.
    for (Page& p : pages) {
      if (p.activated) p.page->Deactivate();
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace lr::ole {

// Runs the frame on this one control with the pages it names. A control without
// ISpecifyPropertyPages and one with an empty list both give E_NOINTERFACE.
HRESULT ShowPropertyFrameFor(HWND owner, LPCOLESTR name, IUnknown* control) {
  if (control == nullptr) return E_POINTER;
  CComQIPtr<ISpecifyPropertyPages> specify(control);
  if (!specify) return E_NOINTERFACE;
  CAUUID pages{0, nullptr};
  HRESULT hr = specify->GetPages(&pages);
  if (FAILED(hr)) return hr;
  if (pages.cElems == 0) {
    CoTaskMemFree(pages.pElems);
    return E_NOINTERFACE;
  }
  IUnknown* objects[] = {control};
  hr = OleCreatePropertyFrame(owner, 0, 0, name, 1, objects, pages.cElems, pages.pElems, LOCALE_USER_DEFAULT, 0,
                              nullptr);
  // Freed only now, as the frame reads the class ids from this array while creating the pages.
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace lr::ole
