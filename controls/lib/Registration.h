// The registration script of a control of the library: both ProgIDs, the
// class key with its ProgIDs, the keys Programmable, Control and Insertable,
// the in-process server, the toolbox bitmap, the misc status, the type
// library and the version. A control's UpdateRegistry is
//
//   static HRESULT UpdateRegistry(BOOL bRegister) {
//     return UpdateControlRegistry(kFListRegistration, bRegister);
//   }
#pragma once

#include "com/types.h"

struct ControlRegistration {
  const char16_t* description;  // "Corvane SQL Lorimer UI DBTree Class"
  const char16_t* progId;       // "Lr.DBTree" (the versioned one adds ".1")
  const char16_t* clsid;        // "{83130964-10C0-4BD5-854D-82F50AEB04AA}"
  int toolboxBitmap;            // 101
};

// The misc status of every control of the library: recompose on resize,
// cannot link inside, inside-out, active when visible, client site first.
inline constexpr DWORD kControlMiscStatus = 131473;

inline constexpr ControlRegistration kDBTreeRegistration{
    u"Corvane SQL Lorimer UI DBTree Class", u"Lr.DBTree", u"{83130964-10C0-4BD5-854D-82F50AEB04AA}", 101};
inline constexpr ControlRegistration kFListRegistration{
    u"Corvane SQL Lorimer UI FieldList Class", u"Lr.FList", u"{87C7F57D-3539-42A4-9E3D-C8AAAE7D0FBE}", 103};
inline constexpr ControlRegistration kFTreeRegistration{
    u"Corvane SQL Lorimer UI FilterTree Class", u"Lr.FTree", u"{65CA85DB-6591-4119-A1FD-6D258915F43A}", 107};

// Applies (bRegister) or takes back the control's script through the
// library's module object.
HRESULT UpdateControlRegistry(const ControlRegistration& reg, BOOL bRegister);
