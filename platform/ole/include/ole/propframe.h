// The property frame: a modal frame window that shows the property pages
// of objects, one page at a time behind a row of page buttons, with OK,
// Cancel and Apply. Every page is created by its CLSID before the frame
// opens; a page that cannot be created (its class not registered yet, for
// one) fails the call with that HRESULT and error information naming the
// page, and no frame is shown.
#pragma once

#include "com/com.h"
#include "com/ole.h"

// The frame's Apply button.
constexpr UINT ID_PROPFRAME_APPLY = 3;
// The page buttons: ID_PROPFRAME_PAGE + the page's index.
constexpr UINT ID_PROPFRAME_PAGE = 100;

// Shows the pages for the objects and returns when the frame closes (S_OK,
// also for Cancel). The caption is the objects' name; the frame's caption is
// that name and " Properties".
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               IUnknown** ppUnk, ULONG cPages, const CLSID* pPageClsID, LCID lcid,
                               DWORD dwReserved, void* pvReserved);

namespace lr::ole {

// The property frame of one control with the pages it names
// (ISpecifyPropertyPages); E_NOINTERFACE when it names none.
HRESULT ShowPropertyFrameFor(HWND owner, LPCOLESTR name, IUnknown* control);

}  // namespace lr::ole
