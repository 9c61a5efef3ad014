// Intrusive reference counting under every long-lived engine object. Counts
// are plain integers: references are taken and released on the main thread.
#pragma once

#include <cstdint>

namespace ahead {

class RefObj;

// Shared by an object and its weak holders; freed by the last weak holder,
// never by the object, whose destructor only clears the target.
struct WeakLink {
  int32_t count = 0;
  RefObj* target = nullptr;
};

class RefObj {
 public:
  RefObj() = default;
  RefObj(const RefObj&) : RefObj() {}  // a copy is a new object with no holders
  RefObj& operator=(const RefObj&) { return *this; }
  virtual ~RefObj();

  void AddRef() { ++m_count; }
  // Destroys the object when the count drops below 1.
  void Release();
  // The same, inlined where a drop that leaves the object alive is to cost no call.
  [[gnu::always_inline]] void ReleaseInline() {
    if (--m_count < 1) Destroy();
  }
  int32_t RefCount() const { return m_count; }
  // Whether a weak holder observes the object (a recycled object must not have one).
  bool HasWeakLinks() const { return m_weak != nullptr; }

  // The object's weak-link block with one more weak holder (created on first
  // use). Script cells hold the block directly, without a WeakRef around it.
  WeakLink* AcquireWeakLink();
  // One weak holder fewer; the last one unlinks the block and frees it.
  static void ReleaseWeakLink(WeakLink* link);

 protected:
  // Four bytes that would otherwise be padding, for a subclass's own bookkeeping (script
  // values keep their place among the collector of rings' noted roots here).
  uint32_t m_aside = 0;

 private:
  friend class WeakRef;
  void Destroy();

  int32_t m_count = 0;
  WeakLink* m_weak = nullptr;
};

// A strong holder. tRefPtr<T> holds a T; RefPtr holds any RefObj.
template <class T>
class tRefPtr {
 public:
  tRefPtr() = default;
  tRefPtr(T* p) : m_ptr(p) {  // NOLINT: taking a raw pointer adds a reference
    if (m_ptr) m_ptr->AddRef();
  }
  tRefPtr(const tRefPtr& other) : tRefPtr(other.m_ptr) {}
  template <class U>
  tRefPtr(const tRefPtr<U>& other) : tRefPtr(other.Get()) {}
  tRefPtr(tRefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  ~tRefPtr() { Reset(); }

  tRefPtr& operator=(T* p) {
    if (p == m_ptr) return *this;
    T* old = m_ptr;
    m_ptr = p;
    if (m_ptr) m_ptr->AddRef();
    if (old) old->Release();
    return *this;
  }
  tRefPtr& operator=(const tRefPtr& other) { return *this = other.m_ptr; }
  tRefPtr& operator=(tRefPtr&& other) noexcept {
    if (this != &other) {
      T* old = m_ptr;
      m_ptr = other.m_ptr;
      other.m_ptr = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  void Reset() { *this = static_cast<T*>(nullptr); }
  // Reset with the drop inlined (see RefObj::ReleaseInline).
  [[gnu::always_inline]] void ResetInline() {
    if (T* old = m_ptr) {
      m_ptr = nullptr;
      old->ReleaseInline();
    }
  }
  // Exchanges the two holds: no count changes.
  void Swap(tRefPtr& other) noexcept {
    T* const mine = m_ptr;
    m_ptr = other.m_ptr;
    other.m_ptr = mine;
  }
  T* Get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  bool operator==(const T* p) const { return m_ptr == p; }

 private:
  T* m_ptr = nullptr;
};

using RefPtr = tRefPtr<RefObj>;

// A weak holder: observes an object without keeping it alive.
class WeakRef {
 public:
  WeakRef() = default;
  explicit WeakRef(RefObj* object);
  WeakRef(const WeakRef& other);
  ~WeakRef();
  WeakRef& operator=(RefObj* object);
  WeakRef& operator=(const WeakRef& other);

  // True while the object lives.
  bool IsAlive() const { return m_link && m_link->target; }
  // The object, or null once it is gone.
  RefObj* Get() const { return m_link ? m_link->target : nullptr; }
  template <class T>
  T* GetAs() const {
    return dynamic_cast<T*>(Get());
  }
  // Takes a strong reference through the weak one, held until the next
  // assignment or the weak reference's end; returns the object or null.
  RefObj* Lock();
  const WeakLink* Link() const { return m_link; }

 private:
  void Drop();

  WeakLink* m_link = nullptr;
  RefPtr m_strong;
};

}  // namespace ahead
