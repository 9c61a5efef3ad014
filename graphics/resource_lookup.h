#pragma once
// Finding a graphics resource by its label.

#include "foundation/resource.h"

namespace base {
// The resource registered under a label in its type's cache, or null.
template <class T>
T* GetResource(const char* label) {
  return tResourceType<T>::Find(label);
}
}  // namespace base
