// The base of a property page made from a dialog resource: IPropertyPage
// over a child dialog (a template with WS_CHILD and no caption).
//
//   class CSchemaProp2 : public CComObjectRootEx<CComSingleThreadModel>,
//                        public CComCoClass<CSchemaProp2, &CLSID_SchemaProp2>,
//                        public lr::ole::CPropertyPageImpl<CSchemaProp2> {
//    public:
//     enum { IDD = 159, IDS_TITLE = 155 };   // dialog and title string
//     BEGIN_COM_MAP(CSchemaProp2)
//       COM_INTERFACE_ENTRY(IPropertyPage)
//     END_COM_MAP()
//     BEGIN_MSG_MAP(CSchemaProp2)
//       MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//       COMMAND_HANDLER(227, EN_CHANGE, OnChange)     // SetDirty(TRUE)
//     END_MSG_MAP()
//     STDMETHOD(Apply)() override { ...write m_ppUnk[0]...; SetDirty(FALSE); return S_OK; }
//   };
//
// The frame calls SetPageSite, SetObjects (kept in m_ppUnk), GetPageInfo
// (the title string IDS_TITLE of the resource module, or GetPageTitle() of
// T, and the template's size), Activate (the dialog is created as a child
// of the frame's page window at the rectangle; WM_INITDIALOG runs then and
// sees the objects), Show, Move, IsPageDirty, Apply and Deactivate (the
// dialog is destroyed). SetDirty tells the site (OnStatusChange with
// PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE, or 0 when clean), so the
// frame enables Apply.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/ole.h"
#include "res/res.h"
#include "ui/dialogs.h"

namespace lr::ole {

template <class T>
class CPropertyPageImpl : public IPropertyPage, public CDialogImpl<T> {
 public:
  // The title of the page; by default string T::IDS_TITLE when T has one.
  std::u16string GetPageTitle() const {
    if constexpr (requires { T::IDS_TITLE; }) {
      if (auto s = lr::res::LoadString(this->GetResourceModule(), static_cast<UINT>(T::IDS_TITLE))) return *s;
    }
    return std::u16string();
  }
  // Marks the page dirty or clean and tells the frame.
  void SetDirty(BOOL dirty) {
    bool d = dirty != FALSE;
    if (d == m_bDirty) return;
    m_bDirty = d;
    if (m_pPageSite) m_pPageSite->OnStatusChange(d ? (PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE) : 0);
  }
  bool IsDirty() const { return m_bDirty; }

  STDMETHOD(SetPageSite)(IPropertyPageSite* site) override {
    if (site && m_pPageSite) return E_UNEXPECTED;
    m_pPageSite = site;
    return S_OK;
  }
  STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL) override {
    if (rect == nullptr) return E_POINTER;
    if (this->m_hWnd) return E_UNEXPECTED;
    if (!static_cast<T*>(this)->Create(parent)) return E_FAIL;
    ::MoveWindow(this->m_hWnd, rect->left, rect->top, RectWidth(*rect), RectHeight(*rect), TRUE);
    return S_OK;
  }
  STDMETHOD(Deactivate)() override {
    if (this->m_hWnd) this->DestroyWindow();
    return S_OK;
  }
  STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) override {
    if (info == nullptr) return E_POINTER;
    std::u16string title = static_cast<const T*>(this)->GetPageTitle();
    info->pszTitle = Copy(title);
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    info->size = SIZEL{0, 0};
    if (auto t = this->GetTemplate()) {
      SIZE s = lr::ui::DialogSize(*t);
      info->size = SIZEL{s.cx, s.cy};
    }
    return S_OK;
  }
  STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) override {
    if (count > 0 && objects == nullptr) return E_POINTER;
    m_ppUnk.clear();
    for (ULONG i = 0; i < count; ++i) m_ppUnk.emplace_back(objects[i]);
    m_nObjects = count;
    return S_OK;
  }
  STDMETHOD(Show)(UINT cmd) override {
    if (!this->m_hWnd) return E_UNEXPECTED;
    ::ShowWindow(this->m_hWnd, static_cast<int>(cmd));
    return S_OK;
  }
  STDMETHOD(Move)(LPCRECT rect) override {
    if (rect == nullptr) return E_POINTER;
    if (!this->m_hWnd) return E_UNEXPECTED;
    ::MoveWindow(this->m_hWnd, rect->left, rect->top, RectWidth(*rect), RectHeight(*rect), TRUE);
    return S_OK;
  }
  STDMETHOD(IsPageDirty)() override { return m_bDirty ? S_OK : S_FALSE; }
  // A page hides this with its own, which writes and then SetDirty(FALSE).
  STDMETHOD(Apply)() override {
    SetDirty(FALSE);
    return S_OK;
  }
  STDMETHOD(Help)(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHOD(TranslateAccelerator)(MSG*) override { return S_FALSE; }

 protected:
  ~CPropertyPageImpl() = default;

  CComPtr<IPropertyPageSite> m_pPageSite;
  std::vector<CComPtr<IUnknown>> m_ppUnk;
  ULONG m_nObjects = 0;
  bool m_bDirty = false;

 private:
  static LPOLESTR Copy(const std::u16string& s) {
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
    if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    return p;
  }
};

}  // namespace lr::ole
