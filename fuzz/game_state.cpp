// Fuzzes the game state: the input is split at "\n====\n" into the three content files
// ("xml/initialgamestate.xml", "xml/Tokens.xml", "xml/SceneObjects.xml") and a loaded
// savegame's state. A session builds its state from the files; a second one takes the
// loaded state and merges the files into it; then every object entry of both goes
// through the object queries and every token through TokenInit.
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/session.h"
#include "script/run/named.h"
#include "script/run/var_xml.h"

namespace {

void Write(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void Query(cl_Session& session) {
  TiXmlElement* objects = base::XmlFindPathElement(session.GetGameState(), "Objects/");
  if (!objects) return;
  ahead::tRefPtr<CSS::t_Named> info(new CSS::t_Named);
  int budget = 200;  // entries looked at, so a wide file stays quick
  if (const TiXmlElement* chars = objects->FirstChildElement("CharList"))
    for (const TiXmlElement* c = chars->FirstChildElement(); c && budget-- > 0; c = c->NextSiblingElement()) {
      info->Clear();
      session.FillObjectInfo(info.Get(), nullptr, c->Value());
      session.GetObjectColor(c->Value());
      session.GetObjectInfoValue(nullptr, c->Value(), "state", 1);
    }
  if (const TiXmlElement* scenes = objects->FirstChildElement("HotSpotList"))
    for (const TiXmlElement* s = scenes->FirstChildElement(); s && budget > 0; s = s->NextSiblingElement())
      for (const TiXmlElement* h = s->FirstChildElement(); h && budget-- > 0; h = h->NextSiblingElement()) {
        info->Clear();
        session.FillObjectInfo(info.Get(), s->Value(), h->Value());
        session.GetObjectInfoValue(s->Value(), h->Value(), "state", 1);
        CSS::Var value;
        value.SetInt(0);
        session.SetObjectInfoValue(s->Value(), h->Value(), "state", value);
      }
  if (const TiXmlElement* tokens = objects->FirstChildElement("Tokens"))
    for (const TiXmlElement* t = tokens->FirstChildElement(); t && budget-- > 0;
         t = t->NextSiblingElement()) {
      info->Clear();
      info->GetOrCreateMember("token")->SetString(t->Value());
      session.TokenInit(info.Get());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static base::cl_System* system = [] {
    base::SetTraceOutput([](const char*) {});
    // A folder of its own: the files are written there at each run.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quarvel_fuzz_game_state_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "xml");
    std::filesystem::current_path(folder);
    static std::filesystem::path made = folder;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
      std::filesystem::remove_all(made, ec);
    });
    return new base::cl_System;
  }();
  (void)system;

  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = input.find("\n====\n", start);
    parts.push_back(input.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos || parts.size() == 4) break;
    start = at + 6;
  }
  parts.resize(4);
  Write(kInitialGameStateFile, parts[0]);
  Write(kTokensFile, parts[1]);
  Write(kSceneObjectsFile, parts[2]);

  cl_Session built;
  built.LoadInitialGameState();
  Query(built);

  cl_Session loaded;
  CSS::ParseXmlBytes(loaded.GetGameState(), parts[3]);
  loaded.MergeGameStateData();
  Query(loaded);
  return 0;
}
