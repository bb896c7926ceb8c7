// Dialogs: windows of the window system's own made from dialog resources
// (res/dialog.h), message boxes and the file dialogs.
//
// A dialog class derives from CDialogImpl and names its template:
//
//   class CRetrieveDlg : public CDialogImpl<CRetrieveDlg> {
//    public:
//     enum { IDD = 331 };
//     BEGIN_MSG_MAP(CRetrieveDlg)
//       MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//       COMMAND_ID_HANDLER(IDOK, OnOK)
//       COMMAND_HANDLER(207, BN_CLICKED, OnDataLink)
//     END_MSG_MAP()
//     LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { SetDlgItemText(206, u"..."); return TRUE; }
//     LRESULT OnOK(WORD, WORD id, HWND, BOOL&) { EndDialog(id); return 0; }
//     ...
//   };
//   CRetrieveDlg dlg;
//   dlg.SetResourceModule(module);   // else the resources of the library the class is in
//   INT_PTR result = dlg.DoModal(owner);
//
// DoModal makes the dialog (a QDialog with the window system's frame and
// caption), its children at the places the dialog units of its font give,
// sends WM_INITDIALOG (a TRUE answer puts the focus on the first WS_TABSTOP
// control), shows it modally and runs a nested message loop of the layer
// until EndDialog. While it runs the owner and every other window of the
// application take no input. Posted messages are kept for the loop outside;
// a quit request ends the dialog (IDCANCEL) and then the loops outside.
// Return presses the default push button (WM_COMMAND with its id, IDOK when
// there is none), Escape and the frame's close button give IDCANCEL; a
// modal dialog whose map leaves WM_COMMAND from IDOK or IDCANCEL unhandled
// ends with that id.
//
// Create(parent) makes a dialog whose template has WS_CHILD a child window
// without frame inside parent (a property page, a composite control); a
// template without WS_CHILD makes a modeless top-level dialog owned by
// parent. Either is destroyed with DestroyWindow or with its object.
//
// Children tell the dialog what happens to them as the standard controls
// do: WM_COMMAND with BN_CLICKED (buttons), EN_CHANGE (edits),
// CBN_SELCHANGE and CBN_EDITCHANGE (combo boxes), WM_NOTIFY (list and tree
// views).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/dl.h"
#include "res/dialog.h"
#include "ui/window.h"

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONHAND = MB_ICONERROR,
  MB_ICONSTOP = MB_ICONERROR,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = MB_ICONEXCLAMATION,
  MB_ICONINFORMATION = 0x40,
  MB_ICONASTERISK = MB_ICONINFORMATION,
  MB_DEFBUTTON2 = 0x100,
};

// A modal message box (QMessageBox) owned by owner (null: none) with the
// buttons (MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL) and icon
// (MB_ICONINFORMATION, MB_ICONEXCLAMATION, MB_ICONERROR, MB_ICONQUESTION) of
// type; the first button is the default unless MB_DEFBUTTON2. Returns the
// button pressed: IDOK, IDCANCEL, IDYES or IDNO; Escape or the close button
// give IDCANCEL when there is a Cancel button, IDOK for a box with OK alone
// and IDNO for Yes and No. 0 without a window system. While it runs the box
// is a window: FindModalWindow finds it by caption, GetDlgItem(box, IDOK)
// (IDCANCEL, IDYES, IDNO) gives its buttons.
int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

