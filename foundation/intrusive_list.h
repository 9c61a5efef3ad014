#pragma once
// A list threaded through its members, in the order they joined. It owns nothing and
// has no destructor, and a global one is set up before any code runs: a member that
// ends during exit clean-up, after the program's statics have gone, still finds it
// intact. The device's reset-critical resources and the movie players keep theirs so.

namespace base {

// The links one member holds for its list.
template <class T>
struct ListLinks {
  T* prev = nullptr;
  T* next = nullptr;
};

// `Links` names the member's ListLinks<T>.
template <class T, ListLinks<T> T::*Links>
struct IntrusiveList {
  T* first = nullptr;
  T* last = nullptr;

  void Append(T* item) {
    (item->*Links).prev = last;
    (last ? (last->*Links).next : first) = item;
    last = item;
  }

  void Remove(T* item) {
    ListLinks<T>& links = item->*Links;
    (links.prev ? (links.prev->*Links).next : first) = links.next;
    (links.next ? (links.next->*Links).prev : last) = links.prev;
    links = ListLinks<T>();
  }

  static T* Next(const T* item) { return (item->*Links).next; }
};

}  // namespace base
