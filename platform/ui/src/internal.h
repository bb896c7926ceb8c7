// What the layer's sources share: the window records behind the handles,
// the translation context of the input being dispatched, and the drawing
// objects behind the GDI handles.
#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/window.h"

namespace lr::ui::detail {

struct Window {
  HWND handle = nullptr;
  QPointer<QWidget> widget;
  MessageTarget* target = nullptr;
  WindowKind kind = WindowKind::Generic;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // null for a top-level window
  UINT id = 0;
  HFONT font = nullptr;
  std::u16string text;
  QMargins nc;  // the non-client frame drawn by the layer (popup frames, bordered children)
  QSize dialogUnits;  // a dialog's base units (horizontal, vertical), from its font
  bool destroyed = false;
  bool gone = false;  // after WM_NCDESTROY: the handle answers no more
  bool adopted = false;  // the widget belongs to a control around it
  std::vector<MessageTarget*> subclasses;  // in front of target, newest last
  // The widget that takes mouse input (a scroll area's viewport).
  QWidget* InputWidget() const;
};

Window* Find(HWND hWnd);
// Runs the window's message maps, the newest subclass first, until one
// handles the message; false when none did.
bool RunTargets(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The window whose widget is obj or holds it.
Window* FromObject(const QObject* obj);
// Sends a message to the window's procedure (after the WH_CALLWNDPROC
// hooks); the standard handling when the procedure does not handle it.
LRESULT Send(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);
// The standard handling of a message that is not made from input.
LRESULT DefaultHandling(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);
// The parent of a control that is still there (null once it is gone).
Window* LiveParent(Window* w);
// Sends WM_NOTIFY from a control to its parent.
LRESULT NotifyParent(Window* w, NMHDR& hdr);

// The virtual-key code of a Qt key event (0 for keys without one).
UINT VirtualKeyOf(const class QKeyEvent* e);

// The selection cause of the input being handled by a control now.
UINT CurrentCause();

// Control widgets (standard windows); each answers the standard handling
// of the messages that concern it.
QWidget* CreateTreeWidget(Window* w);
QWidget* CreateListWidget(Window* w);
QWidget* CreateEditWidget(Window* w);
QWidget* CreateComboWidget(Window* w);
QWidget* CreateListViewWidget(Window* w);
// Draws the check box of a list view row that has one (in its first cell)
// and returns the rest of the cell for the text.
QRect DrawRowCheck(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, QWidget* view);
QWidget* CreateButtonWidget(Window* w);
QWidget* CreateToolBarWidget(Window* w);
QWidget* CreateDateTimeWidget(Window* w);
QWidget* CreateStaticWidget(Window* w);
// A button's or static text's own widget shows the window's text again.
void ShowOwnText(Window* w);
// BM_GETCHECK and BM_SETCHECK of a check box or radio button.
bool ButtonDefault(Window* w, UINT msg, WPARAM wParam, LRESULT& result);
QWidget* CreateDialogWidget(Window* w, QWidget* parent);
// The standard handling of a dialog's messages (WM_CLOSE, IDOK and IDCANCEL).
bool DialogDefault(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
// A widget of the window system's own (a message box, a file dialog, one of
// their buttons) made a window, so that tests find and drive it by handle.
// It goes with the widget (or with its parent window).
HWND AdoptForeignWidget(QWidget* widget, WindowKind kind, HWND parent, UINT id, std::u16string text);
// A control's answer to a change of its WS_EX_CLIENTEDGE or WS_EX_STATICEDGE.
void ControlEdgeChanged(Window* w);
// The top-level window a window lies in.
Window* TopLevelOf(Window* w);
// Every window whose parent is parent, in creation order.
std::vector<Window*> ChildrenOf(HWND parent);
// One image of an image list, or null.
const QImage* ImageListImage(HIMAGELIST list, int index);
// What a control does with a key down whose character its window handled
// (a tree view's TVN_KEYDOWN to its parent).
void ControlKeyDown(Window* w, UINT vk);
// A control's answer to a change of its style bits.
void ControlStyleChanged(Window* w);
// Makes a window of an existing widget inside a control (a combo box's
// edit field); it goes with its parent.
HWND AdoptWidget(QWidget* widget, WindowKind kind, HWND parent, DWORD style, UINT id);
// The text of a control that keeps its own (an edit field); false for others.
bool ControlText(Window* w, std::u16string* get, const std::u16string* set);
// WM_SETFONT and the like for the control kinds.
bool ControlDefault(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Asks the window for its cursor before a mouse message (WM_SETCURSOR),
// unless a window holds the capture.
void AskCursor(Window* w, UINT mouseMessage);
// Puts a child window in its siblings' z-order after insertAfter (or
// HWND_TOP, HWND_BOTTOM); the tab order follows.
void RestackChild(Window* w, HWND insertAfter);
// A window context is released.
void ForgetWindowDC(HDC dc);

// ---- drawing -------------------------------------------------------------------
QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);
QFont FontOf(HFONT font);
HFONT DefaultFont();

// A device context over a painter that someone else owns (a paint event, a
// delegate); freed with FreeDC.
HDC PainterDC(QPainter* painter, HFONT font);
void FreeDC(HDC dc);
QImage* BitmapImage(HBITMAP bitmap);
HBITMAP BitmapFromImage(const QImage& image);
// The painter of a context (null for a measuring context) and the bitmap
// selected into it (null when none).
QPainter* DCPainter(HDC dc);
HBITMAP DCBitmap(HDC dc);
// The colour of the brush selected into the context (white without one).
COLORREF DCBrushColor(HDC dc);

// ---- the window system ------------------------------------------------------------
// A top-level window about to be shown on an X display takes the screen's
// default colormap where it has the default visual (x11.cpp).
void UseScreenColormap(QWidget* top);

}  // namespace lr::ui::detail
