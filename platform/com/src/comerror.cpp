// The COM error exception and the helpers that raise it.
#include <cstdio>

#include "com/comerror.h"
#include "com/wrappers.h"

namespace lr {

// With addRef false the exception adopts the reference the caller already holds; with true it adds
// its own. Either way the destructor releases exactly one.
com_error::com_error(HRESULT hr, IErrorInfo* perrinfo, bool addRef) noexcept
    : hr_(hr), info_(perrinfo) {
  if (info_ && addRef) info_->AddRef();
}

com_error::com_error(const com_error& other) noexcept : hr_(other.hr_), info_(other.info_) {
  if (info_) info_->AddRef();
}

com_error& com_error::operator=(const com_error& other) noexcept {
  if (this != &other) {
    // The new object gains its reference before the old one loses its own, so if both exceptions
    // share one error object its count cannot reach zero in between.
    if (other.info_) other.info_->AddRef();
    if (info_) info_->Release();
    hr_ = other.hr_;
    info_ = other.info_;
  }
  return *this;
}

com_error::~com_error() {
  if (info_) info_->Release();
}

// The pointer returned carries an extra reference that the caller must release, as ReturnError
// does; it is null when no error object is held.
IErrorInfo* com_error::ErrorInfo() const noexcept {
  if (info_) info_->AddRef();
  return info_;
}

namespace {

// Calls the getter chosen by the member pointer. A missing error object, a failed call or a null
// string all give empty text; the length comes from the BSTR prefix, so embedded NULs survive.
std::u16string Text(IErrorInfo* info, HRESULT (IErrorInfo::*get)(BSTR*)) {
  if (!info) return {};
  CComBSTR s;
  if (FAILED((info->*get)(&s))) return {};
  return std::u16string(s.m_str ? s.m_str : u"", s.Length());
}

struct Message {
  HRESULT hr;
  const char16_t* text;
};
constexpr Message kMessages[] = {
    {S_OK, u"The operation completed successfully."},
    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_ACCESSDENIED, u"Access is denied."},
    {E_HANDLE, u"The handle is invalid."},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, u"The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {DISP_E_UNKNOWNINTERFACE, u"Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, u"Member not found."},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch."},
    {DISP_E_UNKNOWNNAME, u"Unknown name."},
    {DISP_E_NONAMEDARGS, u"No named arguments."},
    {DISP_E_BADVARTYPE, u"Bad variable type."},
    {DISP_E_EXCEPTION, u"Exception occurred."},
    {DISP_E_OVERFLOW, u"Out of present range."},
    {DISP_E_BADINDEX, u"Invalid index."},
    {DISP_E_ARRAYISLOCKED, u"Memory is locked."},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, u"Parameter not optional."},
    {DISP_E_DIVBYZERO, u"Division by zero."},
    {STG_E_FILENOTFOUND, u"The system cannot find the file specified."},
    {STG_E_PATHNOTFOUND, u"The system cannot find the path specified."},
    {STG_E_ACCESSDENIED, u"Access Denied."},
    {STG_E_INVALIDFUNCTION, u"Unable to perform requested operation."},
    {STG_E_MEDIUMFULL, u"There is insufficient disk space to complete operation."},
};

}  // namespace

std::u16string com_error::Description() const { return Text(info_, &IErrorInfo::GetDescription); }
std::u16string com_error::Source() const { return Text(info_, &IErrorInfo::GetSource); }
std::u16string com_error::HelpFile() const { return Text(info_, &IErrorInfo::GetHelpFile); }

DWORD com_error::HelpContext() const {
  DWORD c = 0;
  if (info_) info_->GetHelpContext(&c);
  return c;
}

GUID com_error::guid() const {
  GUID g = GUID_NULL;
  if (info_) info_->GetGUID(&g);
  return g;
}

// Searches the table for an exact match, then falls back to the code in hex: 1 is not listed and
// gives "Unknown error 0x00000001".
std::u16string com_error::ErrorMessage() const {
  for (const Message& m : kMessages)
    if (m.hr == hr_) return m.text;
  char buf[32];
  std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(hr_));
  std::string s(buf);
  // Widening char by char is enough because the formatted text is pure ASCII.
  return std::u16string(s.begin(), s.end());
}

// The reference GetErrorInfo hands out passes to the exception, so it is not released here. If
// there is none, info stays null and only hr is carried.
void IssueError(HRESULT hr) {
  IErrorInfo* info = nullptr;
  GetErrorInfo(0, &info);
  throw com_error(hr, info);
}

void IssueErrorEx(HRESULT hr, IUnknown* obj, REFIID iid) {
  IErrorInfo* info = nullptr;
  if (obj) {
    ISupportErrorInfo* sei = nullptr;
    if (SUCCEEDED(obj->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei))) &&
        sei) {
      // The pending error object is fetched only if obj vouches for iid, since it could otherwise
      // stem from an unrelated call. S_FALSE means no but is a success code, hence the comparison
      // with S_OK.
      if (sei->InterfaceSupportsErrorInfo(iid) == S_OK) GetErrorInfo(0, &info);
      sei->Release();
    }
  }
  throw com_error(hr, info);
}

// An exception can hold a success code; S_OK becomes E_FAIL here, so a caught error is never
// reported as success.
HRESULT ErrorToHresult(const com_error& e) noexcept {
  return FAILED(e.Error()) ? e.Error() : E_FAIL;
}

HRESULT ReturnError(const com_error& e) noexcept {
  IErrorInfo* info = e.ErrorInfo();
  if (info) {
    SetErrorInfo(0, info);
    // Balances the reference ErrorInfo added; SetErrorInfo keeps its own.
    info->Release();
  }
  return ErrorToHresult(e);
}

}  // namespace lr
