// FTree on a form: the tree built from the query's root condition, kept in
// step with the model, moved through with the keys and the mouse, its
// commands from the keyboard and through IFTree (each checked in the model
// and in the SQL text), its properties through the form file, and pictures
// of its rows.
#include <memory>

#include "FTreeFixture.h"
#include "com/dispatch.h"
#include "ole/PropsXml.h"
#include "popup_window.h"

namespace ftreetest {
namespace {

class FTree : public FTreeTest {
 protected:
  // Under the root: equality (Nummer = 12), or(isnull(Placed), contains(Note, 'x')), between.
  void Sample() {
    eq = Add(root, u"equality");
    SetColumn(eq, 1, u"ID");
    SetConst(eq, 2, CComVariant(LONG{12}));
    group = Add(root, u"or");
    isnull = Add(group, u"isnull");
    SetColumn(isnull, 1, u"Placed");
    contains = Add(group, u"contains");
    SetColumn(contains, 1, u"Note");
    SetConst(contains, 2, CComVariant(u"x"));
    between = Add(root, u"between");
    SetColumn(between, 1, u"Amount");
    SetConst(between, 2, CComVariant(LONG{1}));
    SetConst(between, 3, CComVariant(LONG{9}));
    Settle();
  }
  // The parts of the equality row of Sample.
  const std::vector<std::u16string> kEqParts{u" Bestellung.Nummer ", u" ", u" equals ", u" ", u" 12 "};

