// The data-advise holder of a control's IDataObject: the sinks that asked
// for data-change notification (DAdvise), each with its format, flags and
// cookie, and OnDataChange sent to them when the control's data changed.
#pragma once

#include <vector>

#include "com/comptr.h"
#include "com/ole.h"

namespace lr::ole {

class DataAdviseHolder {
 public:
  DataAdviseHolder() = default;
  DataAdviseHolder(const DataAdviseHolder&) = delete;
  DataAdviseHolder& operator=(const DataAdviseHolder&) = delete;

  // A new connection for sink (E_INVALIDARG without one); a null format
  // asks for any. With ADVF_PRIMEFIRST the sink hears one OnDataChange at
  // once (and with ADVF_ONLYONCE too, that one ends the connection).
  HRESULT Advise(const FORMATETC* format, DWORD advf, IAdviseSink* sink,
                 DWORD* connection);
  // OLE_E_NOCONNECTION for a cookie that names no connection.
  HRESULT Unadvise(DWORD connection);
  // The connections as they are now, in the order they were made.
  HRESULT EnumAdvise(IEnumSTATDATA** out) const;
  // OnDataChange to every sink, with an empty medium (the control offers
  // no data formats); an ADVF_ONLYONCE connection ends before its sink
  // hears it. A sink may advise or unadvise while it is told.
  void SendOnDataChange();
  // Drops every connection (the object goes away).
  void Clear() { m_entries.clear(); }
  size_t Count() const { return m_entries.size(); }

 private:
  struct Entry {
    FORMATETC format;
    DWORD advf;
    CComPtr<IAdviseSink> sink;
    DWORD connection;
  };
  static void Notify(const Entry& e);

  std::vector<Entry> m_entries;
  DWORD m_next = 1;
};

}  // namespace lr::ole
