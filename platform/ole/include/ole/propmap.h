// The property map of a control class: the properties it persists (by
// DISPID through its dispatch interface, or as data members read and written
// directly) and the property pages it names, in order.
//
//   BEGIN_PROP_MAP(CWidget)
//     PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
//     PROP_ENTRY_TYPE("Caption", 3, CLSID_NULL, VT_BSTR)
//     PROP_PAGE(CLSID_WidgetPage)
//   END_PROP_MAP()
//
// The map ends with an entry whose page pointer is null.
#pragma once

#include <cstddef>

#include "com/ole.h"

struct ATL_PROPMAP_ENTRY {
  LPCOLESTR szDesc;        // names the property (and its XML element); null for a page entry
  DISPID dispid;           // property of a dispatch entry
  const CLSID* pclsidPropPage;  // null ends the map
  const IID* piidDispatch;      // interface queried for a dispatch entry
  DWORD dwOffsetData;           // data member: offset from the object's base
  DWORD dwSizeData;             // data member: non-zero marks the entry
  VARTYPE vt;                   // data member: its type
};



// Data members sit at fixed offsets in the control classes (no virtual
// bases), so offsetof is sound there though the classes are not standard
// layout.
#define BEGIN_PROP_MAP(theClass)                                           \
  using _PropMapClass = theClass;                                          \
  static const ATL_PROPMAP_ENTRY* GetPropertyMap() {                       \
    _Pragma("GCC diagnostic push")                                         \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")               \
    static const ATL_PROPMAP_ENTRY pPropMap[] = {

#define LR_PROP_WIDEN_(s) u##s

// A data member of the class, stored by its VARTYPE.
#define PROP_DATA_ENTRY(szDesc, member, vt_)                                                   \
  {LR_PROP_WIDEN_(szDesc), 0, &CLSID_NULL, nullptr,                                           \
   static_cast<DWORD>(offsetof(_PropMapClass, member)),                                      \
   static_cast<DWORD>(sizeof(static_cast<_PropMapClass*>(nullptr)->member)), vt_},

// A property reached by DISPID through IDispatch.
#define PROP_ENTRY(szDesc, dispid, clsid) \
  {LR_PROP_WIDEN_(szDesc), dispid, &(clsid), &IID_IDispatch, 0, 0, VT_EMPTY},
#define PROP_ENTRY_TYPE(szDesc, dispid, clsid, vt_) \
  {LR_PROP_WIDEN_(szDesc), dispid, &(clsid), &IID_IDispatch, 0, 0, vt_},

// A property page of the control.
#define PROP_PAGE(clsid) {nullptr, 0, &(clsid), nullptr, 0, 0, VT_EMPTY},

#define END_PROP_MAP()                                  \
      {nullptr, 0, nullptr, nullptr, 0, 0, VT_EMPTY}};  \
    _Pragma("GCC diagnostic pop")                       \
    return pPropMap;                                    \
  }
