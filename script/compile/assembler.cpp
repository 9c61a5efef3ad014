#include "script/compile/assembler.h"

#include <algorithm>
#include <string>

#include "script/run/module_file.h"
#include "script/run/var_string.h"

namespace CSS {

// Appends to a byte vector through a raw pointer: the vector is kept longer than what
// is written (`used` bytes), in steps, and cut back to `used` when the writer is done.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : m_Out(out) { Resume(); }
  ~ByteWriter() { m_Out.resize(Used()); }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  size_t Used() const { return static_cast<size_t>(m_Cur - m_Begin); }
  // Room for `more` bytes at the end.
  uint8_t* Room(size_t more) {
    if (static_cast<size_t>(m_Limit - m_Cur) < more) Grow(more);
    return m_Cur;
  }
  void Advance(size_t n) { m_Cur += n; }
  void Put(uint8_t byte) {
    uint8_t* p = Room(1);
    *p = byte;
    m_Cur = p + 1;
  }
  // The vector as it stands, for writers that append to it themselves; Resume after.
  std::vector<uint8_t>& Pause() {
    m_Out.resize(Used());
    return m_Out;
  }
  void Resume() {
    m_Begin = m_Out.data();
    m_Cur = m_Begin + m_Out.size();
    m_Limit = m_Cur;
  }
  uint8_t& At(size_t i) { return m_Begin[i]; }

 private:
  void Grow(size_t more) {
    const size_t used = Used();
    m_Out.resize(used + more + 256);
    m_Begin = m_Out.data();
    m_Cur = m_Begin + used;
    m_Limit = m_Begin + m_Out.size();
  }

  std::vector<uint8_t>& m_Out;
  // The vector is kept longer than what is written; the bytes from m_Cur to m_Limit
  // are room, cut off when the writer is done.
  uint8_t* m_Begin = nullptr;
  uint8_t* m_Cur = nullptr;
  uint8_t* m_Limit = nullptr;
};

namespace {

// The bytes Var::EncodeConstant writes for an int (`flag`: 0x40 for an auto value):
// code 6 alone for zero, else code 6 - n and the n big-endian bytes that keep the sign.
// Line maps and operands are mostly small ints; written here without the general path.
inline void PutInt(ByteWriter& out, int32_t v, uint8_t flag) {
  uint8_t* p = out.Room(5);
  if (v == 0) {
    p[0] = static_cast<uint8_t>(6 | flag);
    out.Advance(1);
    return;
  }
  if (v >= -128 && v <= 127) {  // one byte that reads back with its sign
    p[0] = static_cast<uint8_t>(5 | flag);
    p[1] = static_cast<uint8_t>(v);
    out.Advance(2);
    return;
  }
  // The fewest big-endian bytes that keep the sign.
  const int count = v >= -32768 && v <= 32767 ? 2 : v >= -8388608 && v <= 8388607 ? 3 : 4;
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>((6 - count) | flag);
  for (int i = 0; i < count; ++i) p[1 + i] = static_cast<uint8_t>(u >> (8 * (count - 1 - i)));
  out.Advance(static_cast<size_t>(count) + 1);
}

}  // namespace

Assembler::Label& Assembler::LabelOf(int32_t number) {
  // A job numbers its labels from one up, so the labels met so far mostly run without
  // gaps: the number's distance from the first then is its place.
  if (!m_Labels.empty()) {
    const uint32_t at = static_cast<uint32_t>(number) - static_cast<uint32_t>(m_Labels.front().number);
    if (at < m_Labels.size() && m_Labels[at].number == number) return m_Labels[at];
  }
  // Numbers mostly come in rising order: look at the end first.
  if (m_Labels.empty() || m_Labels.back().number < number) {
    m_Labels.push_back(Label{number, -1});
    return m_Labels.back();
  }
  if (m_Labels.back().number == number) return m_Labels.back();
  auto it = std::lower_bound(m_Labels.begin(), m_Labels.end(), number,
                             [](const Label& l, int32_t n) { return l.number < n; });
  if (it == m_Labels.end() || it->number != number) it = m_Labels.insert(it, Label{number, -1});
  return *it;
}

// The buffers of the last assembly, handed to the next one: a compilation assembles
// every function on its own, and the code and map are copied out at the end anyway.
struct Assembler::Scratch {
  std::vector<uint8_t> code, map;
  std::vector<Label> labels;
  std::vector<Fixup> fixups;
  bool busy = false;
};

