/*
 * Holds the single system object behind a global pointer, together with the hooks for developer
 * flags, message boxes and process exit. A platform is attached with SetPlatform before Init,
 * which fetches the devices from it. Update and HandleEvent refresh the clock and mouse state
 * first and then pass the call on to the application module, while accessors such as GetMouseX
 * read that state through the global pointer and give a default when no system exists. Shutdown
 * clears the owning pointers it frees, so the destructor can follow it.
 */
#include "foundation/system.h"
#include "foundation/string.h"

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/sys/message_box.h"
#include "backend/sys/paths.h"
#include "foundation/resource_mgr.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"

namespace base {

namespace {

cl_System* g_system = nullptr;
// A mouse record came (sequence not 0): the pointer position is one the mouse reported,
// not the default 0 of a pointer that never entered the window.
bool g_mouseReported = false;
// Not reset when a new system is made, so the time runs on across system objects.
float g_runningTime = 0.0f;
DeveloperFlagHook g_developerFlag = nullptr;

void DefaultMessageBox(const char* caption, const char* text, bool error) {
  sys::ShowMessageBox(caption, text, error ? sys::MessageIcon::Error : sys::MessageIcon::Info);
}

MessageBoxHook g_messageBox = DefaultMessageBox;

void DefaultExit(int code) { std::exit(code); }

ExitHook g_exit = DefaultExit;

void ShowError(const std::string& message) {
  // The message goes through "%s" so that percent signs in it are not formatted a second time.
  Trace("%s", message.c_str());
  if (GetDeveloperFlag("Debug_ShowMsgBox") && g_messageBox) g_messageBox("Error", message.c_str(), true);
}

const String& EmptyString() {
  static const String empty;
  return empty;
}

}  // namespace

void SetDeveloperFlagHook(DeveloperFlagHook hook) { g_developerFlag = hook; }
bool GetDeveloperFlag(const char* name) { return g_developerFlag && name && g_developerFlag(name); }
// A null hook restores the default box rather than turning boxes off.
void SetMessageBoxHook(MessageBoxHook hook) { g_messageBox = hook ? hook : DefaultMessageBox; }
void SetExitHook(ExitHook hook) { g_exit = hook ? hook : DefaultExit; }

float GetTime() { return g_runningTime; }
// The flag outlives a destroyed system, hence the check of g_system as well.
bool IsMousePositionReported() { return g_system && g_mouseReported; }

void ErrorBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  ShowError(message);
}

void FatalErrorBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  ShowError(message);
  g_exit(1);
}

GraphicsSettings& GetGraphicsSettings() {
  static GraphicsSettings settings;
  return settings;
}

// ---- the system object ----

cl_System::cl_System() {
  g_system = this;
  g_mouseReported = false;
  m_workingFolder = sys::CurrentFolder().c_str();
  // Start-up replaces it with the folder under the user's documents.
  m_userFolder = m_workingFolder;
  m_resourceMgr = new cl_ResourceMgr();
}

cl_System::~cl_System() {
  // A newer system may have taken the global pointer since; only the current one clears it.
  if (g_system == this) g_system = nullptr;
  // The module's reference is dropped while a resource manager and platform not yet shut down
  // still exist.
  m_application.Reset();
  // Shutdown normally deleted these; a system destroyed without it still frees them.
  delete m_resourceMgr;
  m_resourceMgr = nullptr;
  if (m_platform) {
    m_platform->Shutdown();
    delete m_platform;
    m_platform = nullptr;
  }
}

cl_System* cl_System::Get() { return g_system; }

// The system owns the platform from here on: Shutdown or the destructor deletes it.
bool cl_System::SetPlatform(i_Platform* platform) {
  m_platform = platform;
  if (platform) platform->SetOwner(this);
  return true;
}

bool cl_System::Init(Variant& settings) {
  // The platform must be up before its devices are fetched. A missing input device is tolerated, a
  // missing graphics device fails the start.
  if (!m_platform || !m_platform->Init(settings)) return false;
  m_input = m_platform->GetInputDevice();
  if (m_input) m_input->Init();
  m_graphics = m_platform->GetGraphicsDevice();
  if (!m_graphics) return false;
  return m_graphics->Init();
}

void cl_System::Run() {
  if (m_platform) m_platform->Run();
}

bool cl_System::Shutdown() {
  delete m_resourceMgr;
  m_resourceMgr = nullptr;
  if (m_platform) {
    m_platform->Shutdown();
    delete m_platform;
    m_platform = nullptr;
  }
  // The devices came from the platform just deleted, so these pointers must not be kept.
  m_graphics = nullptr;
  m_input = nullptr;
  return true;
}

