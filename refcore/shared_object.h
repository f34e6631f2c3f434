// SharedObject, a use-counted object, and SharedRef, the handle that holds
// one of its counts.
#ifndef REFCORE_SHARED_OBJECT_H_
#define REFCORE_SHARED_OBJECT_H_

#include <cstdint>
#include <utility>

namespace refcore {

// A use-counted object. The count is 1 after construction; a holder that
// shares the object calls Retain, a holder that lets go calls Release, which
// destroys the object when the count reaches 0. The object itself never
// changes its own count. Hold one through SharedRef rather than by hand.
class SharedObject {
 public:
  SharedObject() = default;
  SharedObject(const SharedObject&) : useCount(1) {}
  SharedObject& operator=(const SharedObject&) { return *this; }
  virtual ~SharedObject() = default;

  std::int16_t useCount = 1;
};

// Adds one holder to `object` (null is ignored). Atomic: holders in
// several threads may retain and release one object at once.
void Retain(SharedObject* object);
// Takes one holder away from `object` and destroys it when none is left
// (null is ignored). Atomic, as Retain.
void Release(SharedObject* object);

// Holds one use count of a T (a SharedObject), or nothing: a copy retains
// the object, destruction and assignment release the one held before. Takes
// the size of one pointer. T need be complete only where the handle is made
// from a T* or gives one out.
template <typename T>
class SharedRef {
 public:
  // Holds nothing.
  SharedRef() = default;
  SharedRef(std::nullptr_t) {}

  // Takes over one count that the caller holds, such as the first count of
  // an object just made with new.
  static SharedRef Adopt(T* object) {
    SharedRef ref;
    ref.object_ = object;
    return ref;
  }
  // Shares `object`: its count goes up by one.
  static SharedRef Share(T* object) {
    Retain(object);
    return Adopt(object);
  }

  SharedRef(const SharedRef& other) : object_(other.object_) {
    Retain(object_);
  }
  SharedRef(SharedRef&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)) {}
  SharedRef& operator=(SharedRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~SharedRef() { Release(object_); }

  // The object held, or null; valid while this handle holds it.
  T* get() const { return static_cast<T*>(object_); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  SharedObject* object_ = nullptr;
};

}  // namespace refcore

#endif  // REFCORE_SHARED_OBJECT_H_
