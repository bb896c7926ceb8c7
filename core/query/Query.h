// The query (id "query"): the selected columns with their sort settings and
// the tree of conditions, loaded from and saved to a query file.
#pragma once

#include <memory>
#include <vector>

#include "model/CollectionItem.h"
#include "query/SqlJoins.h"

// IQuery with the slot after its listed members that only the core calls:
// the inner joins that lead to a linked table.
struct IQueryEx : public IQuery {
  STDMETHOD(AppendInnerJoins)(ILTable* Table, BSTR* Text) = 0;

 protected:
  ~IQueryEx() = default;
};
LR_DECLARE_TYPEINFO(IQueryEx, TypeInfo_IQuery);

class CQuery : public IXMLBasedObjImpl<CQuery, IQueryEx>,
               public ISupportErrorInfoFor<IQuery>,
               public CXMLBasedObj,
               public CComObjectRootEx<CComSingleThreadModel> {
 public:
  LR_MODEL_OBJECT(CQuery, IQuery)

  STDMETHOD(get_Selected)(ISelectedColumns** pVal) override;
  // Replaces the query part of the schema document by the query that
  // source holds (a path, a stream or a DOM document). A source that does
  // not parse, whose document element is not `query` or that breaks a rule
  // of the query changes nothing: the document, the cache and every held
  // object stay as they were.
  STDMETHOD(load)(VARIANT source) override;
  // Writes the query file to a path (VT_BSTR) or a stream; any other
  // destination gives E_INVALIDARG.
  STDMETHOD(save)(VARIANT destination) override;
  STDMETHOD(get_RootCondition)(IFunction** pVal) override;
  STDMETHOD(CreateFunction)(BSTR DefinitionName, IFunction** pVal) override;
  STDMETHOD(get_RootLTable)(ILTable** pVal) override;
  // load of the blank query, its fdefid built with the delimiter in force.
  STDMETHOD(Blank)() override;
  STDMETHOD(get_Valid)(VARIANT_BOOL* pVal) override;
  // The statement and its clauses, built afresh from the document and the
  // settings on every call.
  STDMETHOD(get_SQL)(BSTR* pVal) override;
  STDMETHOD(get_SQLselect)(BSTR* pVal) override;
  STDMETHOD(get_SQLfrom)(BSTR* pVal) override;
  STDMETHOD(get_SQLwhere)(BSTR* pVal) override;
  STDMETHOD(get_SQLorder)(BSTR* pVal) override;
  STDMETHOD(AppendInnerJoins)(ILTable* Table, BSTR* Text) override;

  // Gives every sorted selcolumn (sortType present and not "none") a sort
  // order and renumbers them 1 to n in the order of their old numbers; a
  // missing or unreadable number counts as 65536 (last), equal numbers keep
  // their document order. With fire, every column whose number changed
  // gets an ObjectChanged "lcolumn".
  HRESULT NormalizeSortOrders(bool fire);
  // NormalizeSortOrders(true) after the sort state of one selcolumn
  // changed, without reading every sorted column where the numbers 1 to n
  // held before: element (null when it left the selection) had the number
  // oldOrder (-1: none) among sortedBefore sorted columns and is sorted now
  // or not.
  HRESULT SortStateChanged(IXMLDOMElement* element, LONG oldOrder, LONG sortedBefore, bool nowSorted);

 // What the statement's clauses are built from: the selected columns in
  // order, and (when asked for and a column is selected) the root linked
  // table and the linked tables the statement uses.
  struct StatementParts {
    std::vector<CComPtr<ILColumn>> selected;
    CComPtr<ILTable> root;
    std::unique_ptr<lr::sql::TableSet> used;
  };
  HRESULT ReadParts(bool tables, StatementParts* parts);

 private:
  HRESULT SelectedList(std::vector<CComPtr<ILColumn>>* out);
  // The linked tables the statement uses: those of the selected columns and
  // of the field operands, with their ancestors up to the root.
  HRESULT UsedTables(const std::vector<CComPtr<ILColumn>>& selected, const std::vector<std::string>& fields,
                     lr::sql::TableSet* set);
  // The ids of the set field operands of the condition tree (see
  // lr::sql::FieldOperandIds).
  HRESULT FieldIds(std::vector<std::string>* fields);
  // The root linked table and the tables used by the selection and fields.
  HRESULT TablesOf(const std::vector<std::string>& fields, StatementParts* parts);
  lr::sql::StatementSettings Settings() const;
};
