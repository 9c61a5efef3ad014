#pragma once
// Message boxes with an OK button only. With a display the box is SDL's; without one
// (or with SDL's headless video drivers) the caption and text go to stderr.
// Texts are UTF-8; the 16-bit form converts from UTF-16.

#include <string>
#include <string_view>

namespace sys {

enum class MessageIcon { Error, Warning, Info };

// True when a person can see windows: a real X11 or Wayland display, not one of
// SDL's headless video drivers (used by the tests and on servers).
bool DisplayAvailable();

// Blocks until the user closes the box. True when a box was shown, false when the
// message went to stderr instead.
bool ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon);
bool ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageIcon icon);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace sys
