// The in-place constant editors FTree hosts over the constant it edits: the
// string editor (an edit field, or a combo box with suggestions), the date
// editor (a date and time picker) and the boolean editor (a combo box of
// "True" and "False"). Each is a window-only control whose one child window
// fills it; it shows the operand's value, writes the value back on Enter
// and then asks its parent control to end the edit. They are made directly
// by FTree, never by a class factory.
#pragma once

#include <utility>
#include <vector>

#include "com/com.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/ole.h"
#include "lruiw32_i.h"
#include "ole/control.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/olefont.h"
#include "ui/window.h"

// What the three editors share: IConstEditCtrl, the control interfaces,
// the child window with its subclass, sizes, font and focus.
//   T provides: HWND CreateChild(HWND parent, const RECT& rc);
//   HRESULT SetOperand(); void SizeChild(const RECT& rc);
//   BOOL CommitEdit() (Enter on the child; FALSE passes the key on to it);
//   and may hide BOOL OnNotify(NMHDR*) for the child's notifications.
template <class T, class Itf, const CLSID* pclsid>
class CConstEdit : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<T, pclsid>,
                   public IDispatchImpl<Itf>,
                   public lr::ole::CControlState,
                   public IOleObjectImpl<T>,
                   public IOleControlImpl<T>,
                   public IOleInPlaceObjectImpl<T>,
                   public IViewObjectImpl<T> {
 public:
  CConstEdit() : m_childHook(this) {}

  BEGIN_COM_MAP(CConstEdit)
    COM_INTERFACE_ENTRY(Itf)
    COM_INTERFACE_ENTRY2(IConstEditCtrl, Itf)
    COM_INTERFACE_ENTRY2(IDispatch, Itf)
    COM_INTERFACE_ENTRIES_INPLACE_CONTROL()
  END_COM_MAP()

  // Destruction lets go of the operand, the parent, the font.
  void FinalRelease() {
    this->InPlaceDeactivate();
    m_operand.Release();
    m_parent.Release();
    m_font.Release();
  }

  // ---- IConstEditCtrl --------------------------------------------------------------
  template <class V>
  static HRESULT GetValue(V* out, V value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
  template <class I>
  static HRESULT GetRef(I** out, I* value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    if (value) value->AddRef();
    return S_OK;
  }
  STDMETHOD(get_Operand)(IOperand** pVal) override { return GetRef(pVal, m_operand.p); }
  STDMETHOD(put_Operand)(IOperand* newVal) override {
    m_operand = newVal;
    if (!m_operand) return S_OK;
    LR_TRY
    return static_cast<T*>(this)->SetOperand();
    LR_CATCH_RETURN
  }
  STDMETHOD(get_MinHeight)(LONG* pVal) override { return GetValue(pVal, m_minHeight); }
  STDMETHOD(get_MinWidth)(LONG* pVal) override { return GetValue(pVal, m_minWidth); }
  STDMETHOD(get_ParentControl)(IDispatch** pVal) override { return GetRef(pVal, m_parent.p); }
  // The parent's font goes to the editor's own window; failures there are
  // of no concern.
  STDMETHOD(put_ParentControl)(IDispatch* newVal) override {
    m_parent = newVal;
    if (!m_parent) return S_OK;
    CComVariant font;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (SUCCEEDED(m_parent->Invoke(-512 /* Font */, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &font,
                                   nullptr, nullptr)) &&
        font.vt == VT_DISPATCH && font.pdispVal) {
      CComQIPtr<IFont> f(font.pdispVal);
      HFONT h = nullptr;
      if (f && SUCCEEDED(f->get_hFont(&h)) && h && m_hWndCD)
        ::SendMessage(m_hWndCD, WM_SETFONT, reinterpret_cast<WPARAM>(h), TRUE);
    }
    return S_OK;
  }
  STDMETHOD(get_Font)(IFontDisp** pVal) override { return GetRef(pVal, m_font.p); }
  // A clone of the font for the child window; none: the default GUI font.
  STDMETHOD(put_Font)(IFontDisp* newVal) override {
    m_font.Release();
    HFONT h = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (newVal) {
      CComQIPtr<IFont> f(newVal);
      CComPtr<IFont> clone;
      if (f && SUCCEEDED(f->Clone(&clone)) && clone) {
        clone->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&m_font));
        HFONT ch = nullptr;
        if (SUCCEEDED(clone->get_hFont(&ch)) && ch) h = ch;
      }
    }
    if (::IsWindow(m_child)) ::SendMessage(m_child, WM_SETFONT, reinterpret_cast<WPARAM>(h), TRUE);
    return S_OK;
  }

  // ---- embedding ------------------------------------------------------------------------
  STDMETHOD(SetObjectRects)(LPCRECT pos, LPCRECT clip) override {
    HRESULT hr = IOleInPlaceObjectImpl<T>::SetObjectRects(pos, clip);
    if (SUCCEEDED(hr) && ::IsWindow(m_child)) static_cast<T*>(this)->SizeChild(*pos);
    return hr;
  }
  // Arrow keys stay with the editor; other keys go the standard way.
  BOOL PreTranslateAccelerator(MSG* msg, HRESULT& hr) {
    hr = S_FALSE;
    return lr::ole::IsArrowKeyDown(*msg);
  }
  HRESULT OnDraw(lr::ole::DrawInfo&) { return S_OK; }
  BOOL OnNotify(NMHDR*) { return FALSE; }

  BOOL ProcessControlMessage(HWND hWnd, UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    T* pT = static_cast<T*>(this);
    switch (msg) {
      case WM_CREATE: {
        RECT rc{};
        ::GetClientRect(hWnd, &rc);
        m_child = pT->CreateChild(hWnd, rc);
        if (!m_child) {
          result = -1;
          return TRUE;
        }
        m_childHook.SubclassWindow(m_child);
        result = 0;
        return TRUE;
      }
      case WM_SETFOCUS:
        if (m_bInPlaceActive) {
          if (!m_bUIActive) this->InPlaceActivate(OLEIVERB_UIACTIVATE);
          HWND focus = ::GetFocus();
          if (::IsWindow(m_child) && focus != m_child && !::IsChild(hWnd, focus)) ::SetFocus(m_child);
        }
        result = 0;
        return TRUE;
      case WM_NOTIFY:
        result = 0;
        return pT->OnNotify(reinterpret_cast<NMHDR*>(lParam));
      default:
        return FALSE;
    }
  }

  // The editor's window, child and parent control, for the editors.
  HWND Child() const { return m_child; }
  // The client width of the parent control's window; 0 without one.
  LONG ParentClientWidth() const {
    CComQIPtr<IOleWindow> w(m_parent);
    HWND h = nullptr;
    RECT rc{};
    if (!w || FAILED(w->GetWindow(&h)) || !::GetClientRect(h, &rc)) return 0;
    return RectWidth(rc);
  }
  // The width and height of text in the child's font.
  SIZE Measure(std::u16string_view text) const {
    HDC dc = ::GetDC(m_child);
    HGDIOBJ old = nullptr;
    if (HFONT f = CWindow(m_child).GetFont()) old = SelectObject(dc, f);
    RECT r{0, 0, 0, 0};
    DrawText(dc, text, &r, DT_CALCRECT | (text.find(u'\n') == std::u16string_view::npos ? DT_SINGLELINE : 0u));
    if (old) SelectObject(dc, old);
    ::ReleaseDC(m_child, dc);
    return SIZE{RectWidth(r), RectHeight(r)};
  }
  // Writes the value; the parent ends the edit only when the model took it.
  void Commit(const VARIANT& value) {
    if (!m_operand) return;
    CComPtr<IUnknown> keep(this->GetUnknown());
    CComPtr<IOperand> operand(m_operand);
    if (FAILED(operand->put_Value(value))) return;  // the editor stays open
    if (CComQIPtr<IFTree> parent{m_parent}) parent->CancelEdit();
  }
  // Makes the child again (a style that needs a new window).
  void ReplaceChild(HWND child) {
    if (::IsWindow(m_child)) {
      m_childHook.UnsubclassWindow();
      ::DestroyWindow(m_child);
    }
    m_child = child;
    if (m_child) m_childHook.SubclassWindow(m_child);
  }

 protected:
  ~CConstEdit() = default;

  // The child's messages: Enter commits.
  class ChildHook final : public CWindowImpl<ChildHook> {
   public:
    explicit ChildHook(CConstEdit* owner) : m_owner(owner) {}
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result) override {
      if (msg == WM_KEYDOWN && wParam == VK_RETURN) {
        result = 0;
        return static_cast<T*>(m_owner)->CommitEdit();
      }
      if (msg == WM_NCDESTROY) m_owner->m_child = nullptr;
      return FALSE;
    }

   private:
    CConstEdit* m_owner;
  };

  CComPtr<IOperand> m_operand;
  CComPtr<IDispatch> m_parent;
  CComPtr<IFontDisp> m_font;
  LONG m_minWidth = 0;
  LONG m_minHeight = 0;
  HWND m_child = nullptr;
  ChildHook m_childHook;
};

