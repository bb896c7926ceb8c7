// DBTree on a form in user mode, bound to a Schema control by name, over
// the sample database; driven through the layer's input functions and
// checked in the tree, in the model and in the query's SQL text.
#include <fstream>

#include "ControlsFixture.h"
#include "trace_capture.h"

namespace ctltest {
namespace {

using lr::ole::ControlPlace;

class DBTreeTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (HasFatalFailure()) return;
    MakeForm();
    schema = Add<ISchema>(u"Lr.Schema", u"Schema1", ControlPlace{0, 0, 20, 20});
    tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", ControlPlace{10, 10, 380, 330});
    ASSERT_TRUE(schema && tree);
    tree->put_SchemaControlName(CComBSTR(u"Schema1"));
    ShowForm();
    view = TreeOf(tree);
    ASSERT_NE(nullptr, view);
    ASSERT_EQ(S_OK, Load(schema, SampleSchemaPath()));
  }
  CTreeViewCtrl Tree() const { return CTreeViewCtrl(view); }
  // The item of a top-level table, and of a child below an item, expanded.
  HTREEITEM Top(const std::u16string& name) { return ItemNamed(view, nullptr, name); }
  HTREEITEM Child(HTREEITEM parent, const std::u16string& name) {
    Tree().Expand(parent);
    return ItemNamed(view, parent, name);
  }
  // The model object of an item.
  CComPtr<IDispatch> ObjectOf(HTREEITEM item) {
    Tree().SelectItem(item);
    CComPtr<IDispatch> obj;
    tree->get_SelectedObject(&obj);
    return obj;
  }
  VARIANT_BOOL Selected(HTREEITEM item) {
    CComQIPtr<ILColumn> column(ObjectOf(item));
    VARIANT_BOOL v = 0;
    if (column) column->get_Selected(&v);
    return v;
  }
  POINT CheckBoxOf(HTREEITEM item) {
    RECT label{};
    EXPECT_TRUE(Tree().GetItemRect(item, &label, TRUE));
    return POINT{label.left - 8, (label.top + label.bottom) / 2};
  }
  POINT LabelOf(HTREEITEM item) {
    RECT label{};
    EXPECT_TRUE(Tree().GetItemRect(item, &label, TRUE));
    return POINT{label.left + 4, (label.top + label.bottom) / 2};
  }

  // Ticks "name" and "price" of "products" by their check boxes; the item
  // of "products" (and of its "name" in *name).
  HTREEITEM TickProductNameAndPrice(HTREEITEM* name = nullptr) {
    HTREEITEM products = Top(u"products");
    HTREEITEM n = Child(products, u"name");
    in::Click(view, CheckBoxOf(n));
    in::Click(view, CheckBoxOf(ItemNamed(view, products, u"price")));
    if (name) *name = n;
    return products;
  }
  // A linked column through the model: the path of linked tables from the
  // top, then the column's name.
  CComPtr<ILColumn> LColumnOf(ISchema* s, std::initializer_list<const char16_t*> path, const char16_t* column) {
    CComPtr<ILTables> tables;
    s->get_LTables(&tables);
    CComPtr<ILTable> table;
    for (const char16_t* name : path) {
      table.Release();
      if (!tables || FAILED(tables->get_Item(CComVariant(name), &table)) || !table) return nullptr;
      tables.Release();
      table->get_LTables(&tables);
    }
    CComPtr<ILColumns> columns;
    if (table) table->get_LColumns(&columns);
    CComPtr<ILColumn> found;
    if (columns) columns->get_Item(CComVariant(column), &found);
    return found;
  }

  CComPtr<ISchema> schema;
  CComPtr<IDBTree> tree;
  HWND view = nullptr;
};

