// A walk over the whole object model of a loaded Schema control, as a host
// or a UI control reads it: every table with its columns and keys, every
// linked table at any depth with its linked columns, every function
// definition. Each object's id leads back to the same object through
// ISchema::GetObject, and once the walk lets go, no model object is left
// alive.
#pragma once

#include <string>

#include "FuzzSupport.h"
#include "model/XMLBasedObj.h"

namespace lrfuzz {

// Reads the object model reachable from one schema and aborts the run at the first broken rule.
// Run starts at the tables, linked tables and function definitions; Items goes through a
// collection by position and hands each item to a callback, which reads its properties and
// descends into nested collections. Same checks that an object's id leads back to that object.
// Many getters are called with their results ignored, just to execute them on the loaded input.
// The schema is held without a reference, so the caller must keep it alive during the walk.
class ModelWalk {
 public:
  explicit ModelWalk(ISchema* schema) : schema_(schema) {}

  void Run() {
    // Taken before the walk fetches anything, so objects that were already alive are not counted
    // as left over.
    const size_t alive = ActiveObjectRegistry().size();
    {
      // The inner block releases these collection pointers before the registry is compared;
      // without it they would still hold their objects at the check.
      CComPtr<ITables> tables;
      if (schema_->get_Tables(&tables) == S_OK && tables) Tables(tables);
      CComPtr<ILTables> ltables;
      if (schema_->get_LTables(&ltables) == S_OK && ltables) LTables(ltables, 0);
      CComPtr<IFunctionDefs> defs;
      if (schema_->get_FunctionDefs(&defs) == S_OK && defs) FunctionDefs(defs);
    }
    // Calls that fail during the walk, such as the deliberate Item past the end, may leave an
    // error object with the thread. It is dropped before the count.
    SetErrorInfo(0, nullptr);
    LR_FUZZ_CHECK(ActiveObjectRegistry().size() == alive, "model objects left alive after the walk");
  }

 private:
  // The object's id gives it back; its text is readable.
  static std::string OidOf(IXMLBasedObj* obj) {
    // Serves the failure messages only, so a failing get_oid just yields an empty id here; Same is
    // where a missing id ends the run.
    CComBSTR oid;
    obj->get_oid(&oid);
    return Utf8(Str(oid));
  }

  // COM promises a stable pointer only for IUnknown, so two interface pointers to one object may
  // differ until both are queried for it. A null is equal to nothing, not even to another null.
  static bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    CComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua == ub;
  }

  void Same(IXMLBasedObj* obj) {
    CComBSTR oid;
    LR_FUZZ_CHECK(obj->get_oid(&oid) == S_OK, "an object without oid");
    CComBSTR xml;
    // Text and parent are fetched only to run their code; neither result is checked.
    obj->get_xml(&xml);
    CComPtr<IDispatch> parent;
    obj->get_parent(&parent);
    CComPtr<IDispatch> again;
    HRESULT hr = schema_->GetObject(oid, &again);
    LR_FUZZ_CHECK(hr == S_OK && again, "GetObject(" + Utf8(Str(oid)) + ") fails: " + Hex(hr));
    LR_FUZZ_CHECK(SameObject(obj, again), "GetObject(" + Utf8(Str(oid)) + ") gives another object");
  }

