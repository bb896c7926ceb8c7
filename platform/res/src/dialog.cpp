// Dialog templates as text: the tokenizer, the style names and the loader.
#include "res/dialog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "com/strconv.h"
#include "res/res.h"
#include "tokens.h"

namespace lr::res {
namespace {

using detail::Token;

// Turns the text of a dialog resource into a DialogTemplate. The text is split into statements of
// tokens, and one pass over them fills the template, with small helpers checking numbers,
// coordinates and style expressions. The pass tracks whether the 'dialog' line has been seen, and
// the controls read so far show when template settings come too late. The first failure ends the
// parse with an empty result, so a caller gets a whole template or none.
struct StyleName {
  std::string_view name;
  DWORD value;
};

// The window, dialog and control styles a template may name.
constexpr StyleName kStyles[] = {
    {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_VISIBLE", 0x10000000},
    {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
    {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
    {"DS_3DLOOK", 0x0004}, {"DS_FIXEDSYS", 0x0008}, {"DS_SETFONT", 0x0040}, {"DS_MODALFRAME", 0x0080},
    {"DS_CONTROL", 0x0400}, {"DS_CENTER", 0x0800}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x0048},
    {"WS_EX_DLGMODALFRAME", 0x0001}, {"WS_EX_NOPARENTNOTIFY", 0x0004}, {"WS_EX_TOPMOST", 0x0008},
    {"WS_EX_TOOLWINDOW", 0x0080}, {"WS_EX_WINDOWEDGE", 0x0100}, {"WS_EX_CLIENTEDGE", 0x0200},
    {"WS_EX_CONTEXTHELP", 0x0400}, {"WS_EX_RIGHT", 0x1000}, {"WS_EX_CONTROLPARENT", 0x10000},
    {"WS_EX_STATICEDGE", 0x20000},
    {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
    {"BS_AUTORADIOBUTTON", 0x9}, {"BS_LEFTTEXT", 0x20}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200},
    {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00},
    {"BS_MULTILINE", 0x2000}, {"BS_FLAT", 0x8000},
    {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
    {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
    {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_ETCHEDHORZ", 0x10},
    {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_SUNKEN", 0x1000},
    {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
    {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400},
    {"CBS_DISABLENOSCROLL", 0x800},
    {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_HASSTRINGS", 0x40},
    {"LBS_NOINTEGRALHEIGHT", 0x100},
    {"LVS_ICON", 0x0}, {"LVS_REPORT", 0x1}, {"LVS_SMALLICON", 0x2}, {"LVS_LIST", 0x3}, {"LVS_SINGLESEL", 0x4},
    {"LVS_SHOWSELALWAYS", 0x8}, {"LVS_SORTASCENDING", 0x10}, {"LVS_SORTDESCENDING", 0x20},
    {"LVS_SHAREIMAGELISTS", 0x40}, {"LVS_NOLABELWRAP", 0x80}, {"LVS_AUTOARRANGE", 0x100},
    {"LVS_EDITLABELS", 0x200}, {"LVS_OWNERDATA", 0x1000}, {"LVS_NOSCROLL", 0x2000},
    {"LVS_NOCOLUMNHEADER", 0x4000}, {"LVS_NOSORTHEADER", 0x8000},
    {"TVS_HASBUTTONS", 0x1}, {"TVS_HASLINES", 0x2}, {"TVS_LINESATROOT", 0x4}, {"TVS_EDITLABELS", 0x8},
    {"TVS_DISABLEDRAGDROP", 0x10}, {"TVS_SHOWSELALWAYS", 0x20}, {"TVS_CHECKBOXES", 0x100},
    {"TVS_FULLROWSELECT", 0x1000},
    {"DTS_SHORTDATEFORMAT", 0x0}, {"DTS_UPDOWN", 0x1}, {"DTS_SHOWNONE", 0x2}, {"DTS_LONGDATEFORMAT", 0x4},
    {"DTS_TIMEFORMAT", 0x9},
};

// Kinds are compared after lower-casing, so entries here must be lower case. The size is part of
// the array's type: a new kind needs the 10 raised as well.
constexpr std::array<std::string_view, 10> kKinds = {"static",   "button",   "edit",    "combobox", "listbox",
                                                     "listview", "treeview", "datetime", "toolbar", "custom"};

constexpr DWORD kWsChild = 0x40000000, kWsVisible = 0x10000000;

// Accepts s only when all of it is a number, and leaves value untouched on failure: "-12" gives
// -12, "0x1F" gives 31, "12a" fails because parsing stops before the end.
bool Number(const std::string& s, long& value) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  bool neg = *b == '-';
  if (neg) ++b;
  int base = 10;
  // from_chars takes no 0x prefix, so it is skipped by hand. A bare "0x" has no digit after it,
  // stays decimal and fails the end check.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    b += 2;
    base = 16;
  }
  unsigned long v = 0;
  auto r = std::from_chars(b, e, v, base);
  if (r.ec != std::errc() || r.ptr != e) return false;
  value = neg ? -static_cast<long>(v) : static_cast<long>(v);
  return true;
}

// Resets value first, so a repeated style statement replaces the earlier one instead of adding to
// it. "BS_DEFPUSHBUTTON|WS_TABSTOP" gives 0x1 | 0x10000 = 0x10001. On failure value may hold the
// parts read so far; the callers then drop the whole template.
bool Style(const std::string& expr, DWORD& value, std::string& why) {
  value = 0;
  size_t start = 0;
  // The <= gives one more pass when the text is empty or ends in a bar. That pass sees an empty
  // part, neither name nor number, so "WS_POPUP|" is refused.
  while (start <= expr.size()) {
    size_t bar = expr.find('|', start);
    std::string part = expr.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    long n = 0;
    if (auto v = DialogStyleValue(part)) {
      value |= *v;
    } else if (Number(part, n) && n >= 0) {
      value |= static_cast<DWORD>(n);
    } else {
      why = "unknown style '" + part + "'";
      return false;
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return true;
}

// The range is checked before narrowing; 40000 would otherwise come out as -25536.
bool Short(const std::string& s, short& out) {
  long v = 0;
  if (!Number(s, v) || v < -32768 || v > 32767) return false;
  out = static_cast<short>(v);
  return true;
}

}  // namespace

// The match is exact and case-sensitive. A name worth 0, such as BS_PUSHBUTTON, still gives a
// value, so callers must test the optional and not the number.
std::optional<DWORD> DialogStyleValue(std::string_view name) {
  for (const StyleName& s : kStyles)
    if (s.name == name) return s.value;
  return std::nullopt;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
  DialogTemplate t;
  bool haveDialog = false;
  std::vector<detail::Statement> statements;
  if (!detail::Statements(text, statements, error)) return std::nullopt;
  std::string why;
  int lineNo = 0;
  // Holds lineNo by reference, so the message carries the line of the statement being read when
  // the check fails.
  auto fail = [&](const std::string& reason) {
    detail::LineError(error, lineNo, reason);
    return std::optional<DialogTemplate>();
  };
  for (const detail::Statement& st : statements) {
    lineNo = st.line;
    const std::vector<Token>& tok = st.tokens;
    const std::string& word = tok[0].text;
    // Nothing else is accepted until the 'dialog' line is; a second one later ends as an unknown
    // statement.
    if (!haveDialog) {
      if (word != "dialog" || tok.size() != 3 || !Short(tok[1].text, t.cx) || !Short(tok[2].text, t.cy) ||
          t.cx < 0 || t.cy < 0)
        return fail("the template starts with 'dialog <width> <height>'");
      haveDialog = true;
      continue;
    }
    if (word == "caption" || word == "style" || word == "exstyle" || word == "font") {
      if (!t.items.empty()) return fail("'" + word + "' comes before the first control");
      if (word == "caption") {
        if (tok.size() != 2 || !tok[1].quoted) return fail("caption \"<text>\"");
        t.caption = lr::Utf8ToUtf16Lossy(tok[1].text);
      } else if (word == "font") {
        long pts = 0;
        if (tok.size() != 3 || !Number(tok[1].text, pts) || pts <= 0 || pts > 72 || !tok[2].quoted)
          return fail("font <points> \"<face>\"");
        t.pointSize = static_cast<WORD>(pts);
        t.fontFace = lr::Utf8ToUtf16Lossy(tok[2].text);
      } else {
        if (tok.size() != 2 || tok[1].quoted) return fail(word + " <names joined by |>");
        if (!Style(tok[1].text, word == "style" ? t.style : t.exStyle, why)) return fail(why);
      }
      continue;
    }
    if (word != "control") return fail("unknown statement '" + word + "'");
    DialogItem item;
    long id = 0;
    // Seven tokens are the fixed part of the line, so tok[1] to tok[6] can be read below without
    // further size checks.
    if (tok.size() < 7 || !Number(tok[1].text, id) || id < -1 || id > 0xFFFF) return fail("control <id> <kind> <x> <y> <width> <height> ...");
    item.id = static_cast<int>(id);
    item.kind = tok[2].text;
    std::transform(item.kind.begin(), item.kind.end(), item.kind.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (std::find(kKinds.begin(), kKinds.end(), item.kind) == kKinds.end())
      return fail("unknown control kind '" + tok[2].text + "'");
    if (!Short(tok[3].text, item.x) || !Short(tok[4].text, item.y) || !Short(tok[5].text, item.cx) ||
        !Short(tok[6].text, item.cy) || item.cx < 0 || item.cy < 0)
      return fail("a control's rectangle is four numbers");
    // The rest is key and value pairs. The test for a missing value comes before any read of tok[i
    // + 1], so a line ending in a lone "text" is refused.
    for (size_t i = 7; i < tok.size(); i += 2) {
      const std::string& key = tok[i].text;
      if (i + 1 >= tok.size() || tok[i].quoted) return fail("'style', 'exstyle' or 'text' with its value");
      if (key == "text") {
        if (!tok[i + 1].quoted) return fail("text \"<text>\"");
        item.text = lr::Utf8ToUtf16Lossy(tok[i + 1].text);
      } else if (key == "style" || key == "exstyle") {
        if (tok[i + 1].quoted) return fail(key + " <names joined by |>");
        if (!Style(tok[i + 1].text, key == "style" ? item.style : item.exStyle, why)) return fail(why);
      } else {
        return fail("unknown control part '" + key + "'");
      }
    }
    // Must follow the loop, because Style overwrites the value it fills. A button with 0x10001
    // ends up with 0x50010001.
    item.style |= kWsChild | kWsVisible;
    t.items.push_back(std::move(item));
  }
  // Reached only when the text holds no statement, for example comments alone; any other first
  // statement has already failed in the loop. So there is no line to name.
  if (!haveDialog) {
    if (error) *error = "no 'dialog' statement";
    return std::nullopt;
  }
  return t;
}

std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, UINT id, std::string* error) {
  // This is a view of the resource's text. The parser copies what it keeps into the template's own
  // strings, so the result does not point into the module.
  std::optional<std::string_view> text = detail::ResourceText(module, id, RT_DIALOG);
  if (!text) {
    if (error) *error = "no dialog resource " + std::to_string(id);
    return std::nullopt;
  }
  return ParseDialogTemplate(*text, error);
}

}  // namespace lr::res
