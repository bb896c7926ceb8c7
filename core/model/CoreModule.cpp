/*
 * Traces the start and finish of the library and holds the UI words read from its resources. Init
 * must run before LoadResourceLibrary, which takes the instance from the base module; the
 * destructor, not Term, gives up the words and the library handle.
 */
#include "model/CoreModule.h"

#include <ctime>

#include "com/trace.h"
#include "res/res.h"

namespace {

// The local date and time for the start and finish lines.
std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

CCoreModule::~CCoreModule() {
  m_strTrue.Empty();
  m_strFalse.Empty();
  m_strNot.Empty();
  if (m_hResLib != nullptr) {
    FreeLibrary(m_hResLib);
    m_hResLib = nullptr;
  }
}

HRESULT CCoreModule::Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance, const lr::TypeLibData* typeLib) {
  HRESULT hr = CComModule::Init(objectMap, hInstance, typeLib);
  if (lr::TraceOn()) {
    std::tm t = LocalNow();
    // tm_mon counts from 0 and tm_year from 1900: tm_mon 2, tm_mday 5 and tm_year 124 print as
    // 3/5/2024.
    lr::Trace("*** START at %d/%d/%d %d:%d:%d ***", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min,
              t.tm_sec);
  }
  return hr;
}

void CCoreModule::Term() {
  if (lr::TraceOn()) {
    std::tm t = LocalNow();
    lr::Trace("*** FINISH at %d/%d/%d %d:%d:%d ***", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min,
              t.tm_sec);
  }
  CComModule::Term();
}

void CCoreModule::LoadResourceLibrary() {
  HMODULE self = GetModuleInstance();
  if (lr::ModulePath(self).empty()) return;
  // A handle already held is kept, so a repeated call only reads the words again.
  if (m_hResLib == nullptr) m_hResLib = lr::res::LoadResourceLibrary(self, u"lrres.dll");
  auto text = [&](UINT id) {
    std::optional<std::u16string> s = lr::res::LoadStringFrom(m_hResLib, self, id);
    return CComBSTR(s ? std::u16string_view(*s) : std::u16string_view());
  };
  m_strTrue = text(101);
  m_strFalse = text(102);
  m_strNot = text(109);
}