TEST_F(DBTreeTest, TheSampleDatabaseWithChildrenInsertedOnFirstExpansion) {
  EXPECT_EQ((std::vector<std::u16string>{u"active_products", u"addresses", u"categories", u"customers",
                                         u"order_lines", u"orders", u"products", u"suppliers"}),
            Texts(view, nullptr));
  // Binding cost the top-level items only.
  EXPECT_EQ(8u, Tree().GetCount());
  // A click on the button of "addresses" shows its linked tables, then its
  // columns, each with an empty box.
  HTREEITEM addresses = Top(u"addresses");
  RECT label{};
  ASSERT_TRUE(Tree().GetItemRect(addresses, &label, TRUE));
  in::Click(view, POINT{label.left - Tree().GetIndent() / 2, (label.top + label.bottom) / 2});
  in::ProcessEventsUntil([&] { return Tree().GetChildItem(addresses) != nullptr; }, 1000);
  EXPECT_TRUE(Tree().IsExpanded(addresses));
  EXPECT_EQ((std::vector<std::u16string>{u"customers", u"orders", u"street", u"city"}), Texts(view, addresses));
  EXPECT_EQ(12u, Tree().GetCount());
  HTREEITEM street = ItemNamed(view, addresses, u"street");
  EXPECT_EQ(INDEXTOSTATEIMAGEMASK(1), Tree().GetItemState(street, TVIS_STATEIMAGEMASK));
  EXPECT_EQ(0u, Tree().GetItemState(ItemNamed(view, addresses, u"customers"), TVIS_STATEIMAGEMASK));
  // A linked table's children come when it expands in turn.
  HTREEITEM customers = ItemNamed(view, addresses, u"customers");
  EXPECT_EQ(nullptr, Tree().GetChildItem(customers));
  EXPECT_EQ((std::vector<std::u16string>{u"orders", u"name", u"email", u"notes", u"created"}),
            Texts(view, (Tree().Expand(customers), customers)));
}

TEST_F(DBTreeTest, AClickOnTheCheckBoxSelectsTheColumnAClickOnTheLabelDoesNot) {
  HTREEITEM products = Top(u"products");
  HTREEITEM name = Child(products, u"name");
  HTREEITEM price = ItemNamed(view, products, u"price");
  ASSERT_TRUE(name && price);
  in::Click(view, LabelOf(price));
  EXPECT_EQ(price, Tree().GetSelectedItem());
  EXPECT_EQ(0, SelectedCount(schema));
  EXPECT_FALSE(Checked(view, price));
  in::Click(view, CheckBoxOf(name));
  EXPECT_EQ(1, SelectedCount(schema));
  EXPECT_TRUE(Checked(view, name));
  std::u16string sql = Sql(schema);
  EXPECT_NE(std::u16string::npos, sql.find(u"name")) << U8(sql);
  EXPECT_NE(std::u16string::npos, sql.find(u"products")) << U8(sql);
  EXPECT_EQ(std::u16string::npos, sql.find(u"price")) << U8(sql);
  in::Click(view, CheckBoxOf(price));
  EXPECT_EQ(2, SelectedCount(schema));
  EXPECT_NE(std::u16string::npos, Sql(schema).find(u"price"));
  // A second click takes the tick away again.
  in::Click(view, CheckBoxOf(name));
  EXPECT_EQ(1, SelectedCount(schema));
  EXPECT_FALSE(Checked(view, name));
  EXPECT_EQ(VARIANT_FALSE, Selected(name));
}