  CComPtr<IFunction> eq, group, isnull, contains, between;
};

TEST_F(FTree, BindingShowsTheRootConditionAndTheRowsAreTwentyPixelsHigh) {
  EXPECT_EQ("and()", Shown());
  EXPECT_EQ(1u, tree.GetCount());
  EXPECT_EQ(20, tree.GetItemHeight());
  // The indent comes from the font: its height and six pixels.
  HDC dc = ::GetDC(tree);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{};
  DrawText(dc, u"dummy", &r, DT_CALCRECT | DT_SINGLELINE);
  ::ReleaseDC(tree, dc);
  EXPECT_EQ(RectHeight(r) + 6, tree.GetIndent());
  EXPECT_FALSE(Selected());
  EXPECT_EQ(u"none", Current());
  EXPECT_EQ(0u, GetWindowStyle(tree) & (TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT));
}

TEST_F(FTree, TheTreeFollowsTheModelOfAnotherClient) {
  Sample();
  EXPECT_EQ("and(equality,or(isnull,contains),between)", Shown());
  EXPECT_EQ(Model(root), Shown());
  HTREEITEM groupItem = ItemOf(group);
  ASSERT_TRUE(groupItem);
  EXPECT_TRUE(tree.IsExpanded(groupItem));
  EXPECT_TRUE(tree.IsExpanded(tree.GetRootItem()));
  // Deleted and moved by another client.
  ASSERT_EQ(S_OK, isnull->Delete());
  EXPECT_EQ("and(equality,or(contains),between)", Shown());
  CComPtr<IOperand> holder = Op(root, 3);
  ASSERT_EQ(S_OK, holder->put_Index(1));
  EXPECT_EQ("and(between,equality,or(contains))", Shown());
  Reread();
  CComPtr<IFunction> g = Sub(root, 3);
  Add(g, u"and");
  EXPECT_EQ("and(between,equality,or(contains,and()))", Shown());
  EXPECT_EQ(Model(root), Shown());
}

TEST_F(FTree, EventsOfColumnsAndTheSelectionLeaveTheItems) {
  Sample();
  std::vector<HTREEITEM> before;
  for (HTREEITEM i = tree.GetChildItem(tree.GetRootItem()); i; i = tree.GetNextSiblingItem(i)) before.push_back(i);
  CComPtr<ILColumn> c = Col(u"ID");
  ASSERT_EQ(S_OK, c->put_Selected(VARIANT_TRUE));
  ASSERT_EQ(S_OK, c->put_SortType(SortType_Asc));
  std::vector<HTREEITEM> after;
  for (HTREEITEM i = tree.GetChildItem(tree.GetRootItem()); i; i = tree.GetNextSiblingItem(i)) after.push_back(i);
  EXPECT_EQ(before, after);
}

TEST_F(FTree, QueryAndSchemaLoadsRebuildTheTree) {
  Sample();
  ASSERT_EQ(S_OK, query->Blank());
  EXPECT_EQ("and()", Shown());
  ASSERT_EQ(S_OK, LoadDocument(RootQuery(u"or")));
  EXPECT_EQ("or()", Shown());
  // Refresh builds the same tree again.
  Add(root, u"isnull");
  HTREEITEM first = tree.GetRootItem();
  EXPECT_EQ(S_OK, ftree->Refresh());
  EXPECT_EQ("or(isnull)", Shown());
  EXPECT_NE(first, tree.GetRootItem());
}

TEST_F(FTree, ANewWindowOfTheBoundControlShowsTheTreeAgain) {
  Sample();
  ASSERT_EQ(S_OK, form->Deactivate(u"FTree1"));
  Settle();
  EXPECT_FALSE(IsWindow(tree));
  ASSERT_EQ(S_OK, form->DoVerb(u"FTree1", OLEIVERB_INPLACEACTIVATE));
  Settle();
  LONG h = 0;
  ftree->get_Window(&h);
  control = reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
  tree = CTreeViewCtrl(GetWindow(control, GW_CHILD));
  ASSERT_TRUE(tree.IsWindow());
  EXPECT_EQ("and(equality,or(isnull,contains),between)", Shown());
  EXPECT_EQ(20, tree.GetItemHeight());
  Select(eq);
  EXPECT_EQ(S_OK, ftree->DeleteCondition());
  EXPECT_EQ("and(or(isnull,contains),between)", Shown());
}

TEST_F(FTree, KeysMoveTheCurrentPartAndTheSelection) {
  Sample();
  Select(root);
  Key(VK_DOWN);
  ASSERT_EQ("equality", U8(DefName(Selected())));
  struct {
    UINT vk;
    const char16_t* current;
  } steps[] = {{0, u"operand 1 set"},  {VK_RIGHT, u"none"},          {VK_RIGHT, u"operand 2 set"},
               {VK_RIGHT, u"operand 2 set"}, {VK_LEFT, u"none"},     {VK_LEFT, u"operand 1 set"},
               {VK_LEFT, u"operand 1 set"}};
  for (const auto& s : steps) {
    if (s.vk) Key(s.vk);
    EXPECT_EQ(U8(s.current), U8(Current())) << s.vk;
  }
  Key(VK_RIGHT);
  Key(VK_DOWN);  // the next row starts at its first placeholder
  EXPECT_EQ("or", U8(DefName(Selected())));
  EXPECT_EQ(u"none", Current());
  Key(VK_DOWN);
  EXPECT_EQ("isnull", U8(DefName(Selected())));
  EXPECT_EQ(u"operand 1 set", Current());
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ("equality", U8(DefName(Selected())));
  EXPECT_EQ(u"operand 1 set", Current());
}

TEST_F(FTree, TheMouseSelectsRowsAndMovesTheCurrentPart) {
  Sample();
  HTREEITEM item = ItemOf(eq);
  ASSERT_TRUE(item);
  tree.SelectItem(nullptr);
  // A click on the constant of a row not selected: the row and the part.
  Click(PartCenter(item, kEqParts, 4));
  EXPECT_EQ("equality", U8(DefName(Selected())));
  EXPECT_EQ(u"operand 2 set", Current());
  EXPECT_EQ(tree.m_hWnd, GetFocus());
  // Literal text of the selected row changes nothing; the function does.
  Click(PartCenter(item, kEqParts, 3));
  EXPECT_EQ(u"operand 2 set", Current());
  Click(PartCenter(item, kEqParts, 2));
  EXPECT_EQ(u"none", Current());
  // A click on the literal text of another row selects it at its first placeholder.
  Click(PartCenter(item, kEqParts, 0));
  EXPECT_EQ(u"operand 1 set", Current());
  HTREEITEM groupItem = ItemOf(group);
  Select(eq);
  Click(PartCenter(groupItem, {u" some of ", u" contained conditions must be satisfied"}, 1));
  EXPECT_EQ("or", U8(DefName(Selected())));
  EXPECT_EQ(u"none", Current());
  // Beside the parts, nothing happens.
  RECT row{};
  tree.GetItemRect(item, &row, FALSE);
  Click(POINT{row.right - 2, (row.top + row.bottom) / 2});
  EXPECT_EQ("or", U8(DefName(Selected())));
  // Double clicks neither collapse nor expand; the right button does nothing.
  in::DoubleClick(tree, PartCenter(groupItem, {u" some of "}, 0));
  Settle();
  EXPECT_TRUE(tree.IsExpanded(groupItem));
  Click(PartCenter(item, kEqParts, 0), in::Button::Right);
  EXPECT_EQ("or", U8(DefName(Selected())));
}

TEST_F(FTree, ControlWithLeftAndRightCollapsesAndExpandsAGroup) {
  Sample();
  HTREEITEM groupItem = ItemOf(group);
  Select(group);
  Key(VK_LEFT, in::kControl);
  EXPECT_FALSE(tree.IsExpanded(groupItem));
  EXPECT_EQ(Model(root), "and(equality,or(isnull,contains),between)");
  Key(VK_RIGHT, in::kControl);
  EXPECT_TRUE(tree.IsExpanded(groupItem));
}

TEST_F(FTree, KeypadPlusAddsConditionsWhereTheSelectionSays) {
  // Nothing selected: the root group.
  Key(VK_ADD);
  EXPECT_EQ("and(equality)", Model(root));
  EXPECT_EQ("and(equality)", Shown());
  CComPtr<IFunction> first = Sub(root, 1);
  EXPECT_EQ(first, Selected());
  // An operator selected: its group.
  Key(VK_ADD);
  EXPECT_EQ("and(equality,equality)", Model(root));
  EXPECT_EQ(Sub(root, 2), Selected());
  // With Ctrl a group, in the group of the selected operator.
  Key(VK_ADD, in::kControl);
  EXPECT_EQ("and(equality,equality,and())", Model(root));
  CComPtr<IFunction> inner = Sub(root, 3);
  EXPECT_EQ(inner, Selected());
  // A group selected: into it.
  Key(VK_ADD);
  EXPECT_EQ("and(equality,equality,and(equality))", Model(root));
  EXPECT_EQ(Model(root), Shown());
  // The new condition is a comparison of an empty column with an empty constant.
  CComPtr<IFunction> added = Selected();
  EXPECT_EQ(u"operand 1 empty", Current());
  SetColumn(added, 1, u"ID");
  SetConst(added, 2, CComVariant(LONG{5}));
  EXPECT_NE(std::u16string::npos, Where().find(u"= 5")) << U8(Where());
}

TEST_F(FTree, KeypadMinusDeletesAndControlArrowsMove) {
  Sample();
  std::u16string where = Where();
  ASSERT_LT(where.find(u"= 12"), where.find(u"BETWEEN")) << U8(where);
  Select(between);
  Key(VK_UP, in::kControl);
  EXPECT_EQ("and(equality,between,or(isnull,contains))", Model(root));
  EXPECT_EQ(Model(root), Shown());
  EXPECT_EQ("between", U8(DefName(Selected())));
  where = Where();
  EXPECT_LT(where.find(u"BETWEEN"), where.find(u"IS NULL")) << U8(where);
  Key(VK_UP, in::kControl);
  Key(VK_UP, in::kControl);  // first already: nothing
  EXPECT_EQ("and(between,equality,or(isnull,contains))", Model(root));
  Key(VK_DOWN, in::kControl);
  EXPECT_EQ("and(equality,between,or(isnull,contains))", Model(root));
  Key(VK_SUBTRACT);
  EXPECT_EQ("and(equality,or(isnull,contains))", Model(root));
  EXPECT_EQ(Model(root), Shown());
  EXPECT_EQ(std::u16string::npos, Where().find(u"BETWEEN")) << U8(Where());
  // The root cannot go.
  Select(root);
  Key(VK_SUBTRACT);
  EXPECT_EQ("and(equality,or(isnull,contains))", Model(root));
}

TEST_F(FTree, DeleteEmptiesTheCurrentOperandAndTheFirstEmptiesAll) {
  Sample();
  Reread();
  CComPtr<IFunction> b = Sub(root, 3);
  Select(b);
  Key(VK_RIGHT);
  Key(VK_RIGHT);  // operand 2
  EXPECT_EQ(u"operand 2 set", Current());
  Key(VK_DELETE);
  EXPECT_EQ(u"operand 2 empty", Current());
  EXPECT_EQ(u"operand 3 set", OperandState(Op(b, 3)));
  EXPECT_EQ(u"operand 1 set", OperandState(Op(b, 1)));
  Key(VK_LEFT);
  Key(VK_LEFT);
  EXPECT_EQ(u"operand 1 set", Current());
  Key(VK_DELETE);
  for (LONG i = 1; i <= 3; ++i) EXPECT_EQ(u"operand " + std::u16string(1, char16_t(u'0' + i)) + u" empty", OperandState(Op(b, i)));
}

TEST_F(FTree, CommandsThroughTheInterfaceTellWhatFailed) {
  // Unbound: nothing to add to.
  CComPtr<IFTree> loose;
  ASSERT_EQ(S_OK, loose.CoCreateInstance(u"Lr.FTree"));
  EXPECT_EQ(E_FAIL, loose->AddCondition());
  EXPECT_EQ(E_FAIL, loose->DeleteCondition());
  EXPECT_EQ(S_OK, loose->MoveUp());

  // Nothing selected: a group needs a selection, a condition takes the root.
  EXPECT_EQ(E_FAIL, ftree->AddComplexCondition());
  EXPECT_EQ("and()", Model(root));
  EXPECT_EQ(E_FAIL, ftree->DeleteCondition());
  EXPECT_EQ(S_OK, ftree->AddCondition());
  EXPECT_EQ("and(equality)", Model(root));
  EXPECT_EQ(S_OK, ftree->AddComplexCondition());
  EXPECT_EQ("and(equality,and())", Model(root));
  // The root cannot be deleted nor moved.
  Select(root);
  EXPECT_EQ(E_FAIL, ftree->DeleteCondition());
  EXPECT_EQ(S_OK, ftree->MoveUp());
  EXPECT_EQ(S_OK, ftree->MoveDown());
  EXPECT_EQ("and(equality,and())", Model(root));
  // The first up and the last down stay.
  Select(Sub(root, 1));
  EXPECT_EQ(S_OK, ftree->MoveUp());
  EXPECT_EQ(S_OK, ftree->MoveDown());
  EXPECT_EQ("and(and(),equality)", Model(root));
  EXPECT_EQ(S_OK, ftree->MoveDown());
  EXPECT_EQ("and(and(),equality)", Model(root));
  EXPECT_EQ(S_OK, ftree->DeleteCondition());
  EXPECT_EQ("and(and())", Model(root));
  EXPECT_EQ(Model(root), Shown());

  // A root that is an operator has no group to add to.
  ASSERT_EQ(S_OK, LoadDocument(RootQuery(u"isnull", u"<operand kind='field' empty='1'/>")));
  EXPECT_EQ("isnull", Shown());
  EXPECT_EQ(E_FAIL, ftree->AddCondition());
  EXPECT_EQ("isnull", Model(root));

  // Selecting: only conditions with a row.
  EXPECT_EQ(E_INVALIDARG, ftree->put_SelectedFunction(nullptr));
  CComPtr<IFunction> detached;
  ASSERT_EQ(S_OK, query->CreateFunction(CComBSTR(u"isnull"), &detached));
  EXPECT_EQ(E_FAIL, ftree->put_SelectedFunction(detached));
  EXPECT_EQ(E_POINTER, ftree->get_SelectedFunction(nullptr));
  EXPECT_EQ(E_POINTER, ftree->get_SelectedOperand(nullptr));
  EXPECT_EQ(E_POINTER, ftree->get_ShowFullNames(nullptr));
  EXPECT_EQ(S_OK, ftree->CancelEdit());
}

TEST_F(FTree, PropertiesHaveTheirDefaultsAndGoThroughTheFormFile) {
  OLE_COLOR c = 0;
  EXPECT_EQ(S_OK, ftree->get_ActiveColor(&c));
  EXPECT_EQ(OLE_COLOR{0x80000002}, c);
  VARIANT_BOOL b = 0;
  EXPECT_EQ(S_OK, ftree->get_ShowFullNames(&b));
  EXPECT_EQ(VARIANT_TRUE, b);
  EXPECT_EQ(S_OK, ftree->put_ActiveColor(RGB(200, 10, 20)));
  EXPECT_EQ(S_OK, ftree->put_ShowFullNames(VARIANT_FALSE));
  EXPECT_EQ(S_OK, ftree->put_SchemaControlName(CComBSTR(u"Schema1")));
  EXPECT_EQ(S_OK, ftree->put_BackSelColor(RGB(1, 2, 3)));
  CComQIPtr<IPersistStreamInit> persist(ftree);
  EXPECT_EQ(S_OK, persist->IsDirty());
  fs::path file = dir / "form.lrf";
  ASSERT_EQ(S_OK, form->SaveToFile(file.u16string().c_str()));

  lr::ole::Form again;
  again.SetUserMode(true);
  ASSERT_EQ(S_OK, again.LoadFromFile(file.u16string().c_str()));
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, again.GetControl(u"FTree1", &unk));
  CComQIPtr<IFTree> back(unk);
  ASSERT_TRUE(back);
  back->get_ActiveColor(&c);
  EXPECT_EQ(RGB(200, 10, 20), c);
  back->get_BackSelColor(&c);
  EXPECT_EQ(RGB(1, 2, 3), c);
  back->get_ShowFullNames(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  CComBSTR name;
  back->get_SchemaControlName(&name);
  EXPECT_EQ(u"Schema1", Str(name));
  // The persisted names, in the map's order.
  CComQIPtr<IPersistStreamInit> p2(back);
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, p2->Save(stream, TRUE));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, ReadPersistedString(stream, &text));
  std::u16string xml = Str(text);
  SysFreeString(text);
  size_t active = xml.find(u"<ActiveColor>");
  size_t inactive = xml.find(u"<BackInactiveColor>");
  size_t schemaName = xml.find(u"<SchemaCtrlName>Schema1</SchemaCtrlName>");
  size_t full = xml.find(u"<ShowFullNames>0</ShowFullNames>");
  EXPECT_NE(std::u16string::npos, active) << U8(xml);
  EXPECT_LT(active, inactive) << U8(xml);
  EXPECT_LT(inactive, schemaName) << U8(xml);
  EXPECT_LT(schemaName, full) << U8(xml);
  // The Schema control of the loaded form binds it by that name.
  ASSERT_NE(nullptr, again.CreateFormWindow(nullptr, RECT{0, 0, 600, 340}));
  Settle();
  CComPtr<IDispatch> bound;
  EXPECT_EQ(S_OK, back->get_SchemaControl(&bound));
  EXPECT_TRUE(bound);
}

