#pragma once
// The editor fixture with particle files: effects of n looping emitters, a clean
// template table around every test, and file times that move on when asked.

#include <chrono>
#include <filesystem>
#include <string>

#include "editor/tests/editor_fixture.h"
#include "graphics/particle_template.h"

namespace editortest {

inline std::string ParticleEffect(int emitters) {
  std::string text = "<ParticleSystem>";
  for (int i = 0; i < emitters; ++i)
    text += "<Emitter><Parameters><Runtime Value=\"-1\"/><MaxLivingParticles Value=\"4\"/></Parameters></Emitter>";
  return text + "</ParticleSystem>";
}

class ParticleFilesTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    gfx::ClearParticleTemplates();
  }
  void TearDown() override {
    gfx::ClearParticleTemplates();
    EditorTest::TearDown();
  }
  // The file's time a second later than any earlier Touch made it.
  void Touch(const char* name) {
    const auto path = dir.path() / name;
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(++m_seconds));
  }

 private:
  int m_seconds = 0;
};

}  // namespace editortest
