// The data-advise holder.
#include "ole/dataadvise.h"

#include <algorithm>
#include <new>

namespace lr::ole {

// The connection number is written before the first notification, so a sink called from here can
// already know it.
HRESULT DataAdviseHolder::Advise(const FORMATETC* format, DWORD advf, IAdviseSink* sink,
                                 DWORD* connection) {
  if (connection) *connection = 0;
  if (sink == nullptr) return E_INVALIDARG;
  if (connection == nullptr) return E_POINTER;
  try {
    Entry e{};
    if (format) {
      e.format = *format;
      e.format.ptd = nullptr;  // the caller's device is not kept
    } else {
      // Without a format the entry stands for content of no particular format: aspect content,
      // index -1 for the whole object, no medium.
      e.format = FORMATETC{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
    }
    e.advf = advf;
    e.sink = sink;
    e.connection = m_next++;
    *connection = e.connection;
    // The first notice goes out before the entry is stored. With ADVF_ONLYONCE as well, that
    // notice was the only one: nothing is stored, and a later Unadvise with the number returns
    // OLE_E_NOCONNECTION.
    if (advf & ADVF_PRIMEFIRST) {
      Notify(e);
      if (advf & ADVF_ONLYONCE) return S_OK;
    }
    m_entries.push_back(std::move(e));
    return S_OK;
  } catch (const std::bad_alloc&) {
    *connection = 0;
    return E_OUTOFMEMORY;
  }
}

HRESULT DataAdviseHolder::Unadvise(DWORD connection) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(),
                         [&](const Entry& e) { return e.connection == connection; });
  if (it == m_entries.end()) return OLE_E_NOCONNECTION;
  m_entries.erase(it);
  return S_OK;
}

HRESULT DataAdviseHolder::EnumAdvise(IEnumSTATDATA** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<STATDATA> items;
    for (const Entry& e : m_entries) items.push_back(STATDATA{e.format, e.advf, e.sink, e.connection});
    // With no entries the count is 0, and the caller gets an empty enumerator rather than an
    // error.
    return lr::CreateStatDataEnum(items.data(), static_cast<ULONG>(items.size()), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The medium is always empty: a sink learns that the data changed and has to fetch it itself.
void DataAdviseHolder::Notify(const Entry& e) {
  FORMATETC format = e.format;
  STGMEDIUM medium{};
  medium.tymed = TYMED_NULL;
  e.sink->OnDataChange(&format, &medium);
}

void DataAdviseHolder::SendOnDataChange() {
  // The sinks as they are now; one that unadvises while another is told
  // hears nothing more.
  std::vector<Entry> now = m_entries;
  for (const Entry& e : now) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& live) { return live.connection == e.connection; });
    if (it == m_entries.end()) continue;
    // The entry goes before the sink is called, so a nested SendOnDataChange cannot tell it twice.
    // The loop reads from the copy, so erasing does not disturb it.
    if (e.advf & ADVF_ONLYONCE) m_entries.erase(it);
    Notify(e);
  }
}

}  // namespace lr::ole
