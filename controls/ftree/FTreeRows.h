// The condition tree of the FTree control: one tree item per condition of
// the query, each drawn by its row, kept in a map from the condition to its
// row. Building, rebuilding parts of it, deleting items and the horizontal
// extent of the rows live here; the control owns one and drives it from
// the schema's events and its commands.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "ConditionNode.h"

class CConditionTree {
 public:
  explicit CConditionTree(CConditionNodeOwner* owner) : m_owner(owner) {}
  ~CConditionTree() { Clear(); }
  CConditionTree(const CConditionTree&) = delete;
  CConditionTree& operator=(const CConditionTree&) = delete;

  CTreeViewCtrl Tree() const { return CTreeViewCtrl(m_owner->GetTreeWindow()); }

  // Deletes every row and item.
  void Clear();
  // Clears, then builds the tree from the condition (none: empty).
  HRESULT Build(IFunction* root);
  // An item for the condition as the last child of parent (TVI_ROOT for
  // the top), with its row, and items for the conditions it holds when it
  // is a group. A failed model call ends the building with its HRESULT;
  // what was built stays.
  HRESULT BuildNode(HTREEITEM parent, IFunction* condition);
  // Deletes the item's descendants with their rows.
  void DeleteChildItems(HTREEITEM item);
  // Items for the conditions the item's condition holds now.
  HRESULT BuildChildItems(HTREEITEM item);
  // Deletes the item with its descendants and their rows.
  void DeleteItem(HTREEITEM item);
  // Renders and measures a row again (with invalidate, brings its current
  // part back into range and into view first) and repaints the tree at once.
  void Rerender(CConditionNode* node, bool invalidate);
  // Measures every row again (after a change of the tree's font).
  void MeasureAll();
  // Gives the tree a horizontal extent that covers the widest visible row.
  void Relayout();

  // The row of a condition (by its object), of an item; null when none.
  CConditionNode* Find(IUnknown* condition) const;
  CConditionNode* NodeOf(HTREEITEM item) const;
  CConditionNode* SelectedNode() const;
  bool Clearing() const { return m_clearing; }
  std::size_t Count() const { return m_nodes.size(); }
  // The greatest width of the rows shown (after Relayout).
  LONG WidestRow() const { return m_widest; }

 private:
  HRESULT BuildNode(HTREEITEM parent, IFunction* condition, HDC dc);
  HRESULT BuildChildren(CConditionNode* node, HDC dc);
  // Whether the row's ancestors are all expanded; whether it lies below item.
  bool Shown(const CConditionNode* node) const;
  bool Below(const CConditionNode* node, HTREEITEM item) const;
  static IUnknown* Key(IUnknown* object);

  CConditionNodeOwner* m_owner;
  // Keyed by the condition's identity (its IUnknown), held by the row.
  std::unordered_map<IUnknown*, std::unique_ptr<CConditionNode>> m_nodes;
  bool m_clearing = false;
  LONG m_widest = 0;
  // The widths of the texts of the rows, in the tree's font.
  CConditionNode::TextWidths m_widths;
  // The rows' columns, held while many rows are built.
  CRowKeepAlive m_keep;
  int m_building = 0;
};
