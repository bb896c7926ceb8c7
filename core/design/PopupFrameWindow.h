// The frame of the popup selectors: a resizable window without caption
// that drops down next to the caller's anchor rectangle and holds the
// selector's child control, and the modal loop that runs while it is open.
#pragma once

#include "ui/types.h"
#include "ui/window.h"

// Thread messages that end the popup's loop.
inline constexpr UINT WM_POPUP_ACCEPT = WM_USER + 1;
inline constexpr UINT WM_POPUP_CANCEL = WM_USER + 2;

// What a selector feeds into the size and placement rule.
struct PopupSizing {
  LONG requestedWidth = 0;   // 0: the content's; > 0: fixed; < 0: content, at most -value
  LONG requestedHeight = 0;
  LONG measuredWidth = 0;    // widest entry
  LONG entryCount = 0;
  LONG entryHeight = 0;
  LONG scrollBarWidth = 0;   // added to the content width
  SIZE minimum;              // smallest content size
  SIZE maximum;              // the selector's limits (half the work area)
  bool clampAfterFrame = false;
};

class PopupFrameWindow : public CWindowImpl<PopupFrameWindow> {
 public:
  PopupFrameWindow();

  // Creates the frame as a child of the desktop, empty and hidden.
  HWND CreateFrame();
  void SetChild(HWND child) { m_child = child; }
  HWND Child() const { return m_child; }
  bool IsFrameOrChild(HWND h) const { return h != nullptr && (h == m_hWnd || h == m_child); }
  SIZE MaxTrackSize() const { return m_maxTrack; }
  int Below() const { return m_below; }

  // The screen rectangle of the popup for the anchor (screen coordinates)
  // by the size and placement rule; sets the below flag.
  RECT Place(const RECT& anchor, const PopupSizing& sizing);

  // Runs the nested loop until the user chooses (1) or dismisses (0).
  int RunModalLoop();

  BEGIN_MSG_MAP(PopupFrameWindow)
    MESSAGE_HANDLER(WM_ACTIVATEAPP, OnActivateApp)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&);

  int m_below = 1;
  HWND m_child = nullptr;
  SIZE m_maxTrack;
  SIZE m_minTrack;
};