void cl_System::Update(float timeFactor, float frameTime) {
  m_frameTimeSum += frameTime;
  // At most one window closes per call: with a sum of 0.99 and a frame of 0.03 s, the count
  // becomes the FPS and 0.02 s stays.
  if (m_frameTimeSum > 1.0f) {
    m_fps = m_frameCounter;
    m_frameCounter = 0;
    m_frameTimeSum -= 1.0f;  // the excess carries into the next window
  }
  g_runningTime += frameTime;
  if (m_application) m_application->Update(timeFactor, frameTime);
}

void cl_System::HandleEvent(InputEvent event) {
  if (event.type != InputEvent::KEY_DOWN && event.type != InputEvent::KEY_UP && event.sequence != 0)
    g_mouseReported = true;
  // The state is stored before the event is forwarded, so the module's handler already reads the
  // new position and buttons through the accessors.
  m_mouseX = event.x;
  m_mouseY = event.y;
  m_wheel = event.wheel;
  if (event.button < 8) {
    if (event.type == InputEvent::BUTTON_DOWN)
      m_buttons[event.button] = true;
    else if (event.type == InputEvent::BUTTON_UP)
      m_buttons[event.button] = false;
  }
  if (m_application) m_application->HandleEvent(event);
}

int32_t cl_System::GetScreenWidth() { return g_system ? g_system->m_screenWidth : -1; }
int32_t cl_System::GetScreenHeight() { return g_system ? g_system->m_screenHeight : -1; }

void cl_System::SetScreenSize(int32_t width, int32_t height) {
  if (!g_system) return;
  g_system->m_screenWidth = width;
  g_system->m_screenHeight = height;
}

bool cl_System::IsFullscreen() { return g_system && g_system->m_fullscreen; }

bool cl_System::IsButtonDown(int32_t button) {
  return g_system && button >= 0 && button < 8 && g_system->m_buttons[button];
}

int32_t cl_System::GetMouseX() { return g_system ? g_system->m_mouseX : 0; }
int32_t cl_System::GetMouseY() { return g_system ? g_system->m_mouseY : 0; }
int32_t cl_System::GetMouseZ() { return g_system ? g_system->m_wheel : 0; }

bool cl_System::IsKeyDown(int32_t key) {
  return g_system && g_system->m_input && g_system->m_input->IsKeyDown(key);
}

Variant& cl_System::GetSettings() {
  // Without a system object, callers get an empty tree of their own.
  static Variant none;
  return g_system ? g_system->m_settings : none;
}

bool cl_System::LoadResourceGroup(const char* fileName) {
  // After Shutdown the manager is gone and this gives false.
  return g_system && g_system->m_resourceMgr && g_system->m_resourceMgr->LoadGroup(fileName);
}

void cl_System::GetText(const char* key, UnicodeString& out) { TextTable::Get().GetText(key, out); }

const String& cl_System::GetWorkingFolder() { return g_system ? g_system->m_workingFolder : EmptyString(); }
const String& cl_System::GetUserFolder() { return g_system ? g_system->m_userFolder : EmptyString(); }

void cl_System::SetUserFolder(const char* folder) {
  if (g_system) g_system->m_userFolder = folder ? folder : "";
}

int32_t cl_System::GetFPS() { return g_system ? g_system->m_fps : 0; }

// For folder "hero" and a text whose key is "intro_01" the result is "[SPEECH]/hero/intro_01.ogg";
// a null folder leaves two slashes in a row.
bool cl_System::GetSpeechFileName(const char* folder, const char* text, String& out) {
  String key;
  GetTextKey(text, key);
  out = "[SPEECH]/";
  out.Append(folder ? folder : "");
  out.Append("/");
  out.Append(key);
  out.Append(".ogg");
  return true;
}

void cl_System::ErrorBox(const char16_t* text) {
  UnicodeString caption;
  TextTable::Get().GetText("ErrorMsg_Header", caption);
  // The caption is looked up first, then the system is taken down, and only then does the box
  // open.
  if (g_system) g_system->Shutdown();
  String utf8Caption = UnicodeToUtf8(caption);
  String utf8Text = U16ToUtf8(text, text ? static_cast<size_t>(WStrLen(text)) : 0);
  Trace("%s: %s", utf8Caption.CStr(), utf8Text.CStr());
  if (g_messageBox) g_messageBox(utf8Caption.CStr(), utf8Text.CStr(), false);
  g_exit(-1);
}

}  // namespace base
