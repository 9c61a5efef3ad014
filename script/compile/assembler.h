// The last compiler stage: walks the instruction nodes under a compilation's parameter
// and instruction roots, writes the module's bytecode (prologue, "paramcpy", body,
// "stop"), resolves label numbers to code offsets and writes the line map.
#pragma once

#include <cstdint>
#include <vector>

#include "script/compile/translate.h"

namespace CSS {

class ByteWriter;

class Assembler {
 public:
  // False (the module's code unchanged) when a jump names a label never placed.
  bool Assemble(t_CompileJob& state);

 private:
  struct Scratch;
  struct Label {
    int32_t number;
    int32_t address;  // -1 until placed
  };
  struct Fixup {
    int32_t label;
    uint32_t at;
  };
  // Writes a list's instructions to the code and their lines to the map.
  void EmitList(t_CompileJob& state, t_InstrList& list, ByteWriter& code, ByteWriter& map);
  // The label of that number, added unplaced when new. Labels stay sorted by number.
  Label& LabelOf(int32_t number);

  std::vector<Label> m_Labels;
  std::vector<Fixup> m_Fixups;
  std::vector<uint8_t> m_Code;
  std::vector<uint8_t> m_LineMap;
  int32_t m_LastLine = -1;
  i_NamePool* m_Pool = nullptr;
};

}  // namespace CSS
