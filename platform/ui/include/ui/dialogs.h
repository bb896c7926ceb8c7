// Small modal windows of the layer: a push button (a child window that
// tells its parent WM_COMMAND with its id and BN_CLICKED when it is
// clicked or pressed with Enter or Space), the message box, and the modal
// frame they run in: a top-level window with a caption, centred on its
// owner, whose loop ends when a button ends it or the window is closed.
// A test ends one by finding the window (FindModalWindow) and clicking a
// button (GetDlgItem with IDOK or IDCANCEL) through the input functions.
#pragma once

#include <memory>
#include <string>

#include "ui/window.h"

enum : int { IDOK = 1, IDCANCEL = 2 };
enum : UINT { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ICONINFORMATION = 0x40 };

// A modal message box owned by owner (null: no owner); IDOK or IDCANCEL,
// IDCANCEL also when the box is closed. 0 without a window system.
int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

namespace lr::ui {

class PushButton final : public CWindowImpl<PushButton> {
 public:
  HWND Create(HWND parent, const RECT& rect, const char16_t* text, UINT id) {
    return CWindowImpl<PushButton>::Create(parent, rect, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, id);
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

 private:
  bool m_pressed = false;
};

// The top-level window of a modal box: the caption, a client area for the
// content and the buttons along the bottom. Run shows it and runs a modal
// loop until End.
class ModalFrame : public CWindowImpl<ModalFrame> {
 public:
  ModalFrame() = default;
  ~ModalFrame();
  // A frame whose client area is width by height pixels, centred on the
  // owner (or on the screen).
  HWND Create(HWND owner, const char16_t* caption, int width, int height);
  // A button along the bottom edge, from the right: the first added is the
  // rightmost.
  HWND AddButton(const char16_t* text, UINT id);
  // The client area left for the content, above the buttons.
  RECT ContentRect() const;
  int Run();
  void End(int code);
  // Commands from the buttons; the default ends the loop with the id.
  std::function<void(UINT id)> onCommand;
  // Paints the content (the client area above the buttons is already
  // filled with the button face colour).
  std::function<void(HDC dc, const RECT& content)> onPaint;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

 private:
  HWND m_owner = nullptr;
  std::unique_ptr<MessageLoop> m_loop;
  std::vector<std::unique_ptr<PushButton>> m_buttons;
  int m_result = IDCANCEL;
};

// The modal box running now whose caption is the text (the innermost one
// when there are several), or null.
HWND FindModalWindow(std::u16string_view caption);

}  // namespace lr::ui
