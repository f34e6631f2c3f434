// Test hooks of the session, for the project's own tests and fuzz targets
// only (not installed).
#ifndef REFCORE_SESSION_TESTING_H_
#define REFCORE_SESSION_TESTING_H_

#include <cstddef>

namespace refcore {

// While it lives, every read that the sessions of this program make of
// their files takes at most `bytes` (0: no limit, as sessions read), as a
// pipe or a slow device gives its bytes: lines then end across reads at
// every place, and the records read must not change. The limit it found
// comes back at its end. It applies to the sessions of every thread; one
// thread at a time sets it.
class ScopedReadLimit {
 public:
  explicit ScopedReadLimit(std::size_t bytes);
  ~ScopedReadLimit();
  ScopedReadLimit(const ScopedReadLimit&) = delete;
  ScopedReadLimit& operator=(const ScopedReadLimit&) = delete;

 private:
  std::size_t before_;
};

}  // namespace refcore

#endif  // REFCORE_SESSION_TESTING_H_
