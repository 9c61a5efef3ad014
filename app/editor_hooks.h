#pragma once
// The editor's part of the game frame: the skinned GUI root in which every editor
// panel lives, made at the frame's start-up as the default root and deleted, with
// every window still in it, as the frame's destruction begins.

class cl_SystemGUI;

namespace app {

// Adds the root's two hooks to the frame's hooks, keeping the others.
void InstallEditorHooks();

// The frame's root, or null outside a frame's lifetime.
cl_SystemGUI* GetSystemGui();

}  // namespace app