TEST_F(FTree, OffersItsEventsAsAConnectionPoint) {
  CComQIPtr<IConnectionPointContainer> points(ftree);
  ASSERT_TRUE(points);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_DIFTreeEvents, &point));
  CComPtr<IDispatch> sink;
  ASSERT_EQ(S_OK, lr::CreateDispSink(DIID_DIFTreeEvents, [](DISPID, DISPPARAMS*, VARIANT*) { return S_OK; }, &sink));
  DWORD cookie = 0;
  EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
  EXPECT_EQ(S_OK, point->Unadvise(cookie));
  CComPtr<IConnectionPoint> notify;
  EXPECT_EQ(S_OK, points->FindConnectionPoint(IID_IPropertyNotifySink, &notify));
  CComQIPtr<IProvideClassInfo2> info(ftree);
  ASSERT_TRUE(info);
  GUID source{};
  ASSERT_EQ(S_OK, info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
  EXPECT_TRUE(source == DIID_DIFTreeEvents);
}

// Whether two pictures of the tree differ anywhere.
bool Differ(HBITMAP a, HBITMAP b) {
  SIZE sa{}, sb{};
  GetBitmapSize(a, &sa);
  GetBitmapSize(b, &sb);
  if (sa.cx != sb.cx || sa.cy != sb.cy) return true;
  for (LONG y = 0; y < sa.cy; ++y)
    for (LONG x = 0; x < sa.cx; ++x)
      if (GetBitmapPixel(a, x, y) != GetBitmapPixel(b, x, y)) return true;
  return false;
}

