// Finding controls among the host container's embedded objects, for every
// component library whose controls bind by name: a control by its extender
// name, and the names of the Schema controls for the property browser's
// drop-down of SchemaControlName (DISPID 100).
//
// Every walk enumerates the container's embedded objects (OLECONTF_EMBEDDINGS)
// in the container's order and skips an object unless it has IOleObject, a
// client site, an IOleControlSite on that site and an extended control; an
// extender counts when it answers the interface asked for and its "Name"
// reads as text. Objects that are not controls hide nothing.
#pragma once

#include "com/com.h"
#include "com/ole.h"

// The extender (with a reference) of the container control whose Name is
// exactly name (case-sensitive; two null names are equal) and that answers
// iid; E_FAIL when there is none or no container.
HRESULT FindContainerControlByName(IOleClientSite* site, BSTR name, REFIID iid, IDispatch** ppDisp);
// The names of the container controls that answer iid (ISchema), in
// container order, with the cookies 0, 1, 2...; zero elements without a
// container or a match. E_POINTER for null outputs.
HRESULT GetContainerControlNames(IOleClientSite* site, REFIID iid, CALPOLESTR* pCaStringsOut,
                                 CADWORD* pCaCookiesOut);
// The name of the cookie's control (counted as GetContainerControlNames
// counts) as a text VARIANT; E_UNEXPECTED when the cookie names none.
HRESULT GetContainerControlNameValue(IOleClientSite* site, REFIID iid, DWORD cookie, VARIANT* pVarOut);
