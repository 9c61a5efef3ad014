#pragma once
// The virtual screen: layouts and scenes are made for 1280 x 720 and scaled uniformly,
// centred, onto the current screen (bars on the spare sides).

struct ScreenSize {
  float width;
  float height;
};

struct ScreenRect {
  float left;
  float top;
  float right;
  float bottom;
};

// The current render target's size when both sides are non-zero, else the system's
// screen size.
ScreenSize GetScreenSize();
// Width over height; the reference aspect for a screen without height.
float GetScreenAspectRatio();
ScreenSize GetReferenceResolution();
float GetReferenceAspect();
// The one scale s that fits the reference screen into the current one.
float GetVirtualScreenScale();
// The scaled reference screen centred in the current one.
ScreenRect GetScreenToVirtualScale();

// The same for a given screen size (the functions above pass the current one).
float GetScreenAspectRatio(ScreenSize screen);
float GetVirtualScreenScale(ScreenSize screen);
ScreenRect GetScreenToVirtualScale(ScreenSize screen);
