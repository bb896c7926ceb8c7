// A top-level window holding a tree view whose items are condition rows:
// it answers the tree's custom drawing as the FTree control does and stands
// for the control the rows belong to (colours, enabled state, names).
#pragma once

#include <string_view>

#include "ConditionNode.h"
#include "OffscreenDC.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace lrtest {

// A top-level window holding a tree view; it draws the tree's items through
// their rows and stands for the control the rows belong to.
class RowHost : public CWindowImpl<RowHost>, public CConditionNodeOwner {
 public:
  CTreeViewCtrl tree;
  bool enabled = true;
  VARIANT_BOOL fullNames = VARIANT_TRUE;
  COLORREF backSel = GetSysColor(COLOR_HIGHLIGHT);
  COLORREF textSel = GetSysColor(COLOR_HIGHLIGHTTEXT);
  COLORREF active = GetSysColor(COLOR_ACTIVECAPTION);
  COLORREF backInactive = GetSysColor(COLOR_INACTIVEBORDER);

  HWND GetTreeWindow() const override { return tree.m_hWnd; }
  bool IsControlEnabled() const override { return enabled; }
  VARIANT_BOOL GetShowFullNames() const override { return fullNames; }
  COLORREF GetBackSelRGB() const override { return backSel; }
  COLORREF GetTextSelRGB() const override { return textSel; }
  COLORREF GetActiveRGB() const override { return active; }
  COLORREF GetBackInactiveRGB() const override { return backInactive; }
  std::u16string_view GetNotText() const override { return u"not"; }

  BEGIN_MSG_MAP(RowHost)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

  // Makes the tree; it paints through a buffer, as the control's does.
  BOOL CreateTree(const RECT& rect, DWORD style) {
    if (!tree.Create(m_hWnd, rect, style, 0, 1)) return FALSE;
    return painter_.SubclassWindow(tree);
  }

 private:
  class BufferedPaint : public CWindowImpl<BufferedPaint> {
   public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
      if (msg != WM_PAINT) return FALSE;
      COffscreenDC::PaintWindow(hWnd);
      result = 0;
      return TRUE;
    }
  };
  BufferedPaint painter_;

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->hwndFrom != tree.m_hWnd || hdr->code != NM_CUSTOMDRAW) {
      bHandled = FALSE;
      return 0;
    }
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      if (auto* node = reinterpret_cast<CConditionNode*>(cd->nmcd.lItemlParam)) node->Draw(cd);
      return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
  }
};

}  // namespace lrtest
