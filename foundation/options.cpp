// The user options: paths below "Options" in the system's settings tree, each
// leaf element holding its value in the attribute "Value" (a float). The tree is
// loaded from "config.xml" and saved back whole; the program never creates an
// option, it only reads and changes those the file has.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "backend/sys/files.h"
#include "foundation/file_helpers.h"
#include "foundation/system.h"
#include "foundation/trace.h"

namespace base {

namespace {

std::string OptionPath(const char* name) { return std::string("Options/") + name; }

std::string InFolder(const String& folder, const char* name) {
  return std::string(folder.CStr()) + "/" + name;
}

}  // namespace

bool cl_System::LoadSettings(const char* fileName, int32_t version, int32_t minimum) {
  cl_System* system = Get();
  if (!system) return false;
  if (!fileName) fileName = "config.xml";
  Variant& settings = system->m_settings;
  system->m_keepUserSettingsFile = false;
  std::string user = InFolder(system->m_userFolder, fileName);
  // A user copy that is there but does not load holds the player's settings all the
  // same: it is set aside before anything replaces it.
  bool userUnreadable = false;
  if (Variant::LoadXml(settings, user.c_str())) {
    float stored = 0.0f;
    GetOptionFloat("version", stored);
    if (static_cast<int32_t>(stored) >= minimum) return true;
    settings = Variant();
  } else {
    userUnreadable = sys::Exists(user);
  }
  std::string shipped = InFolder(system->m_workingFolder, fileName);
  if (!Variant::LoadXml(settings, shipped.c_str())) {
    settings = Variant();
    system->m_keepUserSettingsFile = true;
    Trace("Options: neither %s nor %s loads; running on the built-in defaults, and %s will not be written",
          user.c_str(), shipped.c_str(), user.c_str());
    return false;
  }
  if (userUnreadable) {
    const std::string kept = user + ".broken";
    if (sys::RenameFile(user, kept)) {
      Trace("Options: %s does not load; kept as %s, the shipped defaults replace it", user.c_str(),
            kept.c_str());
    } else {
      system->m_keepUserSettingsFile = true;
      Trace(
          "Options: %s does not load and cannot be kept as %s (%s); running on the shipped defaults, and %s "
          "will not be written",
          user.c_str(), kept.c_str(), std::strerror(errno), user.c_str());
    }
  }
  // A fresh copy: the graphics device chooses the display settings anew.
  SetOptionFloat("version", static_cast<float>(version));
  SetOptionFloat("AutoConfig", 1.0f);
  return true;
}

bool cl_System::SaveVariant(const char* fileName, const Variant& tree) {
  cl_System* system = Get();
  if (!system || !fileName) return false;
  std::string path = InFolder(system->m_userFolder, fileName);
  SetFileReadOnly(path.c_str(), false);
  // SaveXml writes a temporary file and renames it into place, so a crash or a
  // full disk mid-save leaves the old file whole.
  if (!Variant::SaveXml(tree, path.c_str())) {
    const int error = errno;
    Trace("ERROR: Cannot save %s", path.c_str());
    Trace("The user folder %s does not take %s: %s", system->m_userFolder.CStr(), fileName,
          std::strerror(error));
    return false;
  }
  return true;
}

bool cl_System::SaveSettings(const char* fileName) {
  cl_System* system = Get();
  if (!system) return false;
  if (!fileName) fileName = "config.xml";
  if (system->m_keepUserSettingsFile) {
    Trace("Options: %s/%s is not written: the options in use did not come from it",
          system->m_userFolder.CStr(), fileName);
    return false;
  }
  return SaveVariant(fileName, system->m_settings);
}

Variant* cl_System::FindOption(const char* name) {
  cl_System* system = Get();
  if (!system || !name) return nullptr;
  std::string path = OptionPath(name);
  if (Variant* attribute = Variant::FindPathAttribute(&system->m_settings, path.c_str(), false))
    return attribute;
  return Variant::Path(&system->m_settings, path.c_str(), false);
}

bool cl_System::GetOptionFloat(const char* name, float& out) {
  cl_System* system = Get();
  if (!system || !name) return false;
  const Variant* option = Variant::Path(&system->m_settings, OptionPath(name).c_str(), false);
  return option && option->GetAttributeFloat("Value", out);
}

float cl_System::GetOption(const char* name) {
  float value = 0.0f;
  GetOptionFloat(name, value);
  return value;
}

bool cl_System::SetOptionFloat(const char* name, float value) {
  cl_System* system = Get();
  if (!system || !name) return false;
  Variant* option = Variant::Path(&system->m_settings, OptionPath(name).c_str(), false);
  if (!option || !option->IsElement()) return false;
  Variant* attribute = option->Attribute("Value");
  if (!attribute) return false;
  attribute->SetFloat(value);
  return true;
}

void cl_System::ApplyGfxQuality(int32_t level) {
  SetOptionFloat("Gfx/GfxQuality/", static_cast<float>(level));
  // The hardware's multisampling quality levels; none reported means none used
  // (never a negative level).
  const int32_t best = std::max(GetGraphicsSettings().multisampleQualityLevels - 1, 0);
  float npc = 0.0f, character = 0.0f, multisampling = 0.0f, reflections = 0.0f;
  if (level == 2) {
    npc = 1.0f;
    character = 1.0f;
    multisampling = static_cast<float>(std::min(best, 2));
    reflections = 1.0f;
  } else if (level != 0) {
    character = 0.5f;
    multisampling = static_cast<float>(std::min(best, 1));
    reflections = 1.0f;
  }
  SetOptionFloat("Gfx/NPCLOD/", npc);
  SetOptionFloat("Gfx/CharacterLOD/", character);
  SetOptionFloat("Gfx/Multisampling/", multisampling);
  SetOptionFloat("Gfx/Reflections/", reflections);
}

void cl_System::LoadDisplayOptions() {
  m_fullscreen = GetOption("Gfx/Fullscreen/") != 0.0f;
  m_screenWidth = static_cast<int32_t>(GetOption("Gfx/Width/"));
  m_screenHeight = static_cast<int32_t>(GetOption("Gfx/Height/"));
}

}  // namespace base
