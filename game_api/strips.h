#pragma once
// The running scene's texture strips and video layers as scripts reach them: by the
// layer's label, each answering whether the label named one.

#include <cstdint>

#include "script/run/var.h"

// Starts the strip (`play`) or lets it run on to `frame` and stop there; a frame
// beyond the strip stops it on its last one.
bool SetStripLoop(const char* label, bool play, int32_t frame);
// Shows or hides the strip, fading when asked; a hidden strip stops on its first frame.
bool ShowStrip(const char* label, bool visible, bool fade);
// Play mode 0 once, 1 loop, 2 random, 3 stopped: a new mode but random restarts the
// strip, stopped leaves it on its first frame. Other modes change nothing.
bool SetStripMode(const char* label, int32_t mode);
// Moves the strip so that its top-left corner stands at (x, y) of the scene.
bool SetStripOffset(const char* label, int32_t x, int32_t y);
// The answer of the running scene's video layer of that label to a script command;
// nil when the scene has no video layer of that label.
CSS::Var SendVideoLayerCommand(const char* layer, const char* command);