// The dialog functions, for any dialog made from a template.
BOOL EndDialog(HWND hDlg, INT_PTR result);
std::u16string GetDlgItemText(HWND hDlg, int id);
BOOL SetDlgItemText(HWND hDlg, int id, const char16_t* text);
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned);
// check: BST_CHECKED, BST_UNCHECKED (BST_INDETERMINATE for 3-state boxes).
BOOL CheckDlgButton(HWND hDlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND hDlg, int id);
// Checks the radio button check and clears the others with ids first to last.
BOOL CheckRadioButton(HWND hDlg, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Dialog units to pixels of the dialog's font.
BOOL MapDialogRect(HWND hDlg, RECT* rect);

namespace lr::ui {

// The window of a dialog template, its children and their fonts, before
// WM_INITDIALOG. For CDialogImpl; a child when the template has WS_CHILD
// (parent its parent), else a top-level dialog owned by parent.
HWND CreateDialogWindow(MessageTarget* target, const res::DialogTemplate& dialog, HWND parent);
// The client size in pixels that a dialog of the template has.
SIZE DialogSize(const res::DialogTemplate& dialog);
// Sends WM_INITDIALOG with init and shows a modeless or child dialog.
void InitDialog(HWND dialog, LPARAM init, bool show);
// Sends WM_INITDIALOG, shows the dialog modally and runs its loop; the
// code given to EndDialog (IDCANCEL after a quit request). The window is
// destroyed before it returns.
INT_PTR RunModalDialog(HWND dialog, HWND owner, LPARAM init);

// The font families the system has, sorted.
std::vector<std::u16string> FontFamilies();

// The modal window running now (dialog, message box or file dialog) whose
// caption is the text, the innermost one when there are several; or null.
HWND FindModalWindow(std::u16string_view caption);
// The innermost modal window running now, or null.
HWND ActiveModalWindow();

// The file dialogs (QFileDialog). filters: pairs of a name and patterns
// separated by ";" ({u"XML files", u"*.xml"}); an empty list shows every
// file. defaultExtension (without the dot) is added to a name typed
// without one. The chosen path, or std::nullopt when the user cancels.
// Saving over an existing file asks first when overwritePrompt.
struct FileFilter {
  std::u16string name;
  std::u16string patterns;
};
struct FileDialogOptions {
  std::u16string title;
  std::u16string fileName;  // proposed name or path
  std::vector<FileFilter> filters;
  std::u16string defaultExtension;
  bool overwritePrompt = true;
};
std::optional<std::u16string> GetOpenFileName(HWND owner, const FileDialogOptions& options);
std::optional<std::u16string> GetSaveFileName(HWND owner, const FileDialogOptions& options);

}  // namespace lr::ui

// ---- dialog classes -------------------------------------------------------------

// A dialog of class T made from the template T::IDD of its resource module.
template <class T, class TBase = CWindow>
class CDialogImpl : public TBase, public lr::ui::MessageTarget {
 public:
  // Where the template is read; by default the library that holds T.
  void SetResourceModule(HMODULE module) { m_hResourceModule = module; }
  HMODULE GetResourceModule() const { return m_hResourceModule ? m_hResourceModule : LR_THIS_MODULE(); }
  // The template T::IDD; std::nullopt when the module has none.
  std::optional<lr::res::DialogTemplate> GetTemplate() const {
    return lr::res::LoadDialogTemplate(GetResourceModule(), static_cast<UINT>(T::IDD));
  }

  // The result given to EndDialog; -1 when the dialog cannot be made.
  INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM init = 0) {
    auto t = GetTemplate();
    if (!t || this->m_hWnd) return -1;
    HWND h = lr::ui::CreateDialogWindow(this, *t, owner);
    if (!h) return -1;
    return lr::ui::RunModalDialog(h, owner, init);
  }
  // A child dialog (template with WS_CHILD) or a modeless one; null on failure.
  HWND Create(HWND parent, LPARAM init = 0) {
    auto t = GetTemplate();
    if (!t || this->m_hWnd) return nullptr;
    HWND h = lr::ui::CreateDialogWindow(this, *t, parent);
    if (h) lr::ui::InitDialog(h, init, (t->style & WS_VISIBLE) != 0 || (t->style & WS_CHILD) == 0);
    return this->m_hWnd ? h : nullptr;
  }
  BOOL EndDialog(INT_PTR result) { return ::EndDialog(this->m_hWnd, result); }

  std::u16string GetDlgItemText(int id) const { return ::GetDlgItemText(this->m_hWnd, id); }
  BOOL SetDlgItemText(int id, const char16_t* text) { return ::SetDlgItemText(this->m_hWnd, id, text); }
  BOOL CheckDlgButton(int id, UINT check) { return ::CheckDlgButton(this->m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(this->m_hWnd, id); }
  BOOL CheckRadioButton(int first, int last, int check) { return ::CheckRadioButton(this->m_hWnd, first, last, check); }
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM w = 0, LPARAM l = 0) {
    return ::SendDlgItemMessage(this->m_hWnd, id, msg, w, l);
  }
  BOOL MapDialogRect(RECT* rect) const { return ::MapDialogRect(this->m_hWnd, rect); }

  void AttachHandle(HWND hWnd) override { this->m_hWnd = hWnd; }
  LRESULT DefWindowProc(UINT msg, WPARAM w, LPARAM l) { return ::DefWindowProc(this->m_hWnd, msg, w, l); }

 protected:
  ~CDialogImpl() {
    if (HWND h = this->m_hWnd) {
      lr::ui::DetachTarget(h);
      this->m_hWnd = nullptr;
      ::DestroyWindow(h);
    }
  }

 private:
  HMODULE m_hResourceModule = nullptr;
};

// WM_COMMAND handlers of a message map: func(WORD code, WORD id, HWND ctl, BOOL& handled).
#define COMMAND_HANDLER(id, code, func)                                                              \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id) && HIWORD(wParam) == (code)) { \
    bHandled = TRUE;                                                                                \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);       \
    if (bHandled) return TRUE;                                                                      \
  }
#define COMMAND_ID_HANDLER(id, func)                                                          \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id)) {                       \
    bHandled = TRUE;                                                                         \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                               \
  }
#define COMMAND_CODE_HANDLER(code, func)                                                      \
  if (uMsg == WM_COMMAND && HIWORD(wParam) == (code)) {                                      \
    bHandled = TRUE;                                                                         \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                               \
  }
#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                              \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast)) {         \
    bHandled = TRUE;                                                                             \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);     \
    if (bHandled) return TRUE;                                                                   \
  }
// WM_NOTIFY handlers: func(int idCtrl, NMHDR* hdr, BOOL& handled).
#define NOTIFY_HANDLER(id, cd, func)                                                          \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id) && \
      reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(cd)) {                      \
    bHandled = TRUE;                                                                          \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);     \
    if (bHandled) return TRUE;                                                                \
  }
#define NOTIFY_ID_HANDLER(id, func)                                                            \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id)) { \
    bHandled = TRUE;                                                                           \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);      \
    if (bHandled) return TRUE;                                                                 \
  }
#define NOTIFY_CODE_HANDLER(cd, func)                                                      \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(cd)) { \
    bHandled = TRUE;                                                                       \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);  \
    if (bHandled) return TRUE;                                                             \
  }