struct Shot {
  HBITMAP bitmap;
  explicit Shot(HWND h) : bitmap(in::GrabWindow(h)) {}
  ~Shot() { DeleteObject(bitmap); }
};

TEST_F(FTree, RowsShowTheModelsChangesAndFullNamesAtTheNextRendering) {
  Sample();
  Shot before(tree);
  // Another client sets an operand: the row shows it at once.
  SetConst(eq, 2, CComVariant(LONG{4711}));
  Settle();
  Shot changed(tree);
  EXPECT_TRUE(Differ(before.bitmap, changed.bitmap));
  // Short names: the rows keep their texts until they are rendered again.
  ASSERT_EQ(S_OK, ftree->put_ShowFullNames(VARIANT_FALSE));
  tree.Invalidate();
  Settle();
  Shot kept(tree);
  EXPECT_FALSE(Differ(changed.bitmap, kept.bitmap));
  ASSERT_EQ(S_OK, ftree->Refresh());
  Settle();
  Shot shorter(tree);
  EXPECT_TRUE(Differ(kept.bitmap, shorter.bitmap));
  EXPECT_TRUE(in::GrabToPng(tree, Artifact("ftree_control_short_names.png").string().c_str()));
  // The column of the equality row now starts the row: a click on its
  // short name's middle hits operand 1.
  HTREEITEM item = ItemOf(eq);
  Click(PartCenter(item, {u" Nummer ", u" ", u" equals "}, 2));
  EXPECT_EQ(u"none", Current());
  Click(PartCenter(item, {u" Nummer "}, 0));
  EXPECT_EQ(u"operand 1 set", Current());
}

