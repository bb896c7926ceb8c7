// FTree as a host meets it: liblr.so and liblruiw32.so registered into a
// fresh store, a Schema control and an FTree on a form with a window, the
// FTree bound to the Schema control, conditions built through the model,
// and helpers that find rows and their parts on the screen.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "ModelHelpers.h"
#include "RowDocs.h"

namespace ftreetest {

using namespace ctltest;
using lr::ole::ControlPlace;

using lrtest::Escape;

// The root name is escaped, but operands is inserted as it stands and must already be well-formed
// XML. By default the query is an "and" without operands.
inline std::u16string RootQuery(const std::u16string& root = u"and", const std::u16string& operands = u"") {
  return u"<query><selected/><function fdefid='" + Escape(u"functiondefs/functiondef!" + root) +
         u"' inverted='0'><operands>" + operands + u"</operands></function></query>";
}

// Tests can look at the same conditions from two sides: the model helpers read them through the
// schema's query, the control helpers through the tree window. Comparing Model(root) with Shown()
// checks that the two agree.
class FTreeTest : public ControlsTest {
 protected:
  // The order matters: the form must exist before controls are added, and the document is loaded
  // before the binding, so FTree meets a schema that already has a query. The window handles are
  // fetched last, once the form is shown.
  void SetUp() override {
    ControlsTest::SetUp();
    MakeForm();
    schema = Add<ISchema>(u"Lr.Schema", u"Schema1", ControlPlace{0, 0, 20, 20});
    ftree = Add<IFTree>(u"Lr.FTree", u"FTree1", ControlPlace{10, 10, 560, 300});
    ASSERT_TRUE(schema && ftree);
    ShowForm(600, 340);
    ASSERT_EQ(S_OK, LoadDocument(RootQuery()));
    CComQIPtr<IDispatch> disp(schema);
    ASSERT_EQ(S_OK, ftree->put_SchemaControl(disp));
    LONG h = 0;
    ftree->get_Window(&h);
    // The interface passes the window as a LONG, which is widened before it becomes a handle.
    control = reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
    // The tree is taken to be the control's first child window.
    tree = CTreeViewCtrl(GetWindow(control, GW_CHILD));
    ASSERT_TRUE(tree.IsWindow());
    Settle();
  }
  // Model references are dropped before the controls, and all of them before the base tears down.
  void TearDown() override {
    root.Release();
    query.Release();
    ftree.Release();
    schema.Release();
    ControlsTest::TearDown();
  }

  HRESULT LoadDocument(const std::u16string& queryXml) {
    fs::path file = dir / "schema.xml";
    {
      // The inner block closes the stream, so the whole text is on disk before the schema reads
      // it.
      std::ofstream out(file, std::ios::binary);
      out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" << U8(ftreedocs::RowDocument(queryXml));
    }
    HRESULT hr = schema->load(CComVariant(file.u16string().c_str()));
    // Done even when the load failed, so query and root reflect whatever the schema holds now.
    Reread();
    return hr;
  }
  // Needed after anything that replaces the schema's query, as the cached pointers would still
  // refer to the old one. Without a query, root stays null.
  void Reread() {
    query.Release();
    root.Release();
    schema->get_Query(&query);
    if (query) query->get_RootCondition(&root);
  }

  // The condition never holds, so events are processed until the limit of 30 runs out.
  static void Settle() { in::ProcessEventsUntil([] { return false; }, 30); }

  // ---- the model ------------------------------------------------------------------------
  CComPtr<IFunction> Add(IFunction* parent, const char16_t* def) { return ftreemodel::Add(query, parent, def); }
  using ControlsTest::Add;
  static CComPtr<IOperands> Operands(IFunction* f) { return ftreemodel::Operands(f); }
  static LONG Count(IFunction* f) { return ftreemodel::Count(f); }
  static CComPtr<IOperand> Op(IFunction* f, LONG i) { return ftreemodel::Op(f, i); }
  static CComPtr<IFunction> Sub(IFunction* parent, LONG i) { return ftreemodel::Sub(parent, i); }
  CComPtr<ILColumn> Col(const char16_t* name) { return ftreemodel::Column(schema, name); }
  void SetColumn(IFunction* f, LONG i, const char16_t* column) { ftreemodel::SetColumn(schema, f, i, column); }
  static void SetConst(IFunction* f, LONG i, const CComVariant& v) { ftreemodel::SetConst(f, i, v); }
  static std::u16string DefName(IFunction* f) {
    CComPtr<IFunctionDef> d;
    // A missing function or definition shows up as "?" in the compared strings instead of stopping
    // the test.
    if (!f || FAILED(f->get_Definition(&d)) || !d) return u"?";
    CComBSTR n;
    d->get_Name(&n);
    return Str(n);
  }
  // The condition tree of the model: "and(equality,or(isnull))".
  static std::string Model(IFunction* f) {
    std::string s = U8(DefName(f));
    CComBSTR kind;
    f->get_Kind(&kind);
    // Only logical operators list their operands; other conditions are shown by name alone. An
    // operator without operands gives "and()".
    if (Str(kind) != u"logoperator") return s;
    s += "(";
    // Operands are numbered from 1.
    for (LONG i = 1; i <= Count(f); ++i) {
      if (i > 1) s += ",";
      s += Model(Sub(f, i));
    }
    return s + ")";
  }
  std::u16string Where() {
    CComBSTR w;
    EXPECT_EQ(S_OK, query->get_SQLwhere(&w));
    return Str(w);
  }
  static std::u16string OperandState(IOperand* op) {
    if (!op) return u"none";
    LONG i = 0;
    op->get_Index(&i);
    VARIANT_BOOL empty = VARIANT_FALSE;
    op->get_IsEmpty(&empty);
    // The index is written as one character, so it reads correctly only from 0 to 9.
    return u"operand " + std::u16string(1, char16_t(u'0' + i)) + (empty == VARIANT_TRUE ? u" empty" : u" set");
  }

