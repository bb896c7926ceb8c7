// What the property pages and dialogs of the core library share: the
// error of a failed step and the text of its message box, and marking the
// Schema control dirty.
#pragma once

#include <string>
#include <string_view>

#include "com/com.h"
#include "lr_i.h"

// The failure of a step: its HRESULT and the description of its error
// information (empty when there was none).
struct DesignError {
  HRESULT hr = S_OK;
  std::u16string description;
};

// The error of a failed call: hr and the description of the thread's
// error information, else the standard text of hr ("Unspecified error").
DesignError TakeDesignError(HRESULT hr);

// A message of the dialogs and pages: the pattern with "%08x" replaced by
// the HRESULT as eight hexadecimal digits and "%S" or "%s" by the text,
// as in "ERROR retreiving schema: 0x%08x, %S.".
std::u16string FormatDesignMessage(std::u16string_view pattern, HRESULT hr, std::u16string_view text = {});

// Marks the Schema control behind the pointer as changed (it asks to be
// saved); its container is not told. Nothing for another object.
void MarkSchemaDirty(ISchema* schema);
