// Input as a user gives it, for tests and walk-throughs: keys, clicks and
// wheel turns sent to a window by its handle through the same event path as
// real input. Points are in the window's client coordinates unless a name
// says screen. These live in liblruitest.so (target lruitest), not in the
// layer itself: a program that drives windows links it.
#pragma once

#include <functional>
#include <string_view>

#include "ui/types.h"

namespace lr::ui::input {

// Modifiers held down during the input.
enum : UINT { kNone = 0, kShift = 1, kControl = 2, kAlt = 4 };

// Presses and releases the virtual key in the window (the window that has
// the keyboard focus, as the user types into it). While a control's list
// or calendar is dropped down, the key reaches that instead.
void KeyClick(HWND hWnd, UINT vk, UINT modifiers = kNone);
void KeyDown(HWND hWnd, UINT vk, UINT modifiers = kNone);
// A left (or other) click at the client point of the window; the click
// reaches whatever part of the window lies there (a child control, its
// border or caption).
enum class Button { Left, Right, Middle };
void Click(HWND hWnd, POINT pt, Button button = Button::Left);
void DoubleClick(HWND hWnd, POINT pt);
void MouseDown(HWND hWnd, POINT pt, Button button = Button::Left);
void MouseUp(HWND hWnd, POINT pt, Button button = Button::Left);
// Moves the pointer with the left button held, from the last press.
void MouseDrag(HWND hWnd, POINT pt);
// Moves the pointer to the client point of the window with no button held.
void MouseMove(HWND hWnd, POINT pt);
// A click at a point of the screen: reaches the topmost window there.
void ClickScreen(POINT screenPt);
// A turn of the wheel by delta (WHEEL_DELTA per notch) at the client point.
void Wheel(HWND hWnd, POINT pt, int delta);
// The application loses (false) or gains (true) the activation, as when
// the user switches to another application.
void SwitchApplication(bool active);

// Runs fn once the loop that is running then (a modal loop included) next
// processes events, after delayMs.
void RunSoon(std::function<void()> fn, int delayMs = 0);

// Processes events until done() holds or the time (ms) runs out; returns
// done()'s last answer.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Types text into the window that has the keyboard focus in the window
// (its edit field), character by character.
void TypeText(HWND hWnd, std::u16string_view text);

// Answers a running file dialog (found with lr::ui::FindModalWindow): types
// the path into its file-name field and presses Return; FALSE when hWnd is
// no file dialog.
BOOL AnswerFileDialog(HWND hWnd, std::u16string_view path);

// Clicks the tab index of the tabbed frame (lr::ui::TabbedFrame) in the
// window; FALSE when it has no such tab.
BOOL ClickTab(HWND hWnd, int index);

// Grabs a rectangle of the screen as the window system shows it (with the
// frames of its windows) into a PNG file; FALSE on failure.
BOOL GrabScreenToPng(const RECT& screenRect, const char* path);

// How much of the window's own drawing the window system shows: the
// fraction (0 to 1) of the pixels of the window as it draws itself (with
// the frame the layer draws, without the window system's) that the screen
// shows alike where the window lies. A window that is mapped but never
// painted shows 0 (the screen shows black or what lay under it). With paths
// given it writes the screen's and the window's pictures there.
double ScreenShowsWindow(HWND hWnd, const char* screenPng = nullptr, const char* windowPng = nullptr);
// The same for the popup of the window system's own that shows now (a
// tooltip, a drop-down calendar, the newest first); -1 when none shows.
double ScreenShowsSystemPopup(const char* screenPng = nullptr, const char* windowPng = nullptr);
// Presses Escape in that popup (clicks a tooltip, which goes then); FALSE
// when none shows.
BOOL DismissSystemPopup();

// Rests the pointer at the client point of the window until the window
// system asks it for its tooltip (the help event after the pause).
void RestPointer(HWND hWnd, POINT pt);

// Grabs the window as it is drawn into a PNG file; FALSE on failure.
BOOL GrabToPng(HWND hWnd, const char* path);
// The bitmap of the window as drawn now (delete with DeleteObject).
HBITMAP GrabWindow(HWND hWnd);

}  // namespace lr::ui::input
