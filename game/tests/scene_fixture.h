#pragma once
// A scratch data folder made current for one scene test, with the picture loaders and
// mesh importers the scene reads through, and bodies written to and read from bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_options.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "testing/data_copy.h"
#include "tools/picture_writer.h"

namespace scenetest {

class DataFolder {
 public:
  DataFolder() {
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    ResetGameOptions();
  }
  ~DataFolder() {
    std::filesystem::current_path(m_old);
    ResetGameOptions();
  }
  std::string operator/(const std::string& name) const { return m_dir / name; }
  void Write(const std::string& name, const std::string& text) const { testutil::WriteText(m_dir / name, text); }
  void Picture(const std::string& name, const picture_writer::Picture& p) const {
    ASSERT_TRUE(picture_writer::WriteTga(m_dir / name, p));
  }
  // The demo's harbour "Scenes/demo" and the particle definitions it names, copied
  // (a link would read the caches of the source tree and write new ones into it).
  void LinkDemoScene() const {
    std::filesystem::create_directories(m_dir / "Scenes");
    datacopy::CopyDataPart("Scenes/demo", m_dir / "Scenes/demo");
    datacopy::CopyDataPart("particles", m_dir / "particles");
  }

 private:
  testutil::ScratchDir m_dir;
  std::filesystem::path m_old;
};

// The record's body as bytes (through a file, as the compiled scene writes it).
template <class T>
std::vector<uint8_t> BodyOf(T& record) {
  const std::string path = std::filesystem::temp_directory_path() / ("quarvel_body_" + std::to_string(getpid()));
  base::File f;
  EXPECT_TRUE(f.Open(path.c_str(), base::File::WRITING));
  bool ok;
  if constexpr (requires { record.WriteBinary(f); })
    ok = record.WriteBinary(f);
  else
    ok = record.Write(f);
  EXPECT_TRUE(f.Close() && ok);
  auto bytes = testutil::ReadBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

// Reads the bytes as the record's body; true when the reader accepted them and took
// them all.
template <class T>
bool ReadBody(T& record, const std::vector<uint8_t>& bytes) {
  const std::string path = std::filesystem::temp_directory_path() / ("quarvel_body_in_" + std::to_string(getpid()));
  testutil::WriteBytes(path, bytes);
  base::File f;
  EXPECT_TRUE(f.Open(path.c_str(), base::File::READING));
  bool ok;
  if constexpr (requires { record.ReadBinary(f); })
    ok = record.ReadBinary(f);
  else
    ok = record.Read(f);
  ok = ok && f.GetRemaining() == 0;
  f.Close();
  std::filesystem::remove(path);
  return ok;
}

// A walk mesh of one square, x 0..100 at z 100..200 (the file's z is turned round).
inline const char* const kSquareMesh =
    R"(<mesh><sharedgeometry vertexcount="4"><vertexbuffer positions="true">)"
    R"(<vertex><position x="0" y="0" z="-100"/></vertex><vertex><position x="100" y="0" z="-100"/></vertex>)"
    R"(<vertex><position x="100" y="0" z="-200"/></vertex><vertex><position x="0" y="0" z="-200"/></vertex>)"
    R"(</vertexbuffer></sharedgeometry><submeshes><submesh material="Walk"><faces count="2">)"
    R"(<face v1="0" v2="2" v3="1"/><face v1="0" v2="3" v3="2"/></faces></submesh></submeshes></mesh>)";

inline base::Variant Xml(const std::string& text) {
  base::Variant v;
  EXPECT_TRUE(base::Variant::LoadXmlText(v, text.c_str())) << text;
  return v;
}

}  // namespace scenetest