  // Every item by position; with `mayMiss` (the columns of a key, which
  // stand for the table's columns of those names) an item may be missing.
  template <class Coll, class Item, class Fn>
  void Items(Coll* coll, Fn&& each, bool mayMiss = false) {
    // The collection is itself a model object with an id, so it gets the same check as its items.
    Same(coll);
    LONG count = 0;
    // A collection that cannot tell its Count is passed over, not treated as a broken rule.
    if (coll->get_Count(&count) != S_OK) return;
    LR_FUZZ_CHECK(count >= 0, "a negative Count");
    for (LONG i = 1; i <= count; ++i) {
      CComPtr<Item> item;
      HRESULT hr = coll->get_Item(CComVariant(static_cast<int>(i)), &item);
      // Only E_FAIL without an object counts as a missing item; another error, or an object
      // returned along with E_FAIL, still ends the run.
      if (mayMiss && hr == E_FAIL && !item) continue;
      LR_FUZZ_CHECK(hr == S_OK && item, "Item(" + std::to_string(i) + ") of " + std::to_string(count) +
                                            " of " + OidOf(coll) + " fails: " + Hex(hr));
      Same(item);
      each(item.p);
    }
    // Positions are 1-based, so with a Count of 3 Item(4) must fail and hand out nothing; an empty
    // collection must refuse Item(1).
    CComPtr<Item> past;
    LR_FUZZ_CHECK(FAILED(coll->get_Item(CComVariant(static_cast<int>(count + 1)), &past)) && !past,
                  "Item past Count of " + OidOf(coll) + " succeeds");
  }

  void Column(IColumn* c) {
    CComBSTR name, disp;
    LONG size = 0, type = 0;
    c->get_Name(&name);
    c->get_dispName(&disp);
    c->get_DefinedSize(&size);
    c->get_ADOType(&type);
    CComPtr<ITable> table;
    c->get_Table(&table);
    CComPtr<IColumn> related;
    c->get_RelatedColumn(&related);
  }

  void Tables(ITables* tables) {
    Items<ITables, ITable>(tables, [&](ITable* t) {
      CComBSTR name, disp, type;
      t->get_Name(&name);
      t->get_dispName(&disp);
      t->get_Type(&type);
      CComPtr<ITable> byName;
      // The table found by name must be reachable by its own id, but it is not compared with t.
      if (name && tables->get_Item(CComVariant(name), &byName) == S_OK) Same(byName);
      CComPtr<IColumns> columns;
      if (t->get_Columns(&columns) == S_OK && columns)
        Items<IColumns, IColumn>(columns, [&](IColumn* c) {
          Column(c);
          CComPtr<ITable> owner;
          // Holds for a table's own columns. The columns of a key, walked below, get no such owner
          // check.
          LR_FUZZ_CHECK(c->get_Table(&owner) == S_OK && SameObject(owner, t), "column " + OidOf(c) + " in another table");
        });
      CComPtr<IKeys> keys;
      if (t->get_Keys(&keys) == S_OK && keys)
        Items<IKeys, IKey>(keys, [&](IKey* k) {
          CComBSTR keyName;
          LONG keyType = 0;
          k->get_Name(&keyName);
          k->get_ADOType(&keyType);
          CComPtr<ITable> related;
          k->get_RelatedTable(&related);
          CComPtr<IColumns> keyColumns;
          if (k->get_KeyColumns(&keyColumns) == S_OK && keyColumns)
            Items<IColumns, IColumn>(keyColumns, [&](IColumn* c) { Column(c); }, true);
        });
    });
  }