// The control's sink hears about other elements than conditions and their
// operands: whatever object such an event carries, the items stay and no
// row is rendered again (the rows would show short names by then), while
// the same call about the condition renders its row.
TEST_F(FTree, EventsOfOtherElementsLeaveTheRowsWhateverObjectTheyCarry) {
  Sample();
  ASSERT_EQ(S_OK, ftree->put_ShowFullNames(VARIANT_FALSE));
  tree.Invalidate();
  Settle();
  auto items = [this] {
    std::vector<HTREEITEM> all;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM i) {
      for (; i; i = tree.GetNextSiblingItem(i)) {
        all.push_back(i);
        walk(tree.GetChildItem(i));
      }
    };
    walk(tree.GetRootItem());
    return all;
  };
  const std::vector<HTREEITEM> before = items();
  ASSERT_EQ(6u, before.size());
  Shot kept(tree);
  // The control's sink, the one advised on the Schema control.
  ASSERT_EQ(1, Advised(schema));
  CComQIPtr<IConnectionPointContainer> points(schema);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, points->FindConnectionPoint(IID_ISchemaEvents, &point));
  CComPtr<IEnumConnections> connections;
  ASSERT_EQ(S_OK, point->EnumConnections(&connections));
  CONNECTDATA cd{};
  ULONG got = 0;
  ASSERT_EQ(S_OK, connections->Next(1, &cd, &got));
  CComQIPtr<ISchemaEvents> sink(cd.pUnk);
  cd.pUnk->Release();
  ASSERT_TRUE(sink);
  CComQIPtr<IDispatch> condition(eq);
  CComQIPtr<IDispatch> list(Operands(group));
  CComQIPtr<IDispatch> operand(Op(eq, 2));
  for (const char16_t* name : {u"ltable", u"ltables", u"lcolumn", u"selected"}) {
    for (IDispatch* obj : {condition.p, list.p, operand.p}) {
      EXPECT_EQ(S_OK, sink->ObjectChanged(CComBSTR(u"x"), obj, CComBSTR(name))) << U8(name);
      Settle();
      EXPECT_EQ(before, items()) << U8(name);
    }
  }
  Shot after(tree);
  EXPECT_FALSE(Differ(kept.bitmap, after.bitmap));
  EXPECT_EQ(S_OK, sink->ObjectChanged(CComBSTR(u"x"), condition, CComBSTR(u"function")));
  Settle();
  Shot rendered(tree);
  EXPECT_TRUE(Differ(after.bitmap, rendered.bitmap));
  EXPECT_EQ(before, items());
}

