// The last compiler stage: walks the instruction nodes under a compilation's parameter
// and instruction roots, writes the module's bytecode (prologue, "paramcpy", body,
// "stop"), resolves label numbers to code offsets and writes the line map.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "script/translate.h"

namespace CSS {

class Assembler {
 public:
  // False (the module's code unchanged) when a jump names a label never placed.
  bool Assemble(t_CompileJob& state);
  void EmitNode(t_CompileJob& state, SNode* node);

  const std::vector<uint8_t>& Code() const { return m_Code; }

 private:
  struct Label {
    std::vector<uint32_t> fixups;
    int32_t address = -1;
  };
  void Grow(size_t more);

  std::map<int32_t, Label> m_Labels;
  std::vector<uint8_t> m_Code;
  std::vector<uint8_t> m_LineMap;
  int32_t m_LastLine = -1;
  i_NamePool* m_Pool = nullptr;
};

}  // namespace CSS
