// What the property pages and dialogs of the core library share.
#include "design/PageSupport.h"

#include <cstdio>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/wrappers.h"
#include "model/Schema.h"

// Turns a failed COM call into text for a message box, and marks the Schema control as changed.
// TakeDesignError has to run before other COM work on the thread, because GetErrorInfo removes the
// error object it returns; its result then supplies the text for FormatDesignMessage.
DesignError TakeDesignError(HRESULT hr) {
  DesignError e{hr, {}};
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR d;
    info->GetDescription(&d);
    e.description = d ? std::u16string(d.m_str, d.Length()) : std::u16string();
  }
  // Without a description of its own the error says what its code means.
  if (e.description.empty() && FAILED(hr)) e.description = lr::com_error(hr).ErrorMessage();
  return e;
}

std::u16string FormatDesignMessage(std::u16string_view pattern, HRESULT hr, std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Inserted text is not scanned again, so a percent sign in a description stays as it is.
    // E_FAIL gives "80004005"; i skips 3 characters and the loop the fourth.
    if (pattern[i] == u'%' && pattern.substr(i, 4) == u"%08x") {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hr));
      for (const char* p = digits; *p; ++p) out += static_cast<char16_t>(*p);
      i += 3;
    } else if (pattern[i] == u'%' && i + 1 < pattern.size() && (pattern[i + 1] == u'S' || pattern[i + 1] == u's')) {
      out += text;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void MarkSchemaDirty(ISchema* schema) {
  if (auto* control = dynamic_cast<CSchema*>(schema)) control->SetDirty(true);
}
