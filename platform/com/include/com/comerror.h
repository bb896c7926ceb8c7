// The COM error exception: an HRESULT with the error information that came
// with it. Component code calls other objects through the throwing smart
// pointers or LR_CHECK, and every interface method turns the exception back
// into its HRESULT with LR_TRY / LR_CATCH_RETURN.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "com/errorinfo.h"
#include "com/types.h"

namespace lr {

class com_error {
 public:
  // Takes over one reference on perrinfo (may be null); with addRef the
  // caller keeps its own.
  explicit com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool addRef = false) noexcept;
  com_error(const com_error& other) noexcept;
  com_error& operator=(const com_error& other) noexcept;
  ~com_error();

  HRESULT Error() const noexcept { return hr_; }
  // The error information, AddRef'ed for the caller; null when none.
  IErrorInfo* ErrorInfo() const noexcept;
  // Texts of the error information; empty when there is none.
  std::u16string Description() const;
  std::u16string Source() const;
  std::u16string HelpFile() const;
  DWORD HelpContext() const;
  GUID guid() const;
  // The standard text of the HRESULT ("Unspecified error"), or
  // "Unknown error 0x%08X" for one without a text.
  std::u16string ErrorMessage() const;

 private:
  HRESULT hr_;
  IErrorInfo* info_;
};

// Throws com_error(hr) with the thread's error information, which it takes.
[[noreturn]] void IssueError(HRESULT hr);
// Throws com_error(hr); takes the thread's error information only when obj
// answers ISupportErrorInfo with S_OK for iid.
[[noreturn]] void IssueErrorEx(HRESULT hr, IUnknown* obj, REFIID iid);
// Throws on a failure code; returns hr otherwise (S_FALSE passes).
inline HRESULT Check(HRESULT hr) {
  if (FAILED(hr)) IssueError(hr);
  return hr;
}
// The HRESULT an interface method returns for a caught error: its own, or
// E_FAIL when it holds a success code.
HRESULT ErrorToHresult(const com_error& e) noexcept;
// For the catch clause of an interface method: puts the exception's error
// information back on the thread (so that the method's caller sees it)
// and returns ErrorToHresult(e).
HRESULT ReturnError(const com_error& e) noexcept;

}  // namespace lr

#define LR_CHECK(expr) ::lr::Check(expr)

// The body of every interface method:
//   STDMETHODIMP C::Method(...) { LR_TRY ... return S_OK; LR_CATCH_RETURN }
#define LR_TRY try {
#define LR_CATCH_RETURN                          \
  }                                              \
  catch (const ::lr::com_error& lr_e_) {         \
    return ::lr::ReturnError(lr_e_);             \
  }                                              \
  catch (const std::bad_alloc&) {                \
    return E_OUTOFMEMORY;                        \
  }                                              \
  catch (...) {                                  \
    return E_FAIL;                               \
  }
