// Dialog resources: a dialog template written as text of this project's own
// format, embedded like every other resource (type DIALOG, by number) and
// read back as a DialogTemplate that the user-interface layer turns into a
// dialog window.
//
// The format, UTF-8, one statement a line; "#" starts a comment line:
//
//   dialog 238 58                        # width and height in dialog units
//   caption "Retreive schema from database"
//   font 8 "MS Sans Serif"               # points and face
//   style WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME
//   exstyle WS_EX_CONTEXTHELP
//   control 1 button 179 39 50 14 style BS_DEFPUSHBUTTON|WS_TABSTOP text "Generate"
//   control -1 static 7 7 58 8 text "Connection string:"
//   control 206 edit 7 18 205 12 style ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP
//
// `dialog` comes first; `caption`, `font`, `style` and `exstyle` follow in
// any order before the first control. A control line gives its id (-1 for
// none), its kind, its rectangle (x, y, width, height in dialog units) and
// then, in any order, `style`, `exstyle` and `text`. Kinds: static, button,
// edit, combobox, listbox, listview, treeview, datetime, toolbar and custom
// (a plain child window the dialog's code fills, such as a control host).
// A style is names or numbers (decimal or 0x hex) joined by "|" without
// spaces; every control is WS_CHILD|WS_VISIBLE besides what it names.
// Texts are in double quotes with the escapes \\ \" \n \t. Controls are
// listed in tab order; a WS_GROUP control starts a group (radio buttons of
// one group exclude each other).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"

namespace lr::res {

struct DialogItem {
  int id = -1;
  std::string kind;  // one of the kinds above, lower case
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
};

struct DialogTemplate {
  short cx = 0, cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string caption;
  std::u16string fontFace;  // empty: the system's dialog font
  WORD pointSize = 8;
  std::vector<DialogItem> items;
};

// The template written as text; std::nullopt with the line and the reason in
// *error when it is not well formed.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error = nullptr);

// Dialog resource `id` of the module (type DIALOG); std::nullopt when the
// module has no such resource or its text is not well formed.
std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, UINT id, std::string* error = nullptr);

// The value of a style name used in templates (WS_TABSTOP, BS_AUTOCHECKBOX
// ...); std::nullopt for a name the format does not know.
std::optional<DWORD> DialogStyleValue(std::string_view name);

}  // namespace lr::res
