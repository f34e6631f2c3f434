// FormatLibrary: the host's side of a format plug-in. One object stands for
// one plug-in file: it loads the library by name, calls each export by its
// name (looked up afresh at every call) and tells the host when the file did
// not load or an export is missing.
#ifndef REFCORE_FORMAT_LIBRARY_H_
#define REFCORE_FORMAT_LIBRARY_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "refcore/platform.h"
#include "refcore/record.h"
#include "refcore/status.h"

namespace refcore {

class FormatLibrary : public SharedObject {
 public:
  // Loads the library at `fileName`. When it does not load, or carries the
  // layout stamp of another refcore (a plug-in built against other headers,
  // whose records would not be the host's), shows "Library invalid"
  // captioned with the file name, and IsValid is false; such a plug-in is
  // released at once and never called. A library without a stamp loads
  // unchecked. The object exists either way.
  explicit FormatLibrary(const char* fileName);
  // Releases the library when it was loaded. Sessions opened through this
  // binding must be closed first.
  ~FormatLibrary() override;

  FormatLibrary(const FormatLibrary&) = delete;
  FormatLibrary& operator=(const FormatLibrary&) = delete;

  // True when the library loaded and no export has been found missing since.
  // (Read and cleared atomically: threads that share the library may find
  // an export missing at once.)
  bool IsValid() const {
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(valid))
               .load(std::memory_order_relaxed) != 0;
  }

  // Why the constructor found the library invalid: the loader's own words,
  // or "built against another refcore layout (stamp X, expected Y)"; "" when
  // it loaded. Valid while this object lives.
  const char* LoadError() const { return loadError.c_str(); }

  // What is wrong with the library, as a value: kNotAPlugin (with
  // LoadError's reason) when it did not load or was refused, kMissingExport
  // (naming the first export found missing) once a call found one missing;
  // otherwise ok.
  Status LibraryStatus() const;

  // Each forwards to the export of the same name and returns its result
  // unchanged. When the export is missing, IsValid becomes false and the
  // result is null, 0 or false. Texts stay valid while the library is loaded.
  const char* GetDescription();
  const char* GetExtension();
  // The session belongs to the plug-in: close it with CloseSession. A
  // session made by the host on a stream (streams.h) is read and written
  // through ReadRef and WriteRef all the same.
  Session* OpenSession(const char* fileName);
  // Closes `session` through the plug-in, which first ends a file it wrote
  // as its format wants; when the export is missing, closes it without.
  void CloseSession(Session* session);
  std::int32_t GetPosition(Session* session);
  void SetPosition(Session* session, std::int32_t offset);
  bool ReadRef(Session* session, Reference* ref);
  bool WriteRef(Session* session, const Reference* ref);

 private:
  template <typename Function>
  Function Find(const char* name);

  // Refuses the loaded library when its layout stamp is not this build's.
  void CheckLayoutStamp();

  platform::LibraryHandle handle;
  std::uint8_t valid;
  std::string fileName;
  std::string loadError;
  // The first export found missing, or null.
  std::atomic<const char*> missing{nullptr};
};

// A session opened through a FormatLibrary and closed through it when the
// guard goes (or at Close). The library must outlive the guard.
class ScopedSession {
 public:
  // Holds no session.
  ScopedSession() = default;
  // Opens a session on `fileName` through `library`; get() is null when the
  // plug-in could not.
  ScopedSession(FormatLibrary& library, const char* fileName)
      : library_(&library), session_(library.OpenSession(fileName)) {}
  // Takes `session`, which the host made on a stream (streams.h), to be
  // closed through `library`; get() is null when `session` is.
  ScopedSession(FormatLibrary& library, Session* session)
      : library_(&library), session_(session) {}
  ~ScopedSession() { Close(); }
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;
  ScopedSession(ScopedSession&& other) noexcept
      : library_(other.library_),
        session_(std::exchange(other.session_, nullptr)) {}
  ScopedSession& operator=(ScopedSession&& other) noexcept {
    if (this != &other) {
      Close();
      library_ = other.library_;
      session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
  }

  // The open session, or null; valid until Close or destruction.
  Session* get() const { return session_; }
  explicit operator bool() const { return session_ != nullptr; }

  // Closes the session now, once; returns whether one was open.
  bool Close() {
    if (session_ == nullptr) return false;
    library_->CloseSession(std::exchange(session_, nullptr));
    return true;
  }

 private:
  FormatLibrary* library_ = nullptr;
  Session* session_ = nullptr;
};

}  // namespace refcore

#endif  // REFCORE_FORMAT_LIBRARY_H_
