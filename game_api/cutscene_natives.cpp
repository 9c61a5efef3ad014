// Cutscene, skip, fade, scene change and savegame natives, with the game values and
// game properties that savegames keep. Thin over the session, its action manager and
// the game frame; the order of their steps is what scripts see.
#include <tinyxml.h>

#include <cstring>
#include <string>

#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/action_mgr.h"
#include "game/game_frame.h"
#include "game/savegame.h"
#include "game/session.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "gui/gui_widget.h"
#include "platform/sound.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/run/var_string.h"
#include "script/run/var_xml.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// Null when no game is running, for instance in the menus. The natives therefore test it before
// use and then do nothing or answer false.
cl_Session* Session() { return cl_Session::GetCurrent(); }

// The mode lives in the session's action manager and is a plain on or off. Nested begins are not
// counted here: one EndCutscene asks for it to be switched off.
void BeginCutscene() {
  if (cl_Session* session = Session()) session->actionMgr.SetCutsceneMode(true);
}

void EndCutscene() {
  if (cl_Session* session = Session()) session->actionMgr.SetCutsceneMode(false);
}

// Answers the mode the two above switch: a script can tell whether it runs inside a
// cutscene (scripts that test the value for nil see false, as before).
bool IsCutscene() {
  cl_Session* session = Session();
  return session && session->actionMgr.cutsceneMode;
}

// BeginSkip and EndSkip only set whether skipping is enabled. StopSkip is a separate step: it
// tells the action manager to stop skipping and leaves that flag alone.
void BeginSkip() {
  if (cl_Session* session = Session()) session->skipEnabled = true;
}

void EndSkip() {
  if (cl_Session* session = Session()) session->skipEnabled = false;
}

void StopSkip() {
  if (cl_Session* session = Session()) session->actionMgr.StopSkipping();
}

// A fixed answer, and EndDialog has an empty body. Their table rows keep both names callable from
// scripts.
bool IsDialog() { return false; }
void EndDialog() {}

void Fade(t_Interface& call, Var&) {
  // Any non-zero number fades out and 0 fades in. The time may be left out and is then 0.
  const bool out = GetIntArg(call, 1, 0, true) != 0;
  const float duration = GetFloatArg(call, 2, 0.0f, false);
  StopSkip();
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(out, duration);
}

void Transit(t_Interface& call, Var&) {
  const char* scene = GetStringArg(call, 1, "default", true);
  const char* second = GetStringArg(call, 2, nullptr, false);
  // Read as the argument list has it; the scene change has no use for it.
  (void)GetBoolArg(call, 3, true, false);
  // The scene name is read from the arguments before this, and the skip is stopped before the
  // scene change is asked for.
  StopSkip();
  // The calling script ends here: not one more line of it runs.
  if (call.thread) call.thread->SetResult(nullptr);
  // Tested only after the thread has been told to end, so the calling script stops even when there
  // is no session to change the scene.
  cl_Session* session = Session();
  if (!session) return;
  // The stoppable move and the effects are dealt with before Transit is called, so both steps
  // still apply to the scene being left.
  session->actionMgr.CheckStoppableMove();
  sfx::RemoveAllFx();
  session->Transit(scene, second);
}

void GameOver(t_Interface& call, Var&) {
  const char* asked = GetStringArg(call, 1, "MainMenu", false);
  // Only "LoadSave" and "MainMenu" can come out: a request such as "Credits" falls back to
  // "MainMenu". The pointer also refers to a literal, so it does not depend on how long the
  // argument's text lives.
  const char* next = std::strcmp(asked, "LoadSave") == 0 ? "LoadSave" : "MainMenu";
  cl_Session* session = Session();
  if (!session) return;
  session->SetGameProperty("over", 9, true);
  session->nextState = next;
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(true, 0.5f);
  ResetSoundChannels();
}

// Null without a session and also when the game state document has no root element, so one test
// covers both.
TiXmlElement* GameStateRoot() {
  cl_Session* session = Session();
  return session ? session->GetGameState().RootElement() : nullptr;
}