TEST_F(FTree, TheFontGivesTheRowsTheirHeightIndentAndWidths) {
  Sample();
  ASSERT_EQ(S_OK, ftree->put_FontUseDefault(VARIANT_FALSE));
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, ftree->get_Font(&font));
  CComQIPtr<IFont> f(font);
  CY size{};
  size.int64 = 200000;  // 20 points
  ASSERT_EQ(S_OK, f->put_Size(size));
  ASSERT_EQ(S_OK, ftree->putref_Font(font));
  Settle();
  HDC dc = ::GetDC(tree);
  SelectObject(dc, tree.GetFont());
  RECT r{};
  DrawText(dc, u"dummy", &r, DT_CALCRECT | DT_SINGLELINE);
  ::ReleaseDC(tree, dc);
  EXPECT_GT(RectHeight(r), 20);
  EXPECT_EQ(RectHeight(r) + 6, tree.GetItemHeight());
  EXPECT_EQ(RectHeight(r) + 6, tree.GetIndent());
  // The rows are measured in the new font: clicks find their parts.
  HTREEITEM item = ItemOf(eq);
  Click(PartCenter(item, kEqParts, 4));
  EXPECT_EQ(u"operand 2 set", Current());
  Click(PartCenter(item, kEqParts, 2));
  EXPECT_EQ(u"none", Current());
  EXPECT_TRUE(in::GrabToPng(tree, Artifact("ftree_control_big_font.png").string().c_str()));
}

