// The columns of a table or of a key (the owner's id + "/columns"). The
// items of a key's columns are the table's own column objects.
#pragma once

#include "model/CollectionItem.h"

class CColumns : public IXMLBasedObjImpl<CColumns, IColumns>,
                 public ISupportErrorInfoFor<IColumns>,
                 public CXMLBasedObj,
                 public CComObjectRootEx<CComSingleThreadModel> {
 public:
  BEGIN_COM_MAP(CColumns)
    COM_INTERFACE_ENTRY(IColumns)
    COM_INTERFACE_ENTRY(IXMLBasedObj)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()
  // Also sets OwnerIsTable from the element's parent.
  static HRESULT _Create(CSchema* schema, const std::u16string& id, IXMLDOMElement* element,
                         IDispatch** obj, CXMLBasedObj** base);

  STDMETHOD(get_Item)(VARIANT Name, IColumn** pVal) override;
  STDMETHOD(get_Count)(LONG* pVal) override;

  // True when the columns element belongs to a table, false for a key's.
  bool OwnerIsTable = true;
};