void SetGameValue(t_Interface& call, Var&) {
  const char* path = GetStringArg(call, 1, "default", true);
  cl_Session* session = Session();
  if (!session) return;
  // GetArg counts from 0 and GetStringArg from 1, so this is the second argument, the one after
  // the path.
  const Var* value = call.GetArg(1);
  TiXmlElement* root = GameStateRoot();
  // The attribute form is tried first. Only when that is refused does the value go through
  // ToXmlText, and an error is reported if the conversion or the write by path fails.
  if (value && root && !Var::ToXmlAttribute(root, path, value->Target())) {
    // Unicode text, which the plain writer has no form for, keeps its typed "~u_" text.
    std::string text;
    if (!Var::ToXmlText(value->Target(), text) || !CSS::XmlSetPathString(root, path, text.c_str()))
      ReportScriptArgumentError(call, "SetGameValue: the value for '%s' has no text form.", path);
  }
  // This is the flag that NeedsToBeSaved answers with.
  session->needsSave = true;
}

// Works on the game state document itself, while SetGameValue starts from its root element. It
// does not touch needsSave.
void RemoveGameValue(const char* path) {
  cl_Session* session = Session();
  if (session && path) base::XmlRemovePathAttribute(session->GetGameState(), path);
}

bool NeedsToBeSaved() {
  cl_Session* session = Session();
  return session && session->needsSave;
}

// Script integers are signed while the session takes unsigned flags; the cast keeps the bits. A
// null name is an error here, whereas HasGameProperty answers false and RemoveGameProperty does
// nothing.
void SetGameProperty(const char* name, int flags, bool on) {
  cl_Session* session = Session();
  if (!session) return;
  if (!name) {
    ScriptErrorOutput("SetGameProperty: a property needs a name.");
    return;
  }
  session->SetGameProperty(name, uint32_t(flags), on);
}

bool HasGameProperty(const char* name, int flags) {
  cl_Session* session = Session();
  return session && name && session->HasGameProperty(name, uint32_t(flags));
}

void RemoveGameProperty(const char* name) {
  cl_Session* session = Session();
  if (session && name) session->RemoveGameProperty(name);
}

// A structure, or a widget whose properties take the token's defaults.
void TokenSetDefaultValues(t_Interface& call, Var&) {
  cl_Session* session = Session();
  const Var* arg = call.GetArg(0);
  // Plain numbers and strings are no extensions and leave this null. Both kind tests below work on
  // this one object.
  CSS::VarExtension* object = arg && arg->Target().IsExtension() ? arg->Target().GetExtension() : nullptr;
  CSS::t_Named* structure = static_cast<CSS::t_Named*>(CSS::VarExtension::IsKindOf(object, &CSS::t_Named::s_Class));
  // Tested after the plain structure and overrides it, so for a widget it is the property set that
  // gets filled, not the widget itself.
  if (auto* widget = static_cast<ahead::GuiWidget*>(CSS::VarExtension::IsKindOf(object, &ahead::GuiWidget::s_Class)))
    structure = &widget->Properties();
  if (session) session->TokenInit(structure);
}

// Read from the session globals, so unlike its neighbours it needs no current session.
bool IsSavegame() { return GetSessionGlobals().loadedFromSavegame; }

// Only SAVE_WRITTEN counts as success. Every other outcome reads as false, so a script cannot
// learn the reason here; Savegame hands back the number itself.
bool Autosave() {
  cl_Session* session = Session();
  return session && session->Autosave() == cl_Session::SAVE_WRITTEN;
}

bool Quicksave() {
  cl_Session* session = Session();
  return session && session->Quicksave() == cl_Session::SAVE_WRITTEN;
}

bool Quickload() {
  cl_Session* session = Session();
  return session && session->Quickload();
}

// Asks a static function, so the answer is also available when no session exists.
bool CanQuickload() { return cl_Session::CanQuickload(); }

// Inside the game the load is queued on the session; from the menus the game starts
// from the savegame, and a refused one starts nothing.
bool Loadgame(const char* slot) {
  // With a session its answer is final; the code below is reached only without one.
  if (cl_Session* session = Session()) return session->LoadSavegame(slot);
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  // The slot is checked before PushGame, so a savegame that fails the check never gets as far as
  // starting a game.
  if (!frame || !cl_Session::CheckSavegame(slot)) return false;
  return frame->PushGame(slot);
}