// The main keyboard's plus and minus neither add nor delete; Enter and
// Space edit the current part (here the column, in the column selector,
// whose Home and End keys choose the first and the last column) and leave
// the conditions as they are.
TEST_F(FTree, OnlyTheKeypadsPlusAndMinusAddAndDeleteWhileEnterAndSpaceEdit) {
  Sample();
  ASSERT_EQ(S_OK, Col(u"ID")->put_Selected(VARIANT_TRUE));  // without it nothing is edited
  Settle();
  struct Case {
    UINT vk;
    UINT choose;             // the key in the popup; 0: no popup opens
    const char16_t* column;  // then the column of the equality
  };
  const Case cases[] = {
      {VK_OEM_PLUS, 0, u"Nummer"},
      {VK_OEM_MINUS, 0, u"Nummer"},
      {VK_RETURN, VK_END, u"Amount"},
      {VK_SPACE, VK_HOME, u"Nummer"},
  };
  const std::string model = Model(root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    tree.SelectItem(nullptr);
    Select(eq);  // its column is the current part
    auto done = std::make_shared<bool>(false);
    bool popup = false;
    in::RunSoon([&popup, done, choose = c.choose] {
      if (*done) return;
      HWND frame = lrtest::FindPopup();
      popup = frame != nullptr;
      if (!frame) return;
      HWND selector = GetWindow(frame, GW_CHILD);
      in::KeyClick(selector, choose ? choose : VK_ESCAPE);
      in::KeyClick(selector, VK_RETURN);
    });
    in::RunSoon(
        [done] {
          if (*done) return;
          ADD_FAILURE() << "the popup did not close";
          PostMessage(nullptr, WM_USER + 2);  // the popup's cancel
        },
        5000);
    Key(c.vk);
    *done = true;
    EXPECT_FALSE(lrtest::FindPopup());
    EXPECT_EQ(c.choose != 0, popup);
    EXPECT_EQ(model, Model(root));
    EXPECT_EQ(eq, Selected());
    CComVariant v;
    ASSERT_EQ(S_OK, Op(eq, 1)->get_Value(&v));
    CComQIPtr<ILColumn> column(v.vt == VT_DISPATCH ? v.pdispVal : nullptr);
    ASSERT_TRUE(column);
    CComBSTR name;
    column->get_dispName(&name);
    EXPECT_EQ(std::u16string(c.column), Str(name));
  }
}

