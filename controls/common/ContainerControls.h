// Finding controls among the host container's embedded objects: a control
// by its extender name, and the names of the Schema controls for the
// property browser's drop-down of SchemaControlName (DISPID 100).
//
// Every walk enumerates the container's embedded objects (OLECONTF_EMBEDDINGS)
// in the container's order and skips an object unless it has IOleObject, a
// client site, an IOleControlSite on that site and an extended control; an
// extender counts when it answers the interface asked for and its "Name"
// reads as text. Objects that are not controls hide nothing.
#pragma once

#include "com/com.h"
#include "com/ole.h"
#include "ole/ContainerControls.h"  // FindContainerControlByName

// The names of the container controls that answer ISchema, in container
// order, with the cookies 0, 1, 2...; zero elements without a container or
// a match. Only for DISPID 100; E_POINTER for null outputs.
HRESULT GetSchemaControlNames(IOleClientSite* site, DISPID dispid, CALPOLESTR* pCaStringsOut,
                              CADWORD* pCaCookiesOut);
// The name of the cookie's Schema control as a text VARIANT; E_UNEXPECTED
// when the cookie names none, E_NOTIMPL for any DISPID but 100.
HRESULT GetSchemaControlNameValue(IOleClientSite* site, DISPID dispid, DWORD cookie, VARIANT* pVarOut);
