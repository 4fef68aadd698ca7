// A process-wide hook (message handler, traffic observer, idle handler, ...)
// installed for as long as an object lives: the constructor installs it, the
// destructor puts back the one it replaced, also when a test fails or throws
// between the two.
#pragma once

#include <utility>

namespace serialcom {

// Set installs a hook and returns the one it replaced.
template <class Hook, Hook (*Set)(Hook)>
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) : previous_(Set(std::move(hook))) {}
  ~ScopedHook() { Set(std::move(previous_)); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  Hook previous_;
};

}  // namespace serialcom
