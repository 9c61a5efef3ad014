#pragma once
// Whether the pointer position that the system keeps is one the mouse reported: until a
// mouse record comes (a pointer that never entered the window), it is a default 0.

namespace base {

// False without a system object; reset when a system is made.
bool IsMousePositionReported();

}  // namespace base
