// A small table-driven layout engine: a flat array of entries describes a
// tree of nested groups (a column group stacks its children top to
// bottom, a row group side by side); each child takes a fixed size, a
// percentage of its group, whatever remains, or a size that fits its
// content. The engine computes the rectangles from the owner window's
// client size and moves the child windows in one deferred batch. Split
// bars between two neighbouring entries report their moves to the owner
// through the registered message "WM_WINMGR", which also lets the engine
// ask a window for its size limits.
#pragma once

#include <cstddef>
#include <cstring>

#include "ui/placement.h"
#include "ui/window.h"

// Size types (low 4 bits of the flags) and group kinds (bits 4 to 7).
enum : WORD {
  LAYOUT_FIXED = 0x01,
  LAYOUT_PERCENT = 0x02,
  LAYOUT_REST = 0x03,
  LAYOUT_TOFIT = 0x04,
  LAYOUT_COLUMN = 0x10,
  LAYOUT_ROW = 0x20,
  LAYOUT_GROUPEND = 0xF0,
  LAYOUT_TABLEEND = 0x00,
};

struct LayoutEntry {
  LayoutEntry* next = nullptr;  // next sibling in the same group (LinkEntries)
  LayoutEntry* prev = nullptr;  // previous sibling (LinkEntries)
  RECT rect{};                  // in the owner's client coordinates
  WORD flags = 0;
  LONG id = 0;     // window id; 0 a group that places no window; -1 a spacer or an end
  LONG param = 0;  // size parameter; for a group its margins (x low, y high)

  bool IsEnd() const { return flags == LAYOUT_TABLEEND || flags == LAYOUT_GROUPEND; }
  bool IsGroup() const { return (flags & 0xF0) != 0 && flags != LAYOUT_GROUPEND; }
  bool IsColumn() const { return IsGroup() && (flags & 0xF0) == LAYOUT_COLUMN; }
  WORD SizeType() const { return flags & 0x0F; }
};

// An entry of a static table: (flags, id, param).
constexpr LayoutEntry MakeLayoutEntry(WORD flags, LONG id, LONG param) {
  LayoutEntry e;
  e.flags = flags;
  e.id = id;
  e.param = param;
  return e;
}

constexpr LONG kLayoutMaxSize = 32767;

struct SizeInfo {
  SIZE available{};  // the parent group's size, given before a window is asked
  SIZE desired{};
  SIZE minimum{0, 0};
  SIZE maximum{kLayoutMaxSize, kLayoutMaxSize};
};

// What travels with "WM_WINMGR" (lParam); wParam carries idFrom.
enum : UINT { WINMGR_GETSIZEINFO = 1, WINMGR_BARMOVED = 2 };
struct WinMgrNotify {
  HWND hwndFrom = nullptr;  // always null
  UINT idFrom = 0;
  UINT code = 0;
  // A SizeInfo for code 1; for code 2 dx, dy and 24 zero bytes.
  BYTE payload[32] = {};

  SizeInfo GetSizeInfo() const {
    SizeInfo i;
    std::memcpy(&i, payload, sizeof i);
    return i;
  }
  void SetSizeInfo(const SizeInfo& i) { std::memcpy(payload, &i, sizeof i); }
  POINT GetMove() const {
    LONG d[2];
    std::memcpy(d, payload, sizeof d);
    return POINT{d[0], d[1]};
  }
  void SetMove(LONG dx, LONG dy) {
    LONG d[2] = {dx, dy};
    std::memcpy(payload, d, sizeof d);
  }
};
static_assert(sizeof(SizeInfo) == 32);

// The registered "WM_WINMGR" message, shared by the engine, the bars and
// the owner window.
UINT WinMgrMessage();

class LayoutManager {
 public:
  LayoutManager() = default;
  virtual ~LayoutManager();
  LayoutManager(const LayoutManager&) = delete;
  LayoutManager& operator=(const LayoutManager&) = delete;

  // Replaces the current copy by a linked copy of the table up to and
  // including its end-of-table entry; false when it cannot be copied.
  bool SetTable(const LayoutEntry* table);
  LayoutEntry* Table() const { return m_table; }
  std::size_t Count() const { return m_count; }

  // Links one sibling run from first (and the runs of its groups); with a
  // parent it returns the end entry of that parent's group.
  static LayoutEntry* LinkEntries(LayoutEntry* first, LayoutEntry* parent);
  // Links the whole copy again after it was patched in place.
  void Relink();

  void CalcLayout(int cx, int cy, HWND owner);
  virtual void SetWindowPositions(HWND owner);
  virtual void GetSizeInfo(SizeInfo& info, LayoutEntry* entry, HWND owner);
  virtual void CalcGroup(LayoutEntry* group, HWND owner);
  virtual void AdjustSize(LayoutEntry* entry, bool vertical, LONG& remaining, HWND owner);
  virtual void PositionRects(LayoutEntry* group, const RECT& content, bool vertical);

  // The first entry with the id (nested ones included), or null.
  LayoutEntry* FindEntry(LONG id) const;
  // The group an entry belongs to (null for the root or an unknown entry).
  LayoutEntry* ParentOf(const LayoutEntry* entry) const;
  // Shifts the neighbours of the bar entry; false (nothing changed) when
  // the table has no such entry or the entry lacks a neighbour.
  bool MoveSplitBar(LONG id, LONG dx, LONG dy, HWND owner);
  // Asks the owner, then its child with the id, for the size info.
  static bool SendGetSizeInfo(SizeInfo& info, HWND owner, LONG id);

  // The owner window's duties: its answer to "WM_WINMGR" (0 when it does
  // not take the message) and its size handling.
  LRESULT OnWinMgr(HWND owner, WPARAM wParam, LPARAM lParam);
  void OnSize(HWND owner);

 private:
  LayoutEntry* m_table = nullptr;
  std::size_t m_count = 0;
};

// Overwrites (visible) or collapses (hidden) count entries of a table
// starting at the 1-based index, position by position against the
// snippet: visible, groups and sized entries take the snippet's entry;
// hidden, they get param 0 and a rest entry becomes fixed. End entries
// stay. The caller relinks the table afterwards.
void PatchLayoutTable(LayoutEntry* table, int index, int count, const LayoutEntry* snippet, bool visible);

// A bar that the user drags to move the boundary between the two entries
// around it; it tells its parent the move with "WM_WINMGR" (code 2) when
// the button is released.
class SplitBar : public CWindowImpl<SplitBar> {
 public:
  SplitBar() = default;
  ~SplitBar();
  HWND Create(HWND parent, const RECT& rect, LayoutManager* layout, UINT id);

  // Loads the two sizing cursors and registers the message once.
  static void InitStatics();

  // Horizontal bars lie between entries stacked top to bottom and are
  // dragged up and down.
  bool IsHorizontal();
  bool IsTracking() const { return m_tracking; }
  // The range of the mouse point during the drag (client coordinates).
  RECT Limits() const { return m_limits; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

 private:
  POINT Reduce(POINT p);
  POINT Clamp(POINT p) const;
  void ComputeLimits(POINT p);
  void DrawFeedback();
  void EndTracking();

  LayoutManager* m_layout = nullptr;
  int m_orientation = 0;  // 0 not known yet, 1 horizontal, 2 vertical
  bool m_tracking = false;
  RECT m_track{};   // screen coordinates
  POINT m_start{};  // reduced to the drag axis
  POINT m_last{};
  RECT m_limits{};
  HWND m_focusBefore = nullptr;
};
