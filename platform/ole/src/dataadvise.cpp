// The data-advise holder and the enumerator of its connections.
#include "ole/dataadvise.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace lr::ole {

namespace {

// A snapshot of the connections; every STATDATA handed out carries a
// reference to its sink, which the receiver releases.
class StatDataEnum final : public IEnumSTATDATA {
 public:
  explicit StatDataEnum(std::vector<STATDATA> items, size_t pos = 0) : m_items(std::move(items)), m_pos(pos) {
    for (auto& s : m_items)
      if (s.pAdvSink) s.pAdvSink->AddRef();
  }
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEnumSTATDATA) return E_NOINTERFACE;
    *ppv = static_cast<IEnumSTATDATA*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(Next)(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched) *pceltFetched = 0;
    if (rgelt == nullptr) return E_POINTER;
    if (celt > 1 && pceltFetched == nullptr) return E_INVALIDARG;
    ULONG n = 0;
    for (; n < celt && m_pos < m_items.size(); ++n, ++m_pos) {
      rgelt[n] = m_items[m_pos];
      if (rgelt[n].pAdvSink) rgelt[n].pAdvSink->AddRef();
    }
    if (pceltFetched) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    size_t left = m_items.size() - m_pos;
    m_pos += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    m_pos = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumSTATDATA** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    *ppenum = new (std::nothrow) StatDataEnum(m_items, m_pos);
    return *ppenum ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~StatDataEnum() {
    for (auto& s : m_items)
      if (s.pAdvSink) s.pAdvSink->Release();
  }
  std::vector<STATDATA> m_items;
  size_t m_pos;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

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
      e.format = FORMATETC{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
    }
    e.advf = advf;
    e.sink = sink;
    e.connection = m_next++;
    *connection = e.connection;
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
    *out = new StatDataEnum(std::move(items));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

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
    if (e.advf & ADVF_ONLYONCE) m_entries.erase(it);
    Notify(e);
  }
}

}  // namespace lr::ole
