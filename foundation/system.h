#pragma once
// base::cl_System: the one system object. It owns the resource manager and the
// platform, knows the platform's devices, holds the application module to which it
// forwards each frame's update and every input event, keeps the mouse state, the
// screen size, the frame clock, the user and working folders and the settings tree
// (the user options of "config.xml"). Error boxes and the speech file naming live
// here too; the trace is in trace.h.

#include <cstdint>

#include "foundation/device.h"
#include "foundation/module.h"
#include "foundation/platform.h"
#include "foundation/refobj.h"
#include "foundation/string.h"
#include "foundation/variant.h"

namespace base {

class i_ResourceMgr;

// Hooks that libraries above the foundation install at start-up.
// The developer setting of that name ("Debug_ShowMsgBox", ...); all off until set.
using DeveloperFlagHook = bool (*)(const char* name);
void SetDeveloperFlagHook(DeveloperFlagHook hook);
bool GetDeveloperFlag(const char* name);
// Shows a message box (caption, text); without one the text only reaches stderr.
using MessageBoxHook = void (*)(const char* caption, const char* text, bool error);
void SetMessageBoxHook(MessageBoxHook hook);
// Ends the process with the given code. Tests replace it to stay alive.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);

class cl_System : public i_Device {
 public:
  cl_System();
  ~cl_System() override;
  cl_System(const cl_System&) = delete;
  cl_System& operator=(const cl_System&) = delete;

  using i_Device::Init;
  bool Shutdown() override;
  void Update(float timeFactor, float frameTime) override;
  virtual bool Init(Variant& settings);
  virtual void HandleEvent(InputEvent event);

  bool SetPlatform(i_Platform* platform);
  void SetApplicationModule(cl_Module* module) { m_application = module; }
  cl_Module* GetApplicationModule() const { return m_application.Get(); }
  i_Platform* GetPlatform() const { return m_platform; }
  i_GraphicsDevice* GetGraphicsDevice() const { return m_graphics; }
  i_InputDevice* GetInputDevice() const { return m_input; }
  i_ResourceMgr* GetResourceMgr() const { return m_resourceMgr; }
  void Run();

  bool IsQuit() const { return m_quit; }
  void SetQuit(bool quit = true) { m_quit = quit; }
  // The main loop counts each rendered frame.
  void CountFrame() { ++m_frameCounter; }
  // Forgets every held mouse button (the input device after an activation change).
  void ClearMouseButtons() {
    for (bool& b : m_buttons) b = false;
  }
  void SetApplicationTitle(const char* title) { m_title = title; }
  const String& GetApplicationTitle() const { return m_title; }

  // ---- accessors through the one system object ----
  static cl_System* Get();
  static int32_t GetScreenWidth();
  static int32_t GetScreenHeight();
  static void SetScreenSize(int32_t width, int32_t height);  // nothing without a system
  static bool IsFullscreen();
  static bool IsButtonDown(int32_t button);
  static int32_t GetMouseX();
  static int32_t GetMouseY();
  static int32_t GetMouseZ();
  static bool IsKeyDown(int32_t key);
  static Variant& GetSettings();
  static bool LoadResourceGroup(const char* fileName);
  static void GetText(const char* key, UnicodeString& out);
  static const String& GetWorkingFolder();
  static const String& GetUserFolder();
  static void SetUserFolder(const char* folder);
  static int32_t GetFPS();
  // "[SPEECH]/" + folder + "/" + the text's key + ".ogg".
  static bool GetSpeechFileName(const char* folder, const char* text, String& out);
  // The error the player must see: a box with the localised caption
  // "ErrorMsg_Header", after the system has been shut down; ends the process (-1).
  static void ErrorBox(const char16_t* text);

  // ---- options: paths below "Options", value in the attribute "Value" ----
  // The user's copy when it loads and its "version" is at least `minimum`, else
  // the working folder's copy stamped with `version` and "AutoConfig" 1.
  static bool LoadSettings(const char* fileName, int32_t version, int32_t minimum);
  // A user copy that does not load is first kept as "<name>.broken"; when no copy
  // loads at all, the tree stays empty (every reader's own default) and is never
  // saved over the user's file.
  // Writes to a temporary file renamed into place; false when that fails.
  static bool SaveSettings(const char* fileName);
  static bool SaveVariant(const char* fileName, const Variant& tree);
  static Variant* FindOption(const char* name);
  static bool GetOptionFloat(const char* name, float& out);
  static float GetOption(const char* name);
  static bool SetOptionFloat(const char* name, float value);
  static void ApplyGfxQuality(int32_t level);
  void LoadDisplayOptions();

 private:
  bool m_buttons[8] = {};
  int32_t m_mouseX = 0;
  int32_t m_mouseY = 0;
  int32_t m_wheel = 0;
  int32_t m_screenWidth = -1;
  int32_t m_screenHeight = -1;
  bool m_fullscreen = false;
  Variant m_settings;
  // The user's options file is left as it is: neither copy loaded, or a user copy
  // that does not load could not be set aside.
  bool m_keepUserSettingsFile = false;
  bool m_quit = false;
  float m_frameTimeSum = 0.0f;
  int32_t m_frameCounter = 0;
  int32_t m_fps = 0;
  String m_userFolder;
  String m_workingFolder;
  String m_title;
  i_ResourceMgr* m_resourceMgr = nullptr;
  i_Platform* m_platform = nullptr;
  i_GraphicsDevice* m_graphics = nullptr;
  i_InputDevice* m_input = nullptr;
  ahead::tRefPtr<cl_Module> m_application;
};

// Seconds of all frame times passed to the system's Update.
float GetTime();

// Whether the pointer position that the system keeps is one the mouse reported: until a
// mouse record comes (a pointer that never entered the window), it is a default 0. False
// without a system object; reset when a system is made.
bool IsMousePositionReported();

// A traced error; a message box captioned "Error" only with the developer setting
// "Debug_ShowMsgBox". FatalErrorBox then ends the process with exit code 1.
void ErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FatalErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