TEST_F(DBTreeTest, SpaceTogglesAColumnAndATableOnlyWithAllowSelectTable) {
  HTREEITEM suppliers = Top(u"suppliers");
  HTREEITEM phone = Child(suppliers, u"phone");
  ASSERT_TRUE(phone);
  Tree().SelectItem(phone);
  SetFocus(view);
  in::KeyClick(view, VK_SPACE);
  EXPECT_TRUE(Checked(view, phone));
  EXPECT_EQ(1, SelectedCount(schema));
  in::KeyClick(view, VK_SPACE);
  EXPECT_FALSE(Checked(view, phone));
  EXPECT_EQ(0, SelectedCount(schema));
  // A table: nothing without AllowSelectTable.
  HTREEITEM categories = Top(u"categories");
  Tree().SelectItem(categories);
  ASSERT_EQ(S_OK, tree->put_AllowSelectTable(VARIANT_FALSE));
  VARIANT_BOOL allow = VARIANT_TRUE;
  tree->get_AllowSelectTable(&allow);
  EXPECT_EQ(VARIANT_FALSE, allow);
  in::KeyClick(view, VK_SPACE);
  EXPECT_EQ(0, SelectedCount(schema));
  EXPECT_FALSE(Tree().IsExpanded(categories));
  // With it the table's columns are selected and its item expands.
  tree->put_AllowSelectTable(VARIANT_TRUE);
  in::KeyClick(view, VK_SPACE);
  EXPECT_GT(SelectedCount(schema), 0);
  EXPECT_TRUE(Tree().IsExpanded(categories));
  HTREEITEM catName = ItemNamed(view, categories, u"name");
  ASSERT_TRUE(catName);
  EXPECT_TRUE(Checked(view, catName));
  // Enter, "+" and "-" neither expand nor collapse.
  HTREEITEM orders = Top(u"orders");
  Tree().SelectItem(orders);
  in::KeyClick(view, VK_OEM_PLUS);
  EXPECT_FALSE(Tree().IsExpanded(orders));
  Tree().Expand(orders);
  in::KeyClick(view, VK_OEM_MINUS);
  EXPECT_TRUE(Tree().IsExpanded(orders));
  in::KeyClick(view, VK_RETURN);
  EXPECT_TRUE(Tree().IsExpanded(orders));
}

// The characters the tree keeps trace their code while the trace switch is
// on; a character the tree takes, and any character with the switch off,
// writes nothing.
TEST_F(DBTreeTest, TheCharactersTheTreeKeepsAreTraced) {
  Tree().SelectItem(Top(u"orders"));
  SetFocus(view);
  struct Case {
    UINT vk;
    UINT modifiers;
    const char* traced;
  } cases[] = {
      {VK_RETURN, in::kNone, "CDBTree::OnChar(13)\n"},
      {VK_SPACE, in::kNone, "CDBTree::OnChar(32)\n"},
      {VK_OEM_PLUS, in::kShift, "CDBTree::OnChar(43)\n"},
      {VK_OEM_MINUS, in::kNone, "CDBTree::OnChar(45)\n"},
      {'A', in::kNone, ""},
  };
  for (const Case& c : cases) {
    for (bool on : {true, false}) {
      lrtest::TraceCapture capture(on);
      in::KeyClick(view, c.vk, c.modifiers);
      EXPECT_EQ(on ? c.traced : "", capture.Text()) << c.vk << (on ? " on" : " off");
    }
  }
}

TEST_F(DBTreeTest, TicksFollowTheModelForColumnsNotShownYet) {
  // A column deep below, selected through the model while its table was
  // never expanded: the path to it is inserted and it shows its tick.
  CComPtr<ILColumn> email = LColumnOf(schema, {u"addresses", u"customers"}, u"email");
  ASSERT_TRUE(email);
  size_t before = Tree().GetCount();
  ASSERT_EQ(S_OK, email->put_Selected(VARIANT_TRUE));
  HTREEITEM top = Top(u"addresses");
  HTREEITEM cust = ItemNamed(view, top, u"customers");
  ASSERT_TRUE(cust);
  HTREEITEM item = ItemNamed(view, cust, u"email");
  ASSERT_TRUE(item);
  EXPECT_TRUE(Checked(view, item));
  EXPECT_EQ(before + 4 + 5, Tree().GetCount());
  // Deselected through the model: the tick goes.
  ASSERT_EQ(S_OK, email->put_Selected(VARIANT_FALSE));
  EXPECT_FALSE(Checked(view, item));
  // SelectedObject reaches a column that is not shown, and refuses an
  // object of another schema.
  CComPtr<ILColumn> date = LColumnOf(schema, {u"orders"}, u"order_date");
  ASSERT_TRUE(date);
  ASSERT_EQ(S_OK, tree->put_SelectedObject(CComQIPtr<IDispatch>(date)));
  CComPtr<IDispatch> got;
  tree->get_SelectedObject(&got);
  EXPECT_EQ(CComQIPtr<IUnknown>(date).p, CComQIPtr<IUnknown>(got).p);
  CComPtr<ISchema> other;
  ASSERT_EQ(S_OK, other.CoCreateInstance(u"Lr.Schema"));
  ASSERT_EQ(S_OK, Load(other, SampleSchemaPath()));
  CComPtr<ILTables> otherTables;
  other->get_LTables(&otherTables);
  CComPtr<ILTable> foreign;
  otherTables->get_Item(CComVariant(1), &foreign);
  EXPECT_EQ(E_FAIL, tree->put_SelectedObject(CComQIPtr<IDispatch>(foreign)));
  EXPECT_EQ(E_FAIL, tree->put_SelectedObject(nullptr));
}

