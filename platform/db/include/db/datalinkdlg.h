// The data link prompt: a modal dialog in which the designer builds a
// connection to one of the two kinds of source the data layer reads, a
// SQLite file (chosen with the file dialog) or an ODBC driver or data
// source name of the driver manager's lists with server, port, database,
// user and password. OK tries the connection and stays with a message when
// it fails; only a connection that opened is handed out, its string
// without the password (the password travels beside it). It lives in
// liblrdbui.so, beside the data layer, so that the layer itself needs no
// window system.
#pragma once

#include "com/ole.h"
#include "db/datalink.h"

namespace lr::db {

// The dialog's controls.
enum : int {
  IDD_DATALINK = 100,
  IDC_LINK_SQLITE = 101,
  IDC_LINK_DRIVER = 102,
  IDC_LINK_DSN = 103,
  IDC_LINK_FILE = 111,
  IDC_LINK_BROWSE = 112,
  IDC_LINK_DRIVERS = 121,
  IDC_LINK_DSNS = 122,
  IDC_LINK_SERVER = 131,
  IDC_LINK_PORT = 132,
  IDC_LINK_DATABASE = 133,
  IDC_LINK_USER = 134,
  IDC_LINK_PASSWORD = 135,
};

// The caption of the dialog, by which a test finds it.
inline constexpr char16_t kDataLinkCaption[] = u"Data Link Properties";

// Runs the dialog owned by owner: S_OK with *result, S_FALSE when the user
// cancelled, E_UNEXPECTED without a window system, E_FAIL when the dialog
// cannot be made.
HRESULT PromptDataLink(HWND owner, DataLinkResult* result);

}  // namespace lr::db
