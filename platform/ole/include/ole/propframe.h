// The property frame: a modal dialog of the window system that shows the
// property pages of objects, a tab per page, with OK, Cancel and Apply.
// Every page is created by its CLSID before the frame opens; a page that
// cannot be created (its class not registered yet, for one) is left out and
// the error information names it and says why; when none can be created the
// call fails with the first page's HRESULT and nothing is shown. Apply is
// enabled while a page has told the frame (IPropertyPageSite::
// OnStatusChange) that it is dirty; Apply and OK apply the dirty pages,
// Cancel applies nothing.
#pragma once

#include "com/com.h"
#include "com/ole.h"

// The stock property pages of this library: fonts and colours of the
// objects' font and OLE_COLOR properties, written through their IDispatch.
extern const CLSID CLSID_StockFontPage;   // {7EBDAAE0-8120-11CF-899F-00AA00688B10}
extern const CLSID CLSID_StockColorPage;  // {7EBDAAE1-8120-11CF-899F-00AA00688B10}

// The frame's Apply button.
constexpr UINT ID_PROPFRAME_APPLY = 3;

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