class CEStr : public CConstEdit<CEStr, IEStr, &CLSID__EStr> {
 public:
  CEStr() : m_editHook(this) {}
  DECLARE_NOT_AGGREGATABLE(CEStr)
  void FinalRelease();

  STDMETHOD(get_EditType)(EditBoxType* pVal) override;
  STDMETHOD(put_EditType)(EditBoxType newVal) override;
  STDMETHOD(SetSuggestList)(SAFEARRAY* values) override;
  STDMETHOD(SetSuggestListDescs)(SAFEARRAY* values, SAFEARRAY* descriptions) override;

  HWND CreateChild(HWND parent, const RECT& rc);
  HRESULT SetOperand();
  void SizeChild(const RECT& rc);
  // Writes the field's text or the chosen suggestion.
  BOOL CommitEdit();

  // The suggestions as the list shows them.
  std::u16string ItemText(size_t index) const;
  size_t ItemCount() const { return m_items.size(); }

 private:
  HRESULT SetSuggestItems(SAFEARRAY* values, SAFEARRAY* descriptions);
  void FillSuggestList();
  bool IsCombo() const { return m_editType == EditBoxType_ComboDropDown || m_editType == EditBoxType_ComboDropList; }
  HWND TextWindow() const;

  // The editable combo's field: Enter commits; every message goes on to
  // the field. It stays on the field until the field is destroyed.
  class EditHook final : public CWindowImpl<EditHook> {
   public:
    explicit EditHook(CEStr* owner) : m_owner(owner) {}
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT&) override {
      if (msg == WM_KEYDOWN && wParam == VK_RETURN) m_owner->CommitEdit();
      return FALSE;
    }

   private:
    CEStr* m_owner;
  };

  EditBoxType m_editType = EditBoxType_SimpleEdit;
  std::vector<std::pair<CComVariant, CComBSTR>> m_items;
  bool m_hasDescs = false;
  EditHook m_editHook;
};

class CEDate : public CConstEdit<CEDate, IEDate, &CLSID__EDate> {
 public:
  DECLARE_NOT_AGGREGATABLE(CEDate)
  HWND CreateChild(HWND parent, const RECT& rc);
  HRESULT SetOperand();
  void SizeChild(const RECT& rc);
  BOOL OnNotify(NMHDR* hdr);
  BOOL CommitEdit();
};

class CEBool : public CConstEdit<CEBool, IEBool, &CLSID__EBool> {
 public:
  DECLARE_NOT_AGGREGATABLE(CEBool)
  HWND CreateChild(HWND parent, const RECT& rc);
  HRESULT SetOperand();
  void SizeChild(const RECT& rc);
  BOOL CommitEdit();

 private:
  LONG m_dropHeight = 0;
};