bool Assembler::Assemble(t_CompileJob& state) {
  static Scratch s_Scratch;
  struct Lease {
    Assembler& a;
    const bool taken;  // an assembly within an assembly keeps its own buffers
    void Exchange() {
      a.m_Code.swap(s_Scratch.code);
      a.m_LineMap.swap(s_Scratch.map);
      a.m_Labels.swap(s_Scratch.labels);
      a.m_Fixups.swap(s_Scratch.fixups);
      s_Scratch.busy = taken && !s_Scratch.busy;
    }
    Lease(Assembler& a_) : a(a_), taken(!s_Scratch.busy) {
      if (taken) Exchange();
    }
    ~Lease() {
      if (taken) Exchange();
    }
  } lease(*this);
  m_Labels.clear();
  m_Fixups.clear();
  m_Code.clear();
  m_LineMap.clear();
  m_Code.reserve(256);
  m_LineMap.reserve(128);
  m_LastLine = -1;
  m_Pool = state.module ? state.module->GetVocabulary() : nullptr;
  {
    // Every map of a compilation starts with the same file name constant.
    static std::string s_Name;
    static std::vector<uint8_t> s_Encoded;
    static bool s_Ready = false;
    if (!s_Ready || s_Name != state.fileName) {
      s_Encoded.clear();
      Var name = VarString::Make(state.fileName);
      name.EncodeConstant(s_Encoded, nullptr);
      s_Name = state.fileName;
      s_Ready = true;
    }
    m_LineMap.insert(m_LineMap.end(), s_Encoded.begin(), s_Encoded.end());
  }
  {
    ByteWriter code(m_Code), map(m_LineMap);
    EmitList(state, state.paramRoot, code, map);
    code.Put(OP_PARAMCPY);
    EmitList(state, state.instructionRoot, code, map);
    code.Put(OP_STOP);
  }
  // Each jump gets its label's position; a jump to a label never placed fails the
  // assembly, and the lowest such number is reported.
  bool undeclared = false;
  int32_t lowest = 0;
  for (const Fixup& fixup : m_Fixups) {
    const int32_t address = LabelOf(fixup.label).address;
    if (address == -1) {
      if (!undeclared || fixup.label < lowest) lowest = fixup.label;
      undeclared = true;
      continue;
    }
    StoreU32(m_Code.data() + fixup.at, static_cast<uint32_t>(address));
  }
  if (undeclared) return state.ReportError(-1, "Fatal : Undeclared label found: '%d'", lowest);
  if (!state.module) return false;
  state.module->SetCode(m_Code.data(), static_cast<uint32_t>(m_Code.size()));
  state.module->SetMap(m_LineMap.data(), static_cast<uint32_t>(m_LineMap.size()));
  return true;
}

void Assembler::EmitList(t_CompileJob& state, t_InstrList& list, ByteWriter& code, ByteWriter& map) {
  for (t_Instr& instr : list.items) {
    const uint8_t command = instr.command;
    if (command == OP_LINE) {
      const int32_t line = instr.value.GetInt();
      if (line != m_LastLine) {
        m_LastLine = line;
        PutInt(map, line, 0);
        PutInt(map, static_cast<int32_t>(code.Used()), 0);
      }
      continue;
    }
    if (command == OP_LABEL) {
      Label& label = LabelOf(instr.value.GetInt());
      if (label.address == -1) {
        label.address = static_cast<int32_t>(code.Used());
      } else {
        // The number, not the value's text: an int has none.
        state.ReportError(instr.line, "duplicate label found %s",
                          std::to_string(instr.value.GetInt()).c_str());
      }
      continue;
    }
    if (command == OP_NONE) continue;
    if (command != OP_LABEL_TAB) code.Put(command);
    if (instr.type == OT_LABEL) {
      // Its label may be placed later: the position is written once all are.
      m_Fixups.push_back({instr.value.GetInt(), static_cast<uint32_t>(code.Used() + 1)});
      instr.value.SetPosition(-1);
    }
    if (command >= 128) continue;
    const Var& value = instr.value;
    const uint8_t flag = value.IsAuto() ? 0x40 : 0;
    if (instr.type == OT_LABEL) {
      // The unplaced position the fixup overwrites: what EncodeConstant writes for it.
      uint8_t* p = code.Room(5);
      p[0] = static_cast<uint8_t>(8 | flag);
      p[1] = p[2] = p[3] = p[4] = 0xFF;
      code.Advance(5);
    } else if (value.Kind() == kNil) {
      code.Put(flag);
    } else if (value.Kind() == kInt) {
      PutInt(code, value.GetInt(), flag);
    } else {
      const bool encoded = value.EncodeConstant(code.Pause(), m_Pool);
      code.Resume();
      if (!encoded) state.ReportError(instr.line, "Unsupported type: reference");
    }
  }
}

}  // namespace CSS
