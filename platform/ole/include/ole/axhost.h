// Hosting an existing control object in a window of the caller's: the
// window becomes the control's container (a site of its own with the
// ambient properties of user mode), the control is activated in place over
// the window's whole client area and follows its size, the window passes
// the focus on to the control's window, and the control leaves (in-place
// deactivated, closed, its site taken away, released) when the window is
// destroyed.
#pragma once

#include "com/com.h"
#include "com/ole.h"
#include "ui/window.h"

// Makes hWnd the host of control (which must answer IOleObject); the host
// holds a reference on the control until the window goes. container, when
// given, receives the host's site (IUnknown). E_INVALIDARG for a window
// that does not exist or already hosts a control; the control's own error
// when it cannot be activated (the window then hosts nothing).
HRESULT AtlAxAttachControl(IUnknown* control, HWND hWnd, IUnknown** container);

// The control that the window hosts, with a reference; E_FAIL when the
// window hosts none.
HRESULT AtlAxGetControl(HWND hWnd, IUnknown** control);
