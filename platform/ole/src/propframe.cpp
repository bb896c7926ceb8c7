// The property frame over the user-interface layer's tabbed frame: a dialog
// of the window system with a tab per page and OK, Cancel and Apply.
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
#include "ui/propsheet.h"

namespace {

// The frame's side of its pages: a page that becomes dirty enables Apply.
class PageSite final : public IPropertyPageSite {
 public:
  // The count starts at one, so the creator owns the first reference and must hand it over or
  // release it. The destructor is private, which leaves Release as the way the object is deleted.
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
  STDMETHOD(OnStatusChange)(DWORD flags) override {
    // Only the dirty flag has an effect here. m_frame is null before the dialog exists and after
    // it has closed, so a page that reports its status then changes nothing.
    if ((flags & PROPPAGESTATUS_DIRTY) && m_frame) m_frame->SetApplyEnabled(true);
    return S_OK;
  }
  STDMETHOD(GetLocaleID)(LCID* pLocaleID) override {
    if (pLocaleID == nullptr) return E_POINTER;
    *pLocaleID = m_lcid;
    return S_OK;
  }
  STDMETHOD(GetPageContainer)(IUnknown** ppUnk) override {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that its site did not use the key, so the page goes on handling it.
  STDMETHOD(TranslateAccelerator)(MSG*) override { return S_FALSE; }
  lr::ui::TabbedFrame* m_frame = nullptr;

 private:
  ~PageSite() = default;
  std::atomic<ULONG> m_refs{1};
  LCID m_lcid;
};

// One property page while the frame is up. activated records that Activate succeeded, which
// decides whether the page is applied and later deactivated.
struct Page {
  CComPtr<IPropertyPage> page;
  std::u16string title;
  SIZEL size{0, 0};
  bool activated = false;
};

std::u16string ClsidText(REFCLSID clsid) {
  // A GUID in braces takes 38 characters and the terminating null one more, so 40 is enough.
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

HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT, UINT, LPCOLESTR lpszCaption, ULONG cObjects, IUnknown** ppUnk,
                               ULONG cPages, const CLSID* pPageClsID, LCID lcid, DWORD, void*) {
  // No objects is an error, but no pages is not: that call succeeds without showing anything.
  if (cObjects == 0 || ppUnk == nullptr || (cPages != 0 && pPageClsID == nullptr)) return E_INVALIDARG;
  if (cPages == 0) return S_OK;
  try {
    // Every page first. A page that cannot be made is left out, and the
    // error information says which and why; with none left nothing is shown.
    std::vector<Page> pages;
    std::u16string missing;
    HRESULT firstFailure = S_OK;
    for (ULONG i = 0; i < cPages; ++i) {
      Page p;
      HRESULT hr = CoCreateInstance(pPageClsID[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                    reinterpret_cast<void**>(&p.page));
      // A creation that reports success but gives no pointer counts as a failure, so every entry
      // in pages holds a usable interface.
      if (SUCCEEDED(hr) && !p.page) hr = E_NOINTERFACE;
      if (FAILED(hr)) {
        std::u16string why = hr == REGDB_E_CLASSNOTREG ? u"its class is not registered"
                                                       : u"its creation failed with " + HresultText(hr);
        if (!missing.empty()) missing += u" ";
        missing += u"The property page " + ClsidText(pPageClsID[i]) + u" cannot be shown: " + why + u".";
        // Each failed page adds a sentence to missing, while the code kept is that of the first
        // one. With pages A and C failing, the text names both and firstFailure holds A's result.
        if (SUCCEEDED(firstFailure)) firstFailure = hr;
        continue;
      }
      pages.push_back(std::move(p));
    }
    auto report = [&] {
      if (!missing.empty()) lr::ReportError(u"PropertyFrame", missing.c_str(), IID_IPropertyPage, firstFailure);
    };
    if (pages.empty()) {
      report();
      return firstFailure;
    }
    // This comes after the pages are made, so a page that cannot be created is reported even where
    // there is no window system.
    if (!lr::ui::HasWindowSystem()) return E_UNEXPECTED;

    CComPtr<IPropertyPageSite> site;
    auto* pageSite = new PageSite(lcid);
    // Attach takes over the reference the object was born with, without adding one. The raw
    // pointer stays usable for setting m_frame because site holds that reference to the end of the
    // block.
    site.Attach(pageSite);
    // The smallest page area; it grows to the widest and the tallest page. Pages of 250x80 and
    // 180x140 give 250x140.
    SIZEL area{200, 100};
    std::vector<std::u16string> titles;
    for (size_t i = 0; i < pages.size(); ++i) {
      Page& p = pages[i];
      p.page->SetPageSite(site);
      HRESULT hr = p.page->SetObjects(cObjects, ppUnk);
      if (FAILED(hr)) {
        // The failing page is included, because its site was set just before SetObjects. Later
        // pages have not been given one yet.
        for (size_t k = 0; k <= i; ++k) pages[k].page->SetPageSite(nullptr);
        return hr;
      }
      PROPPAGEINFO info{sizeof(PROPPAGEINFO), nullptr, {0, 0}, nullptr, nullptr, 0};
      if (SUCCEEDED(p.page->GetPageInfo(&info))) {
        if (info.pszTitle) p.title = info.pszTitle;
        p.size = info.size;
        // The page allocates these strings for the caller. The title has been copied by now, and
        // CoTaskMemFree accepts null for those the page left out.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
      }
      // A page without a title is named by its position: index 2 becomes "Page 3". The modulo
      // keeps the number to one digit.
      if (p.title.empty()) p.title = u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + i % 9));
      titles.push_back(p.title);
      area.cx = std::max(area.cx, p.size.cx);
      area.cy = std::max(area.cy, p.size.cy);
    }

    std::u16string caption = std::u16string(lpszCaption ? lpszCaption : u"") + u" Properties";
    lr::ui::TabbedFrame frame;
    if (!frame.Create(hwndOwner, caption, SIZE{area.cx, area.cy}, titles)) return E_FAIL;
    pageSite->m_frame = &frame;
    RECT pageRect{0, 0, area.cx, area.cy};
    // One past the last index means that no page is shown yet, so the first page is not mistaken
    // for the current one and nothing is hidden for it.
    size_t current = pages.size();
    frame.onPageShown = [&](int index) {
      size_t i = static_cast<size_t>(index);
      if (i >= pages.size() || i == current) return;
      if (current < pages.size()) pages[current].page->Show(SW_HIDE);
      Page& p = pages[i];
      // A page is activated when its tab is first shown, not up front. A failed activation leaves
      // the flag false and is tried again the next time the tab is chosen.
      if (!p.activated) p.activated = SUCCEEDED(p.page->Activate(frame.PageWindow(index), &pageRect, TRUE));
      p.page->Show(SW_SHOW);
      current = i;
    };
    // Serves both OK and Apply. Pages whose tab was never opened are passed over, and IsPageDirty
    // is compared with S_OK because its answer for an unchanged page, S_FALSE, is also a success
    // code.
    auto apply = [&] {
      for (Page& p : pages)
        if (p.activated && p.page->IsPageDirty() == S_OK) p.page->Apply();
      frame.SetApplyEnabled(false);
    };
    frame.onApply = apply;
    frame.onOK = apply;
    frame.Run();
    // The frame is a local, but a page may hold its site for longer, so the pointer is cleared
    // before the pages are taken down.
    pageSite->m_frame = nullptr;
    for (Page& p : pages) {
      if (p.activated) p.page->Deactivate();
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
    }
    // The call succeeds when at least one page was shown; the pages left out are then known only
    // from the error information.
    report();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace lr::ole {

HRESULT ShowPropertyFrameFor(HWND owner, LPCOLESTR name, IUnknown* control) {
  if (control == nullptr) return E_POINTER;
  CComQIPtr<ISpecifyPropertyPages> specify(control);
  if (!specify) return E_NOINTERFACE;
  CAUUID pages{0, nullptr};
  HRESULT hr = specify->GetPages(&pages);
  if (FAILED(hr)) return hr;
  // Without this check the frame would return S_OK for an empty page list and show nothing. The
  // caller gets the same answer as for a control that has no ISpecifyPropertyPages.
  if (pages.cElems == 0) {
    CoTaskMemFree(pages.pElems);
    return E_NOINTERFACE;
  }
  IUnknown* objects[] = {control};
  hr = OleCreatePropertyFrame(owner, 0, 0, name, 1, objects, pages.cElems, pages.pElems, LOCALE_USER_DEFAULT, 0,
                              nullptr);
  // The array from GetPages belongs to the caller, so it is freed here whatever the frame
  // returned.
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace lr::ole