  // ---- the control ----------------------------------------------------------------------
  CComPtr<IFunction> Selected() {
    CComPtr<IFunction> f;
    EXPECT_EQ(S_OK, ftree->get_SelectedFunction(&f));
    return f;
  }
  // "operand 2 set", "operand 1 empty", or "none" (the function or no selection).
  std::u16string Current() {
    CComPtr<IOperand> op;
    EXPECT_EQ(S_OK, ftree->get_SelectedOperand(&op));
    return OperandState(op);
  }
  // The tree's items as the model's tree; the selection is kept.
  std::string Shown() {
    // Item texts are not read. Each item is selected in turn and the control is asked which
    // function that is, so the result also proves the link between items and model. The selection
    // really moves during the walk, and the control reacts to it.
    HTREEITEM keep = tree.GetSelectedItem();
    std::function<std::string(HTREEITEM)> walk = [&](HTREEITEM item) {
      tree.SelectItem(item);
      std::string s = U8(DefName(Selected()));
      HTREEITEM child = tree.GetChildItem(item);
      // Childless operators get their parentheses too, to match what Model gives for them.
      if (child || s == "and" || s == "or") {
        s += "(";
        for (bool first = true; child; child = tree.GetNextSiblingItem(child), first = false)
          s += (first ? "" : ",") + walk(child);
        s += ")";
      }
      return s;
    };
    std::string out;
    // Several top-level items would be joined without a separator; an empty tree gives an empty
    // string.
    for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item)) out += walk(item);
    if (keep)
      tree.SelectItem(keep);
    else
      tree.SelectItem(nullptr);
    return out;
  }
  // The item of a condition (found by selecting each), or null.
  HTREEITEM ItemOf(IFunction* f) {
    HTREEITEM keep = tree.GetSelectedItem();
    HTREEITEM found = nullptr;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
      for (; item && !found; item = tree.GetNextSiblingItem(item)) {
        tree.SelectItem(item);
        CComPtr<IFunction> s = Selected();
        // COM promises one identity only for IUnknown, so both sides are reduced to it before
        // comparing. f must not be null.
        CComPtr<IUnknown> a, b;
        if (s) s->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        if (a == b) found = item;
        // Once the item is found, this call and the loops above it end at once.
        walk(tree.GetChildItem(item));
      }
    };
    walk(tree.GetRootItem());
    tree.SelectItem(keep);
    return found;
  }
  // The centre of part index of the row, whose part texts are given.
  POINT PartCenter(HTREEITEM item, const std::vector<std::u16string>& parts, size_t index) {
    // The parts are laid end to end from the left edge of the label, so they must include any
    // spaces drawn between them, and index must be below their number. With widths 30, 10 and 40,
    // index 2 starts at left + 40 and its centre is left + 60.
    RECT label{};
    EXPECT_TRUE(tree.GetItemRect(item, &label, TRUE));
    HDC dc = ::GetDC(tree);
    // Measuring needs the tree's own font; a fresh device context has another, and the widths
    // would not match the screen.
    SelectObject(dc, tree.GetFont());
    LONG x = label.left;
    LONG w = 0;
    for (size_t i = 0; i <= index; ++i) {
      RECT r{};
      DrawText(dc, parts[i], &r, DT_CALCRECT | DT_SINGLELINE);
      w = RectWidth(r);
      if (i < index) x += w;
    }
    ::ReleaseDC(tree, dc);
    return POINT{x + w / 2, (label.top + label.bottom) / 2};
  }
  // The tree gets the focus first, and events are processed before the test looks at the outcome.
  void Key(UINT vk, UINT modifiers = in::kNone) {
    SetFocus(tree);
    in::KeyClick(tree, vk, modifiers);
    Settle();
  }
  // Takes a point in the tree's client coordinates, as PartCenter returns it.
  void Click(POINT pt, in::Button button = in::Button::Left) {
    in::Click(tree, pt, button);
    Settle();
  }
  // A failed assertion here leaves only this helper; the calling test goes on.
  void Select(IFunction* f) { ASSERT_EQ(S_OK, ftree->put_SelectedFunction(f)); }

  CComPtr<ISchema> schema;
  CComPtr<IFTree> ftree;
  // Cached by Reread, together with root.
  CComPtr<IQuery> query;
  CComPtr<IFunction> root;
  HWND control = nullptr;
  CTreeViewCtrl tree;
};

}  // namespace ftreetest
