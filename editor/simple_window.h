#pragma once
// Two small windows that the character viewer builds in code and that draw themselves
// with plain lines, rectangles and text: a list row (button, folder heading, caption
// or value slider) that sends its value element to its parent when clicked, and a
// thumb-only vertical scroll bar that keeps a position between 0 and 1 for its owner.

#include <cstdint>

#include "editor/toolkit/window.h"

inline constexpr uint32_t kSimpleFrameColour = 0xFF646464u;
inline constexpr uint32_t kSimpleTextColour = 0xFFC8C8C8u;

class cl_SimpleWindow : public base::cl_Window {
 public:
  enum Style : int { BUTTON = 0, CLOSED_FOLDER = 1, OPEN_FOLDER = 2, NO_FRAME = 4, SLIDER = 8 };
  static constexpr float kHeight = 16.0f;
  // Folder rows: the mark's column, then the text this far right of the left edge.
  static constexpr float kFolderIndent = 16.0f;
  static constexpr float kTextInset = 3.0f;

  cl_SimpleWindow(base::Variant value, base::String label, base::String text, float x, float y, float width,
                  int style);

  void SetRange(float minimum, float maximum) { rangeMin = minimum, rangeMax = maximum; }
  // The slider's value for a pointer at x: the minimum when the range is empty.
  float ValueAt(float x) const;
  // Whether a row whose bottom edge lies there is drawn on a screen that tall.
  static bool RowVisible(float bottom, float screenHeight) { return bottom > 0.0f && bottom <= screenHeight; }

  void Reposition(float px, float py) override;
  bool HandleEvent(const base::InputEvent& event) override;

  int style = BUTTON;
  float rangeMin = 0.0f, rangeMax = 0.0f;

 private:
  void Send(float x);
};

class cl_SimpleScrollBar : public base::cl_Window {
 public:
  static constexpr float kWheelStep = 0.1f;

  void Reposition(float px, float py) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool Scrolls() const { return contentExtent > visibleExtent; }
  // The owner's offset of its content for the position.
  float ScrollOffset() const { return Scrolls() ? (contentExtent - visibleExtent) * position : 0.0f; }

  bool dragging = false;
  float visibleExtent = 0.0f;
  float contentExtent = 0.0f;
  float position = 0.0f;
};