TEST_F(DBTreeTest, QueryLoadedLeavesExactlyTheQuerysColumnsTicked) {
  HTREEITEM products = Top(u"products");
  HTREEITEM name = Child(products, u"name");
  HTREEITEM price = ItemNamed(view, products, u"price");
  HTREEITEM active = ItemNamed(view, products, u"active");
  in::Click(view, CheckBoxOf(name));
  in::Click(view, CheckBoxOf(price));
  ASSERT_EQ(2, SelectedCount(schema));
  CComPtr<IQuery> query;
  schema->get_Query(&query);
  std::u16string file = (dir / "query.xml").u16string();
  ASSERT_EQ(S_OK, query->save(CComVariant(file.c_str())));
  // A new schema: the tree is built again, without ticks.
  ASSERT_EQ(S_OK, Load(schema, SampleSchemaPath()));
  products = Top(u"products");
  active = Child(products, u"active");
  name = ItemNamed(view, products, u"name");
  price = ItemNamed(view, products, u"price");
  EXPECT_FALSE(Checked(view, name) || Checked(view, price) || Checked(view, active));
  in::Click(view, CheckBoxOf(active));
  ASSERT_TRUE(Checked(view, active));
  // The query comes back: exactly its columns, its root table selected.
  query.Release();
  schema->get_Query(&query);
  ASSERT_EQ(S_OK, query->load(CComVariant(file.c_str())));
  EXPECT_TRUE(Checked(view, name));
  EXPECT_TRUE(Checked(view, price));
  EXPECT_FALSE(Checked(view, active));
  EXPECT_EQ(products, Tree().GetSelectedItem());
  EXPECT_TRUE(Tree().IsExpanded(products));
  // Refresh and SelectRoot do the same again; CollapseAll collapses.
  ASSERT_EQ(S_OK, tree->CollapseAll());
  EXPECT_FALSE(Tree().IsExpanded(products));
  ASSERT_EQ(S_OK, tree->Refresh());
  EXPECT_TRUE(Tree().IsExpanded(products));
  EXPECT_EQ(products, Tree().GetSelectedItem());
}

TEST_F(DBTreeTest, ANewWindowShowsTheTreeAgain) {
  HTREEITEM products = Top(u"products");
  in::Click(view, CheckBoxOf(Child(products, u"name")));
  ASSERT_EQ(S_OK, form->Deactivate(u"Tree"));
  EXPECT_FALSE(IsWindow(view));
  ASSERT_EQ(S_OK, form->DoVerb(u"Tree", OLEIVERB_INPLACEACTIVATE));
  view = TreeOf(tree);
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(8u, Texts(view, nullptr).size());
  // The query's root is selected and its ticked column shows.
  products = Top(u"products");
  EXPECT_EQ(products, Tree().GetSelectedItem());
  EXPECT_TRUE(Checked(view, ItemNamed(view, products, u"name")));
  // Released while active: the control leaves its window first.
  form.reset();
  tree.Release();
  EXPECT_FALSE(IsWindow(view));
}

