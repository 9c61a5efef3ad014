#pragma once
// Settings the speaking natives read: the one-shot custom bubble position and the
// switch that lowers other speakers while the player speaks.

struct CustomBubblePosition {
  bool on = false;
  float x = 0.0f, y = 0.0f;
};

CustomBubblePosition& GetCustomBubblePosition();
bool& PlayerVolumeTweak();
