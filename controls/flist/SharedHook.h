// A thread message hook that several objects use at once: it is installed
// when the first of them joins and removed when the last one leaves, and
// its procedure asks every object that is in at that moment. One object
// leaving never takes the hook away from the others.
#pragma once

#include <algorithm>
#include <vector>

#include "ui/window.h"

template <class T>
class SharedMessageHook {
 public:
  explicit SharedMessageHook(HOOKPROC proc) : proc_(proc) {}
  SharedMessageHook(const SharedMessageHook&) = delete;
  SharedMessageHook& operator=(const SharedMessageHook&) = delete;

  void Join(T* client) {
    if (Has(client)) return;
    clients_.push_back(client);
    if (!hook_) hook_ = SetWindowsHookEx(WH_GETMESSAGE, proc_, nullptr, GetCurrentThreadId());
  }
  void Leave(T* client) {
    auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) return;
    clients_.erase(it);
    if (clients_.empty() && hook_) {
      UnhookWindowsHookEx(hook_);
      hook_ = nullptr;
    }
  }
  bool Has(const T* client) const { return std::find(clients_.begin(), clients_.end(), client) != clients_.end(); }
  // A copy: a client may leave while it is being asked.
  std::vector<T*> Clients() const { return clients_; }
  HHOOK Handle() const { return hook_; }
  bool Installed() const { return hook_ != nullptr; }

 private:
  HOOKPROC proc_;
  HHOOK hook_ = nullptr;
  std::vector<T*> clients_;
};