// A saved form, loaded again: when the tree comes before the Schema control
// in the file, the Schema control binds it as it loads (before the tree has
// a window); when it comes after, the tree binds itself by name at its
// activation. Either way the window shows the tree with its ticks.
TEST_F(DBTreeTest, AFormFileBindsTheTreeEitherWay) {
  for (bool treeFirst : {true, false}) {
    form.reset();
    tree.Release();
    schema.Release();
    MakeForm();
    auto place = ControlPlace{10, 10, 380, 330};
    if (treeFirst) tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", place);
    schema = Add<ISchema>(u"Lr.Schema", u"Schema1", ControlPlace{0, 0, 20, 20});
    if (!treeFirst) tree = Add<IDBTree>(u"Lr.DBTree", u"Tree", place);
    tree->put_SchemaControlName(CComBSTR(u"Schema1"));
    ASSERT_EQ(S_OK, Load(schema, SampleSchemaPath()));
    CComPtr<ILColumn> date = LColumnOf(schema, {u"orders"}, u"order_date");
    ASSERT_TRUE(date);
    ASSERT_EQ(S_OK, date->put_Selected(VARIANT_TRUE));
    fs::path file = dir / "form.lrf";
    ASSERT_EQ(S_OK, form->SaveToFile(file.u16string().c_str()));
    form.reset();
    tree.Release();
    schema.Release();
    MakeForm();
    ASSERT_EQ(S_OK, form->LoadFromFile(file.u16string().c_str()));
    CComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, form->GetControl(u"Tree", &unk));
    tree = CComQIPtr<IDBTree>(unk);
    CComPtr<IDispatch> bound;
    tree->get_SchemaControl(&bound);
    EXPECT_EQ(treeFirst, bound != nullptr);
    ShowForm();
    bound.Release();
    tree->get_SchemaControl(&bound);
    EXPECT_TRUE(bound);
    view = TreeOf(tree);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(8u, Texts(view, nullptr).size()) << treeFirst;
    HTREEITEM top = Top(u"orders");
    EXPECT_EQ(top, Tree().GetSelectedItem()) << treeFirst;
    EXPECT_TRUE(Checked(view, ItemNamed(view, top, u"order_date"))) << treeFirst;
  }
}

TEST_F(DBTreeTest, TextsAreUnicodeEndToEnd) {
  CComPtr<ILTables> tables;
  schema->get_LTables(&tables);
  CComPtr<ILTable> suppliers;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"suppliers"), &suppliers));
  const std::u16string name = u"Lieferanten — Zoë ✓ 供应商";
  ASSERT_EQ(S_OK, suppliers->put_dispName(CComBSTR(name)));
  EXPECT_EQ(name, Tree().GetItemText(ItemNamed(view, nullptr, name)));
}

TEST_F(DBTreeTest, EmptySchemaGivesAnEmptyTreeAndSelectRootDoesNothing) {
  // A table, and no linked tables at all.
  std::u16string file = (dir / "empty.xml").u16string();
  {
    std::ofstream out(lr::Utf16ToUtf8Lossy(file));
    out << "<schema><tables><table name='t'><columns><column name='c' type='Integer'/></columns><keys/></table>"
           "</tables><ltables level='0'/><query><selected/>"
           "<function fdefid='functiondefs_002ffunctiondef_0021and' inverted='0'><operands/></function></query>"
           "<functiondefs><functiondef name='and' displayName='all' kind='logoperator' templateSQL='and' "
           "templateDisplay='{func}'/></functiondefs></schema>";
  }
  ASSERT_EQ(S_OK, Load(schema, file));
  EXPECT_EQ(0u, Tree().GetCount());
  EXPECT_EQ(S_OK, tree->SelectRoot());
  CComPtr<IDispatch> none;
  EXPECT_EQ(S_OK, tree->get_SelectedObject(&none));
  EXPECT_FALSE(none);
}

