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
#include "SchemaFixture.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/window.h"

namespace lrtest {

namespace in = lr::ui::input;

inline std::string Utf8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }

inline std::u16string DefaultDefinitions() {
  std::string text = ReadFile(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML");
  std::size_t start = text.find("<functiondefs");
  std::size_t end = text.rfind("</functiondefs>");
  return U(text.substr(start, end - start));
}

// An operator over one column and n pivot constants, with its display
// template.
inline std::u16string OperatorDef(const char16_t* name, const char16_t* display, const std::u16string& tmpl,
                                  int constants) {
  std::u16string s = u"<functiondef name='" + std::u16string(name) + u"' displayName='" + display +
                     u"' kind='operator' templateSQL='{1}' templateDisplay='" + tmpl +
                     u"'><operanddefs><operanddef allowedKinds='field' allowedTypes='N,S,D,B'/>";
  for (int i = 0; i < constants; ++i) s += u"<operanddef allowedKinds='const' allowedTypes='pivot'/>";
  return s + u"</operanddefs></functiondef>";
}

// The defaults, then definitions of the test's own.
inline std::u16string RowDefinitions() {
  return DefaultDefinitions() + OperatorDef(u"inlist", u"in", u"{1} {func} ({2}, {3}, {4})", 3) +
         OperatorDef(u"zero", u"zero", u"{0} x", 1) + OperatorDef(u"three", u"three", u"{1} {func} {3}", 1) +
         OperatorDef(u"letter", u"letter", u"{x}", 1) + OperatorDef(u"blank", u"blank", u"{ }", 1) +
         OperatorDef(u"ten", u"ten", u"{10}", 1) + OperatorDef(u"empty", u"empty", u"", 1) +
         OperatorDef(u"nobraces", u"nobraces", u"no {} braces", 1) +
         OperatorDef(u"unclosed", u"unclosed", u"{ab}c} {1", 1) +
         OperatorDef(u"lead", u"lead", u"where {1} {func}", 1) +
         u"<functiondef name='first' displayName='first of' kind='logoperator' templateSQL='and' "
         u"templateDisplay='{func} with {1}'/>"
         u"</functiondefs>";
}

inline std::u16string RowDocument() {
  return u"<schema><tables>"
         u"<table name='Orders'><columns>"
         u"<column name='ID' type='Integer'/><column name='Note' type='VarWChar'/>"
         u"<column name='Placed' type='Date'/><column name='Paid' type='Boolean'/>"
         u"<column name='Amount' type='Double'/>"
         u"</columns><keys/></table>"
         u"</tables>"
         u"<ltables level='0'><ltable name='Orders' dispName='Bestellung'><lcolumns>"
         u"<lcolumn name='ID' dispName='Nummer'/><lcolumn name='Note' dispName='Straße'/>"
         u"<lcolumn name='Placed' dispName='Placed'/><lcolumn name='Paid' dispName='Paid'/>"
         u"<lcolumn name='Amount' dispName='Amount'/>"
         u"</lcolumns><ltables level='1'/></ltable></ltables>" +
         QueryXml() + RowDefinitions() + u"</schema>";
}

// A top-level window holding a tree view; it draws the tree's items through
// their rows and stands for the control the rows belong to.
class RowHost : public CWindowImpl<RowHost>, public CConditionNodeOwner {
 public:
  CTreeViewCtrl tree;
  bool enabled = true;
  VARIANT_BOOL fullNames = VARIANT_TRUE;
  COLORREF backSel = GetSysColor(COLOR_HIGHLIGHT);
  COLORREF textSel = GetSysColor(COLOR_HIGHLIGHTTEXT);
  COLORREF active = GetSysColor(COLOR_ACTIVECAPTION);
  COLORREF backInactive = GetSysColor(COLOR_INACTIVEBORDER);

  HWND GetTreeWindow() const override { return tree.m_hWnd; }
  bool IsControlEnabled() const override { return enabled; }
  VARIANT_BOOL GetShowFullNames() const override { return fullNames; }
  COLORREF GetBackSelRGB() const override { return backSel; }
  COLORREF GetTextSelRGB() const override { return textSel; }
  COLORREF GetActiveRGB() const override { return active; }
  COLORREF GetBackInactiveRGB() const override { return backInactive; }
  std::u16string_view GetNotText() const override { return u"not"; }

  BEGIN_MSG_MAP(RowHost)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->hwndFrom != tree.m_hWnd || hdr->code != NM_CUSTOMDRAW) {
      bHandled = FALSE;
      return 0;
    }
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      if (auto* node = reinterpret_cast<CConditionNode*>(cd->nmcd.lItemlParam)) node->Draw(cd);
      return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
  }
};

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
    ASSERT_TRUE(host.tree.Create(host, client, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 1));
    in::ProcessEventsUntil([] { return false; }, 30);
  }
  void TearDown() override {
    ClearRows();
    if (host.IsWindow()) host.DestroyWindow();
    root.Release();
    query.Release();
    SchemaTest::TearDown();
  }

  // A new condition of the definition added below parent, as the tree
  // hands it out.
  CComPtr<IFunction> Add(IFunction* parent, const char16_t* name) {
    CComPtr<IFunction> f;
    EXPECT_EQ(S_OK, query->CreateFunction(CComBSTR(name), &f));
    CComPtr<IOperands> list = Operands(parent);
    EXPECT_EQ(S_OK, list->Add(CComVariant(static_cast<IDispatch*>(f.p))));
    LONG n = 0;
    list->get_Count(&n);
    return Sub(parent, n);
  }
  static CComPtr<IOperands> Operands(IFunction* f) {
    CComPtr<IOperands> list;
    EXPECT_EQ(S_OK, f->get_Operands(&list));
    return list;
  }
  static CComPtr<IOperand> Op(IFunction* f, LONG i) {
    CComPtr<IOperand> op;
    EXPECT_EQ(S_OK, Operands(f)->get_Item(CComVariant(i), &op));
    return op;
  }
  static CComPtr<IFunction> Sub(IFunction* parent, LONG i) {
    CComVariant v;
    EXPECT_EQ(S_OK, Op(parent, i)->get_Value(&v));
    CComPtr<IFunction> f;
    if (v.vt == VT_DISPATCH && v.pdispVal) v.pdispVal->QueryInterface(IID_IFunction, reinterpret_cast<void**>(&f));
    return f;
  }
  CComPtr<ILColumn> Col(const char16_t* name) {
    return Object<ILColumn>(u"ltables/ltable!Orders/lcolumns/lcolumn!" + std::u16string(name));
  }
  void SetColumn(IFunction* f, LONG i, const char16_t* column) {
    CComPtr<ILColumn> c = Col(column);
    EXPECT_EQ(S_OK, Op(f, i)->put_Value(CComVariant(static_cast<IDispatch*>(c.p))));
  }
  void SetConst(IFunction* f, LONG i, const CComVariant& v) { EXPECT_EQ(S_OK, Op(f, i)->put_Value(v)); }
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
