// Condition rows over a Schema control made by ProgID: a document with the
// default function definitions and a few of the test's own, conditions
// built through the model, and a window with a tree view whose items the
// rows draw (the window answers the tree's custom drawing as the control
// does).
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConditionNode.h"
#include "FTreeRows.h"
#include "ModelHelpers.h"
#include "RowDocs.h"
#include "RowHost.h"
#include "SchemaFixture.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/window.h"

namespace lrtest {

namespace in = lr::ui::input;

inline std::string Utf8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }

inline std::u16string RowDocument() { return ftreedocs::RowDocument(QueryXml()); }

class RowTest : public SchemaTest {
 public:
  void SetUp() override {
    SchemaTest::SetUp();
    ASSERT_EQ(S_OK, Load(RowDocument()));
    ASSERT_EQ(S_OK, schema->get_Query(&query));
    ASSERT_EQ(S_OK, query->get_RootCondition(&root));
    ASSERT_TRUE(host.Create(nullptr, RECT{40, 40, 640, 440}, u"Rows", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    RECT client{};
    host.GetClientRect(&client);
    ASSERT_TRUE(host.CreateTree(client, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS));
    in::ProcessEventsUntil([] { return false; }, 30);
  }
  void TearDown() override {
    ClearRows();
    if (host.IsWindow()) host.DestroyWindow();
    root.Release();
    query.Release();
    SchemaTest::TearDown();
  }

  CComPtr<IFunction> Add(IFunction* parent, const char16_t* name) { return ftreemodel::Add(query, parent, name); }
  static CComPtr<IOperands> Operands(IFunction* f) { return ftreemodel::Operands(f); }
  static CComPtr<IOperand> Op(IFunction* f, LONG i) { return ftreemodel::Op(f, i); }
  static CComPtr<IFunction> Sub(IFunction* parent, LONG i) { return ftreemodel::Sub(parent, i); }
  void SetColumn(IFunction* f, LONG i, const char16_t* column) { ftreemodel::SetColumn(schema, f, i, column); }
  static void SetConst(IFunction* f, LONG i, const CComVariant& v) { ftreemodel::SetConst(f, i, v); }
  static void Invert(IFunction* f) { EXPECT_EQ(S_OK, f->put_Inverted(VARIANT_TRUE)); }

  // A row for the condition (with rows for what it holds) under parent's
  // item (null: at the top).
  CConditionNode* AddRow(IFunction* f, CConditionNode* parent = nullptr) {
    EXPECT_EQ(S_OK, rowsTree.BuildNode(parent ? parent->m_item : TVI_ROOT, f));
    return rowsTree.Find(f);
  }
  void MeasureRow(CConditionNode* node) {
    HDC dc = ::GetDC(host.tree);
    EXPECT_EQ(S_OK, node->Measure(dc));
    ::ReleaseDC(host.tree, dc);
  }
  void ClearRows() { rowsTree.Clear(); }
  // Every row, in the order of the items.
  std::vector<CConditionNode*> AllRows() {
    std::vector<CConditionNode*> out;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
      for (; item; item = host.tree.GetNextSiblingItem(item)) {
        out.push_back(rowsTree.NodeOf(item));
        walk(host.tree.GetChildItem(item));
      }
    };
    walk(host.tree.GetRootItem());
    return out;
  }

  // The parts of a row: placeholders in brackets, literal text in
  // parentheses.
  static std::string Parts(const CConditionNode* node) {
    std::string s;
    for (int i = 0; i < node->PartCount(); ++i) {
      const CTemplatePart* p = node->Part(i);
      std::string t = Utf8(Str(p->m_text));
      s += p->IsPlaceholder() ? "[" + t + "]" : "(" + t + ")";
    }
    return s;
  }

  // Lets the window system paint what is pending.
  static void Settle() { in::ProcessEventsUntil([] { return false; }, 30); }

  CComPtr<IQuery> query;
  CComPtr<IFunction> root;
  RowHost host;
  CConditionTree rowsTree{&host};
};

inline std::string ArtifactPath(const char* name) {
  std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Distance between two colours (sum over the channels).
inline int ColorDistance(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

}  // namespace lrtest
