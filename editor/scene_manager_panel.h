#pragma once
// The scene manager: the list of the game's scenes ("scenes/scenes.xml"), registering
// and unregistering them, opening one in the scene editor and compiling one.
// cl_NewScene offers the scene folders not yet registered.

#include "editor/tool_factories.h"

class cl_SceneManagerPanel : public editor::cl_EditorPanel {
 public:
  bool Open() override;
  bool OnEvent(base::Variant& event) override;
  void FillSceneList();
  // The scene folders under "Scenes" that the list does not hold, as a "List".
  static void ListUnregisteredScenes(base::Variant& out);
};

class cl_NewScene : public editor::cl_EditorPanel {
 public:
  explicit cl_NewScene(base::cl_Window* requester = nullptr) : m_requester(requester) {}
  bool Open() override;
  bool OnEvent(base::Variant& event) override;

 private:
  base::cl_WindowRef m_requester;
};
