#pragma once
// The new-character dialog ("NewCharacter"): the actor folders that have no entry yet;
// "Ok" answers the requester with "AddCharacter" {"name"} for the chosen folder.

#include "editor/tool_factories.h"

class cl_NewCharacter : public editor::cl_EditorPanel {
 public:
  explicit cl_NewCharacter(base::cl_Window* requester);
  bool Open() override;
  bool OnEvent(base::Variant& event) override;

 private:
  base::cl_WindowRef m_requester;
};

// The folders of "characters/" that name no actor of the actor manager's list (nor of
// the list on disk): a "List" of "String" entries, by name.
base::Variant ListFreeActorFolders();

// The viewer's "New Character": the free folders in a new cl_NewCharacter, opened
// modally over the requester's GUI root. The requester answers "AddCharacter" with
// OpenSetupCharacterDialog. Null when there is no root.
cl_NewCharacter* OpenNewCharacterDialog(base::cl_Window* requester);
