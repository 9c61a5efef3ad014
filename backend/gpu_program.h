// The programs that stand in for the fixed-function pipeline: one GLSL program per
// combination of the states that change the code (vertex format, the texture stages'
// operations and arguments, alpha test, fog, lighting), generated on first use and
// cached. States that are only numbers (matrices, colours, references) are uniforms.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "backend/gpu.h"

namespace gpu::detail {

// Attribute locations shared by every program.
enum Attribute : GLuint {
  kAttrPosition = 0,
  kAttrNormal = 1,
  kAttrDiffuse = 2,
  kAttrTex0 = 3,     // up to kAttrTex0 + kMaxTextureStages - 1
  kAttrBlend = 7,    // blend weights (the values before the bone bytes)
  kAttrIndices = 8,  // four bone index bytes
};

struct StageKey {
  uint8_t colorOp = 0, colorArg1 = 0, colorArg2 = 0;
  uint8_t alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
  uint8_t texCoord = 0;  // vertex texture pair the stage reads
  uint8_t bound = 0;     // a texture is bound on the stage
  bool operator==(const StageKey&) const = default;
};

struct ProgramKey {
  uint32_t fvf = 0;        // position kind, normal, diffuse, texture count
  uint8_t stageCount = 0;  // stages before the first disabled colour operation
  StageKey stages[kMaxTextureStages];
  uint8_t alphaFunc = 0;  // Cmp while the alpha test is on, else 0
  uint8_t fogMode = 0;    // FogMode while fog is on and the vertices are not pretransformed
  uint8_t lighting = 0;   // lighting on and the vertices not pretransformed
  std::string Bytes() const;
  bool operator==(const ProgramKey&) const = default;
};

struct Program {
  GLuint id = 0;
  GLint wvp = -1, world = -1, worldView = -1, viewport = -1, pixelOffset = -1;
  GLint tfactor = -1, alphaRef = -1, fogColor = -1, fogParams = -1;
  GLint ambient = -1, matDiffuse = -1, matAmbient = -1, matEmissive = -1, lightCount = -1;
  GLint lightType = -1, lightPos = -1, lightDir = -1, lightDiffuse = -1, lightAmbient = -1, lightAtten = -1;
};

class ProgramCache {
 public:
  ~ProgramCache();
  // The program for a key, built on first use; null (with a trace line) when the
  // generated code does not compile, which is then remembered.
  const Program* Get(const ProgramKey& key, uint32_t* built);
  void Clear();
  size_t Size() const { return m_programs.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<Program>> m_programs;
};

// The generated sources, visible for tests and debugging.
std::string VertexSource(const ProgramKey& key);
std::string FragmentSource(const ProgramKey& key);

void Trace(const char* fmt, ...);

}  // namespace gpu::detail
