// One row of the condition tree: the condition of a tree item drawn as the
// pieces of its definition's display template, literal text and
// selectable placeholders (an operand, the function's name, an error
// text). One placeholder is the row's current part, the one the keys and
// the mouse edit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/comptr.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "ui/controls.h"
#include "ui/gdi.h"

// What a row needs of the control that shows it: its tree window, its
// colours (as RGB), whether it is enabled and how it names columns.
class CConditionNodeOwner {
 public:
  virtual HWND GetTreeWindow() const = 0;
  virtual bool IsControlEnabled() const = 0;
  // Only -1 (true) shows columns by their full display name.
  virtual VARIANT_BOOL GetShowFullNames() const = 0;
  virtual COLORREF GetBackSelRGB() const = 0;
  virtual COLORREF GetTextSelRGB() const = 0;
  virtual COLORREF GetActiveRGB() const = 0;
  virtual COLORREF GetBackInactiveRGB() const = 0;
  // The word put before the name of a negated function ("not").
  virtual std::u16string_view GetNotText() const = 0;

 protected:
  ~CConditionNodeOwner() = default;
};

class CConditionNode;

// Model objects held while rows are rendered: the operands after the first
// read the first one's column again (its type), and rows of one query share
// their columns and definitions, so they find these alive in the Schema control's object
// cache instead of having them made anew for every reading.
class CRowKeepAlive {
 public:
  // The linked column with its linked table, table, columns and column.
  void Column(ILColumn* column);
  // A definition the rows read (the rows of a batch share a few).
  void Definition(IFunctionDef* def);
  void Clear() {
    m_held.clear();
    m_seen.clear();
  }

 private:
  void Hold(IUnknown* object) {
    if (object) m_held.emplace_back(object);
  }
  std::unordered_map<IUnknown*, bool> m_seen;
  std::vector<CComPtr<IUnknown>> m_held;
};

// One piece of a row.
class CTemplatePart {
 public:
  enum Kind : UINT { kLiteral = 0, kPlaceholder = 1 };

  explicit CTemplatePart(CConditionNode* owner) : m_owner(owner) {}

  // The text from the operand or the function; on a failure of the model
  // the text stays as it was.
  void UpdateText();
  // Places the part on the item's current position in the tree.
  void UpdateRect();
  void Draw(NMTVCUSTOMDRAW* cd);
  // Scrolls the tree until the part is in view.
  void EnsureVisible();

  LONG Width() const { return m_rect.right - m_rect.left; }
  bool IsPlaceholder() const { return m_kind == kPlaceholder; }

  RECT m_rect{};       // client coordinates of the tree window
  LONG m_xOffset = 0;  // from the left edge of the item's text area
  UINT m_kind = kPlaceholder;
  CComBSTR m_text;
  CConditionNode* m_owner;
  CComPtr<IOperand> m_operand;  // numbered placeholders only
};

class CConditionNode {
 public:
  // Computes the depth from the item's ancestors in the tree.
  CConditionNode(CConditionNodeOwner* owner, HTREEITEM item);
  virtual ~CConditionNode();
  CConditionNode(const CConditionNode&) = delete;
  CConditionNode& operator=(const CConditionNode&) = delete;

  void SetCondition(IFunction* condition) { m_condition = condition; }
  IFunction* GetCondition() const { return m_condition; }

  // Rebuilds the parts from the condition's display template. A failed
  // call of the model ends the rendering with its HRESULT; the parts made
  // so far stay. The current index is left as it is.
  HRESULT RenderTemplate();
  // Widths of texts in the tree's font, kept by whoever measures many rows.
  using TextWidths = std::unordered_map<std::u16string, LONG>;
  // Sets the offsets and widths of the parts and the node's width, with
  // the tree's font selected into dc (widths: texts measured before).
  HRESULT Measure(HDC dc, TextWidths* widths = nullptr);
  // Draws every part on the context of the item's custom drawing.
  void Draw(NMTVCUSTOMDRAW* cd);
  // The part under the point (its x only), as last placed; the later one
  // where two touch; null when none.
  CTemplatePart* HitTestPart(POINT pt) const;
  // Makes the part current; with none, the first placeholder.
  void SetCurrentPart(CTemplatePart* part);
  // The next placeholder from start towards the end (forward) or the
  // beginning, start itself excluded when exclusive; at or beyond the
  // limit the limit itself; -1 when there is none.
  int FindPlaceholder(int start, bool forward, bool exclusive) const;
  // VK_LEFT and VK_RIGHT move the current part to the neighbouring
  // placeholder; other keys do nothing.
  void MoveCurrentPart(UINT vk);
  // Brings the current index into range, scrolls the current part into
  // view and repaints the row.
  void Invalidate();
  void EnsureCurrentVisible();
  HRESULT ClearParts();

  // The current part, null when the index is not valid.
  CTemplatePart* GetCurrentPart() const;
  int IndexOf(const CTemplatePart* part) const;
  int PartCount() const { return static_cast<int>(m_parts.size()); }
  CTemplatePart* Part(int index) const { return m_parts[static_cast<std::size_t>(index)].get(); }

  CConditionNodeOwner* Owner() const { return m_owner; }
  // Holds a column operand's objects until the rendering ends (or, with a
  // keeper set by whoever renders many rows, until that one lets go).
  void KeepWhileRendering(ILColumn* column);
  CRowKeepAlive* m_keeper = nullptr;
  // The definition read by the rendering under way.
  CComPtr<IFunctionDef> m_renderedDef;
  CTreeViewCtrl Tree() const { return CTreeViewCtrl(m_owner->GetTreeWindow()); }

  HTREEITEM m_item;
  LONG m_depth = 0;
  CComPtr<IFunction> m_condition;
  std::vector<std::unique_ptr<CTemplatePart>> m_parts;
  LONG m_current = 0;
  LONG m_width = 0;

 private:
  CTemplatePart* Append(UINT kind, std::u16string_view text);

  CConditionNodeOwner* m_owner;
  bool m_rendering = false;
  CRowKeepAlive m_keep;
};
