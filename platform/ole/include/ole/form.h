// The control container of a form: a host program (or a test) places
// controls on a Form, each in a site with the container's extender object
// (`Name` and the extender properties Left, Top, Width, Height, Visible,
// Tag), answers the ambient properties (UserMode, font, colours), lists its
// embedded objects through IOleContainer, and saves and loads its controls
// through their persistence interfaces in a form file of its own. A control
// that offers IQuickActivate gets its site and the ambients in that one
// call; every other control through IOleObject::SetClientSite.
//
// Form file (all integers unsigned 32-bit little-endian unless said):
//   "LRFORM\0" and the version byte 1          8 bytes
//   number of controls
//   per control:
//     class identifier                          16 bytes
//     name: byte count 2 x (characters + 1), then UTF-16LE and a zero
//     place: left, top, width, height           signed 32-bit each
//     persistence: 1 stream, 2 storage
//     stream:  byte count, then the control's persisted bytes
//     storage: number of streams, then per stream its name (as the control
//              name) and its byte count and bytes
// Every count is checked against what the file still holds before anything
// is allocated.
//
// The form's window (CreateFormWindow) shows the controls: each control
// that asks to be active when visible (OLEMISC_ACTIVATEWHENVISIBLE) is
// activated in place in a child window of the form's; every other control
// the form shows is drawn by the form through its view (IViewObject::Draw)
// at its place. In user mode a control that is invisible at run time
// (OLEMISC_INVISIBLEATRUNTIME) is neither activated nor drawn; switching
// the mode activates and deactivates the controls as that asks. Tab and
// Shift+Tab go through the active controls in the form's order (see
// TranslateAccelerator).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "com/ole.h"

namespace lr::ole {

// Where a control sits on its form (container units, pixels).
struct ControlPlace {
  LONG left = 0;
  LONG top = 0;
  LONG width = 0;
  LONG height = 0;
};

enum class FormPersistence : DWORD { Stream = 1, Storage = 2 };

// DISPIDs of the extender's own properties.
constexpr DISPID DISPID_EXTENDER_NAME = 0x80010000;
constexpr DISPID DISPID_EXTENDER_LEFT = 0x80010001;
constexpr DISPID DISPID_EXTENDER_TOP = 0x80010002;
constexpr DISPID DISPID_EXTENDER_WIDTH = 0x80010003;
constexpr DISPID DISPID_EXTENDER_HEIGHT = 0x80010004;
constexpr DISPID DISPID_EXTENDER_VISIBLE = 0x80010005;
constexpr DISPID DISPID_EXTENDER_TAG = 0x80010006;

// Errors of the form.
constexpr HRESULT LR_E_FORM_FORMAT = LR_HR(0x80040300);     // not a form file, or a damaged one
constexpr HRESULT LR_E_FORM_NAME = LR_HR(0x80040301);       // empty or duplicate control name
constexpr HRESULT LR_E_FORM_NOCONTROL = LR_HR(0x80040302);  // no control of that name

class FormState;
class FormWindow;

class Form {
 public:
  Form();
  ~Form();  // closes every control and takes its site away
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // A new control by CLSID, or by "{...}" text or ProgID, initialised as new
  // (IPersistStreamInit::InitNew, else IPersistStorage::InitNew) after it
  // got its site. The name must be unique on the form and not empty.
  HRESULT AddControl(REFCLSID clsid, std::u16string_view name, const ControlPlace& place,
                     IUnknown** control = nullptr);
  HRESULT AddControl(LPCOLESTR clsidOrProgId, std::u16string_view name, const ControlPlace& place,
                     IUnknown** control = nullptr);
  // An object the caller made itself (it must answer IOleObject); with
  // initNew it is initialised as new.
  HRESULT AddObject(IUnknown* object, std::u16string_view name, const ControlPlace& place, bool initNew);
  // Closes the control and takes it off the form.
  HRESULT RemoveControl(std::u16string_view name);
  void Clear();

  size_t Count() const;
  // In the order of placing (which is also the order of saving).
  std::vector<std::u16string> Names() const;
  HRESULT GetControl(std::u16string_view name, IUnknown** control) const;
  HRESULT GetExtender(std::u16string_view name, IDispatch** extender) const;
  HRESULT GetSite(std::u16string_view name, IOleClientSite** site) const;
  HRESULT GetPlace(std::u16string_view name, ControlPlace* place) const;
  IOleContainer* Container() const;  // not AddRef'd

  // Ambient properties; a change is told to every control
  // (IOleControl::OnAmbientPropertyChange).
  void SetUserMode(bool userMode);
  bool UserMode() const;
  void SetFont(IDispatch* font);  // null: the form gives no font
  void SetBackColor(OLE_COLOR color);
  void SetForeColor(OLE_COLOR color);

  // The form file. Save asks each control for the given persistence, or
  // the other one when the control has only that (a control with neither
  // fails the save; nothing is written then). Load reads the stream to
  // its end (the form file is all it holds) and replaces the form's
  // controls only when every control was made and loaded; otherwise the
  // form keeps what it held. Every control of the file gets its site before
  // the first one loads, so a control can find the others while it loads.
  HRESULT Save(IStream* stream, FormPersistence persistence = FormPersistence::Stream,
               BOOL clearDirty = TRUE) const;
  HRESULT Load(IStream* stream);
  HRESULT SaveToFile(LPCOLESTR path, FormPersistence persistence = FormPersistence::Stream) const;
  HRESULT LoadFromFile(LPCOLESTR path);

  // The form's window, a child of parent (null: a top-level window) with
  // its client area at rect; null without a window system or when the form
  // has a window already.
  HWND CreateFormWindow(HWND parent, const RECT& rect);
  void DestroyFormWindow();
  HWND Window() const;
  // A host window for one control (as a composite control hosts its
  // children): the form's window as a child of parent at rect, with a new
  // control by CLSID text or ProgID placed over the whole client area; the
  // control follows the window's size from then on.
  HWND CreateHostWindow(HWND parent, const RECT& rect, LPCOLESTR clsidOrProgId, std::u16string_view name,
                        IUnknown** control);
  // A verb of the control (IOleObject::DoVerb with its site and place).
  HRESULT DoVerb(std::u16string_view name, LONG verb);
  // Deactivates an active control; the form draws it from then on.
  HRESULT Deactivate(std::u16string_view name);
  bool IsInPlaceActive(std::u16string_view name) const;
  // The property frame with the control's pages, owned by the form's window.
  HRESULT ShowPropertyFrame(std::u16string_view name);
  // Draws the control through its view into dc at bounds (device units).
  HRESULT DrawControl(std::u16string_view name, HDC dc, const RECT& bounds) const;
  // How many modal dialogs of active controls have switched the form's
  // frame off now (IOleInPlaceFrame::EnableModeless).
  int ModelessDisabled() const;
  // What the host's loop does with a key message before it dispatches it
  // (lr::ui::ScopedMessageTranslator): the message of a window inside an
  // active control goes to that control's
  // IOleInPlaceActiveObject::TranslateAccelerator, which may offer it to
  // its site (Tab and Shift+Tab move the focus through the form's
  // controls). S_OK when it was used and is not to be dispatched.
  HRESULT TranslateAccelerator(MSG* msg);
  // The focus to the form's first control that takes it (last: the last);
  // a host window (CreateHostWindow) does this when it gets the focus.
  BOOL FocusControl(bool last = false);

 private:
  friend class FormWindow;
  std::shared_ptr<FormState> m_state;
  std::unique_ptr<FormWindow> m_window;
};

}  // namespace lr::ole