void Savegame(t_Interface& call, Var& result) {
  constexpr int32_t kWrongArguments = 4, kNoSession = 3;
  // Set first so that every early return for bad arguments answers 4. A missing session changes it
  // to 3, and otherwise the number from Save replaces it.
  result.SetInt(kWrongArguments);
  // Must come before the arguments are touched: the lines below use GetArg(0) and GetArg(1)
  // without a null test and rely on there being exactly two.
  if (call.argc != 2) {
    ScriptErrorOutput("Savegame: Wrong parameter count - void Savegame(string file, unicode name)");
    return;
  }
  const char* slot = call.GetArg(0)->Target().GetCString();
  CSS::VarExtension* object =
      call.GetArg(1)->Target().IsExtension() ? call.GetArg(1)->Target().GetExtension() : nullptr;
  // The display name must be a unicode value. An ordinary string is not one, so it leaves `name`
  // null and the call is refused with 4.
  auto* name = static_cast<CSS::VarUnicode*>(CSS::VarExtension::IsKindOf(object, &CSS::VarUnicode::s_Class));
  if (!slot || !name) {
    ScriptErrorOutput("Savegame: Wrong parameter - void Savegame(string file, unicode name)");
    return;
  }
  cl_Session* session = Session();
  if (!session) {
    result.SetInt(kNoSession);
    return;
  }
  // The converted UTF-8 text stays in a local variable so that the pointer given to Save is valid
  // for the whole call.
  const base::String display = base::U16ToUtf8(name->Text().data(), name->Text().size());
  result.SetInt(session->Save(slot, display.CStr()));
}

// Natives with optional or mixed arguments use ListRow and read the call themselves; the fixed
// ones use TypedRow. Savegame needs ListRow because it counts its arguments and tests their kinds.
const NativeRow kRows[] = {
    TypedRow<&BeginCutscene>("BeginCutscene", "void BeginCutscene()", ""),
    TypedRow<&EndCutscene>("EndCutscene", "void EndCutscene()", ""),
    TypedRow<&IsCutscene>("IsCutscene", "bool IsCutscene()", ""),
    TypedRow<&BeginSkip>("BeginSkip", "void BeginSkip()", ""),
    TypedRow<&EndSkip>("EndSkip", "void EndSkip()", ""),
    TypedRow<&StopSkip>("StopSkip", "void StopSkip()", ""),
    TypedRow<&IsDialog>("IsDialog", "bool IsDialog()", ""),
    TypedRow<&EndDialog>("EndDialog", "void EndDialog()", ""),
    ListRow<&Fade>("Fade", "void Fade(int out, float seconds = 0)", "0, 0.5"),
    ListRow<&Transit>("Transit", "void Transit(string scene, string function = \"\", bool flag = true)",
                      "\"house\", \"OnEnterScene\", true"),
    ListRow<&GameOver>("GameOver", "void GameOver(string next = \"MainMenu\")", "\"MainMenu\""),
    ListRow<&SetGameValue>("SetGameValue", "void SetGameValue(string path, value)",
                           "\"Missions/visited\", true"),
    TypedRow<&RemoveGameValue>("RemoveGameValue", "void RemoveGameValue(string)", "\"Missions/visited\""),
    TypedRow<&NeedsToBeSaved>("NeedsToBeSaved", "bool NeedsToBeSaved()", ""),
    TypedRow<&IsSavegame>("IsSavegame", "bool IsSavegame()", ""),
    TypedRow<&Autosave>("Autosave", "bool Autosave()", ""),
    TypedRow<&Quicksave>("Quicksave", "bool Quicksave()", ""),
    TypedRow<&Quickload>("Quickload", "bool Quickload()", ""),
    TypedRow<&CanQuickload>("CanQuickload", "bool CanQuickload()", ""),
    TypedRow<&Loadgame>("Loadgame", "bool Loadgame(string)", "\"quicksave\""),
    ListRow<&Savegame>("Savegame", "int Savegame(string slot, unicode name)", "\"slot1\", \"Harbour\""),
    TypedRow<&SetGameProperty>("SetGameProperty", "void SetGameProperty(string, int, bool)",
                               "\"busy\", 16, true"),
    TypedRow<&HasGameProperty>("HasGameProperty", "bool HasGameProperty(string, int)", "\"busy\", 16"),
    TypedRow<&RemoveGameProperty>("RemoveGameProperty", "void RemoveGameProperty(string)", "\"busy\""),
    ListRow<&TokenSetDefaultValues>("TokenSetDefaultValues", "void TokenSetDefaultValues(value)",
                                    "\"brass_key\""),
};

}  // namespace

// Hands out a view of the static table, not a copy, so the caller has nothing to free.
std::span<const NativeRow> CutsceneNativeRows() { return kRows; }

}  // namespace gameapi