// Rows of every kind of definition: comparisons, between, an in-list with
// several constants, is null, groups with members, negated forms.
TEST_F(FTree, PicturesOfTheRows) {
  Sample();
  ASSERT_EQ(S_OK, group->put_Inverted(VARIANT_TRUE));
  CComPtr<IFunction> in = Add(root, u"inlist");
  SetColumn(in, 1, u"ID");
  for (LONG i = 2; i <= 4; ++i) SetConst(in, i, CComVariant(i * 100));
  CComPtr<IFunction> notnull = Add(group, u"isnull");
  SetColumn(notnull, 1, u"Paid");
  ASSERT_EQ(S_OK, notnull->put_Inverted(VARIANT_TRUE));
  CComPtr<IFunction> text = Add(root, u"equality");
  SetColumn(text, 1, u"Note");
  SetConst(text, 2, CComVariant(u"Grüße 😀 «ein langer Text, viel länger als das Fenster breit ist, so lang, dass der Baum waagrecht rollt»"));
  Add(root, u"greater");
  Select(text);
  Key(VK_RIGHT);
  Key(VK_RIGHT);  // the long constant scrolls into view
  EXPECT_GT(GetScrollPos(tree, SB_HORZ), 0);
  Select(eq);
  Key(VK_RIGHT);
  EXPECT_EQ(0, GetScrollPos(tree, SB_HORZ));
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_control_focused.png").string().c_str()));
  HBITMAP shot = in::GrabWindow(tree);
  HTREEITEM item = ItemOf(eq);
  POINT func = PartCenter(item, kEqParts, 2);
  RECT label{};
  tree.GetItemRect(item, &label, TRUE);
  OLE_COLOR backSel = 0;
  ftree->get_BackSelColor(&backSel);
  COLORREF rgb = 0;
  OleTranslateColor(backSel, nullptr, &rgb);
  // The function of the selected row is marked: its leading blank shows the selection colour.
  POINT start = PartCenter(item, {u" Bestellung.Nummer ", u" ", u" "}, 2);
  EXPECT_EQ(rgb, GetBitmapPixel(shot, start.x, func.y));
  DeleteObject(shot);

  SetFocus(form->Window());
  Settle();
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_control_unfocused.png").string().c_str()));
  ASSERT_EQ(S_OK, ftree->put_Enabled(VARIANT_FALSE));
  Settle();
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_control_disabled.png").string().c_str()));
  shot = in::GrabWindow(tree);
  RECT client{};
  tree.GetClientRect(&client);
  EXPECT_EQ(GetSysColor(COLOR_INACTIVEBORDER), GetBitmapPixel(shot, client.right / 2, client.bottom - 30));
  DeleteObject(shot);
}

}  // namespace
}  // namespace ftreetest

#include "ui_main.h"