// The picture of the sample database with the default colours: ticks on
// two columns, the selected table in the highlight while the tree has the
// focus.
TEST_F(DBTreeTest, PictureOfTheSampleDatabase) {
  HTREEITEM name = nullptr;
  HTREEITEM products = TickProductNameAndPrice(&name);
  HTREEITEM suppliers = ItemNamed(view, products, u"suppliers");
  Tree().Expand(suppliers);
  in::Click(view, LabelOf(suppliers));
  SetFocus(view);
  in::ProcessEventsUntil([] { return false; }, 30);
  RECT label{}, box{};
  ASSERT_TRUE(Tree().GetItemRect(suppliers, &label, TRUE));
  ASSERT_TRUE(Tree().GetItemRect(name, &box, TRUE));
  HBITMAP shot = in::GrabWindow(view);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), GetBitmapPixel(shot, label.right - 2, label.top + 2));
  // The tick: dark pixels inside the box of "name".
  int dark = 0;
  for (int x = box.left - 14; x < box.left - 2; ++x)
    for (int y = box.top + 2; y < box.bottom - 2; ++y) dark += GetBitmapPixel(shot, x, y) == RGB(33, 33, 33);
  EXPECT_GT(dark, 8);
  DeleteObject(shot);
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("dbtree_sample.png").c_str()));
}

// The colours of the selected item with and without the focus, and of a
// disabled tree; the picture of the sample database with ticks and the
// focus, kept under test-artifacts.
TEST_F(DBTreeTest, SelectionFocusAndDisabledColours) {
  tree->put_BackSelColor(RGB(200, 40, 40));
  tree->put_TextSelColor(RGB(255, 255, 0));
  tree->put_BackInactiveColor(RGB(40, 160, 40));
  HTREEITEM products = TickProductNameAndPrice();
  HTREEITEM category = ItemNamed(view, products, u"categories");
  Tree().SelectItem(category);
  SetFocus(view);
  in::ProcessEventsUntil([] { return false; }, 30);
  RECT label{};
  ASSERT_TRUE(Tree().GetItemRect(category, &label, TRUE));
  HBITMAP shot = in::GrabWindow(view);
  EXPECT_EQ(RGB(200, 40, 40), GetBitmapPixel(shot, label.right - 2, label.top + 2));
  DeleteObject(shot);
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("dbtree_sample_focused.png").c_str()));
  // Without the focus: the inactive background.
  SetFocus(form->Window());
  in::ProcessEventsUntil([] { return false; }, 30);
  shot = in::GrabWindow(view);
  EXPECT_EQ(RGB(40, 160, 40), GetBitmapPixel(shot, label.right - 2, label.top + 2));
  DeleteObject(shot);
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("dbtree_sample_inactive.png").c_str()));
  // Disabled: inactive border behind every item, grey text.
  ASSERT_EQ(S_OK, tree->put_Enabled(VARIANT_FALSE));
  EXPECT_FALSE(IsWindowEnabled(view));
  shot = in::GrabWindow(view);
  RECT other{};
  ASSERT_TRUE(Tree().GetItemRect(products, &other, TRUE));
  EXPECT_EQ(GetSysColor(COLOR_INACTIVEBORDER), GetBitmapPixel(shot, other.right - 2, other.top + 2));
  EXPECT_EQ(GetSysColor(COLOR_INACTIVEBORDER), GetBitmapPixel(shot, label.right - 2, label.top + 2));
  DeleteObject(shot);
  EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("dbtree_sample_disabled.png").c_str()));
  // Enabled again: BackColor and TextColor.
  tree->put_Enabled(VARIANT_TRUE);
  shot = in::GrabWindow(view);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBitmapPixel(shot, other.right - 2, other.top + 2));
  DeleteObject(shot);
}

}  // namespace
}  // namespace ctltest