  // depth is 0 for the schema's own linked tables and grows by one per nesting; outer is the
  // linked table whose collection this is, null at the top.
  void LTables(ILTables* ltables, LONG depth, ILTable* outer = nullptr) {
    Items<ILTables, ILTable>(ltables, [&](ILTable* lt) {
      CComBSTR name, disp, id, result;
      LONG level = 0;
      VARIANT_BOOL selected = VARIANT_FALSE, inFrom = VARIANT_FALSE;
      lt->get_Name(&name);
      lt->get_dispName(&disp);
      lt->get_Id(&id);
      lt->get_ResultName(&result);
      lt->get_Level(&level);
      lt->get_Selected(&selected);
      lt->get_InFromClause(&inFrom);
      // A valid document's linked table stands over the table of its name,
      // at its depth, below its parent.
      CComPtr<ITable> table;
      LR_FUZZ_CHECK(lt->get_Table(&table) == S_OK && table, "ltable " + OidOf(lt) + " without its table");
      CComBSTR tableName;
      table->get_Name(&tableName);
      LR_FUZZ_CHECK(Str(tableName) == Str(name), "ltable " + OidOf(lt) + " over another table");
      // Levels count from 1 and depth from 0: a top linked table is at level 1, one nested two
      // deeper at level 3.
      LR_FUZZ_CHECK(level == depth + 1, "ltable " + OidOf(lt) + " at level " + std::to_string(level));
      CComPtr<ILTable> root, parent;
      LR_FUZZ_CHECK(lt->get_RootLTable(&root) == S_OK && root, "ltable " + OidOf(lt) + " without its root");
      // The call must succeed even at the top, where it has to give a null parent; below the top a
      // null parent is an error.
      LR_FUZZ_CHECK(lt->get_ParentLTable(&parent) == S_OK && (parent == nullptr) == (depth == 0),
                    "ltable " + OidOf(lt) + " with a wrong parent");
      if (parent) LR_FUZZ_CHECK(SameObject(parent, outer), "ltable " + OidOf(lt) + " below another parent");
      CComPtr<ILColumns> lcolumns;
      if (lt->get_LColumns(&lcolumns) == S_OK && lcolumns)
        Items<ILColumns, ILColumn>(lcolumns, [&](ILColumn* lc) {
          CComBSTR lname, ldisp, qname, full;
          LONG size = 0, order = 0, sortOrder = 0;
          ::SortType sort{};
          VARIANT_BOOL sel = VARIANT_FALSE;
          lc->get_Name(&lname);
          lc->get_dispName(&ldisp);
          lc->get_QName(&qname);
          lc->get_dispNameFull(&full);
          lc->get_DefinedSize(&size);
          lc->get_Order(&order);
          lc->get_SortOrder(&sortOrder);
          lc->get_SortType(&sort);
          lc->get_Selected(&sel);
          CComPtr<ILTable> owner, lroot;
          LR_FUZZ_CHECK(lc->get_LTable(&owner) == S_OK && SameObject(owner, lt),
                        "lcolumn " + OidOf(lc) + " in another ltable");
          // Compares with the root the linked table itself reported, so a table and its columns
          // must agree on it.
          LR_FUZZ_CHECK(lc->get_RootLTable(&lroot) == S_OK && SameObject(lroot, root),
                        "lcolumn " + OidOf(lc) + " below another root");
          CComPtr<IColumn> column;
          LR_FUZZ_CHECK(lc->get_Column(&column) == S_OK && column, "lcolumn " + OidOf(lc) + " without its column");
          CComBSTR columnName;
          column->get_Name(&columnName);
          LR_FUZZ_CHECK(Str(columnName) == Str(lname), "lcolumn " + OidOf(lc) + " over another column");
        });
      CComPtr<ILTables> nested;
      // Bounds the recursion and with it the stack: the last collection entered is at depth 64, so
      // linked tables down to level 65 are visited. Passing lt as outer is what the parent check
      // of the next depth relies on.
      if (depth < 64 && lt->get_LTables(&nested) == S_OK && nested) LTables(nested, depth + 1, lt);
    });
  }

  void FunctionDefs(IFunctionDefs* defs) {
    Items<IFunctionDefs, IFunctionDef>(defs, [&](IFunctionDef* d) {
      CComBSTR name, kind, sql, display, shown, ret;
      d->get_Name(&name);
      d->get_Kind(&kind);
      d->get_TemplateSQL(&sql);
      d->get_TemplateDisplay(&display);
      d->get_DisplayName(&shown);
      d->get_ReturnType(&ret);
      CComPtr<IFunctionDef> byName;
      // As with tables, the definition found by name only has to lead back to itself; it is not
      // compared with d.
      if (name && defs->get_Item(CComVariant(name), &byName) == S_OK) Same(byName);
    });
  }

  ISchema* schema_;
};

}  // namespace lrfuzz
