#include "script/assembler.h"

#include <algorithm>
#include <string>

#include "script/module_file.h"
#include "script/var_string.h"

namespace CSS {

namespace {

// The bytes Var::EncodeConstant writes for an int (`flag`: 0x40 for an auto value):
// code 6 alone for zero, else code 6 - n and the n big-endian bytes that keep the sign.
// Line maps and operands are mostly small ints; written here without the general path.
inline void PutInt(std::vector<uint8_t>& out, int32_t v, uint8_t flag) {
  if (v == 0) {
    out.push_back(static_cast<uint8_t>(6 | flag));
    return;
  }
  if (v >= -128 && v <= 127) {  // one byte that reads back with its sign
    out.push_back(static_cast<uint8_t>(5 | flag));
    out.push_back(static_cast<uint8_t>(v));
    return;
  }
  const uint32_t u = static_cast<uint32_t>(v);
  uint8_t bytes[5] = {0, uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  const uint8_t fill = v < 0 ? 0xFF : 0x00;
  int first = 1;
  while (first < 4 && bytes[first] == fill) ++first;
  if (first > 1 && ((bytes[first] & 0x80) != 0) != (v < 0)) --first;
  const int count = 5 - first;
  out.push_back(static_cast<uint8_t>((6 - count) | flag));
  for (int i = first; i < 5; ++i) out.push_back(bytes[i]);
}

}  // namespace

void Assembler::Grow(size_t more) {
  if (m_Code.size() + more > m_Code.capacity())
    m_Code.reserve(m_Code.capacity() + m_Code.capacity() / 2 + more);
}

Assembler::Label& Assembler::LabelOf(int32_t number) {
  // Numbers mostly come in rising order: look at the end first.
  if (!m_Labels.empty() && m_Labels.back().number == number) return m_Labels.back();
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
    bool taken;
    Lease(Assembler& a_) : a(a_), taken(!s_Scratch.busy) {
      if (!taken) return;  // an assembly within an assembly keeps its own buffers
      s_Scratch.busy = true;
      a.m_Code.swap(s_Scratch.code);
      a.m_LineMap.swap(s_Scratch.map);
      a.m_Labels.swap(s_Scratch.labels);
      a.m_Fixups.swap(s_Scratch.fixups);
    }
    ~Lease() {
      if (!taken) return;
      a.m_Code.swap(s_Scratch.code);
      a.m_LineMap.swap(s_Scratch.map);
      a.m_Labels.swap(s_Scratch.labels);
      a.m_Fixups.swap(s_Scratch.fixups);
      s_Scratch.busy = false;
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
      Var name = VarString::Make(state.fileName.c_str());
      name.EncodeConstant(s_Encoded, nullptr);
      s_Name = state.fileName;
      s_Ready = true;
    }
    m_LineMap.insert(m_LineMap.end(), s_Encoded.begin(), s_Encoded.end());
  }
  if (state.paramRoot)
    for (SNode* c = state.paramRoot->firstChild.Get(); c; c = c->next.Get()) EmitNode(state, c);
  m_Code.push_back(OP_PARAMCPY);
  if (state.instructionRoot)
    for (SNode* c = state.instructionRoot->firstChild.Get(); c; c = c->next.Get()) EmitNode(state, c);
  m_Code.push_back(OP_STOP);
  for (const Label& label : m_Labels)
    if (label.address == -1) {
      state.ReportError(-1, "Fatal : Undeclared label found: '%d'", label.number);
      return false;
    }
  for (const Fixup& fixup : m_Fixups) {
    const uint32_t a = static_cast<uint32_t>(LabelOf(fixup.label).address);
    const uint32_t at = fixup.at;
    m_Code[at] = static_cast<uint8_t>(a);
    m_Code[at + 1] = static_cast<uint8_t>(a >> 8);
    m_Code[at + 2] = static_cast<uint8_t>(a >> 16);
    m_Code[at + 3] = static_cast<uint8_t>(a >> 24);
  }
  if (!state.module) return false;
  state.module->SetCode(m_Code.data(), static_cast<uint32_t>(m_Code.size()));
  state.module->SetMap(m_LineMap.data(), static_cast<uint32_t>(m_LineMap.size()));
  return true;
}

void Assembler::EmitNode(t_CompileJob& state, SNode* node) {
  if (!node) return;
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get()) EmitNode(state, c);
  const uint8_t command = node->command;
  if (command == OP_NONE) return;
  if (command == OP_LABEL) {
    Label& label = LabelOf(node->value.GetInt());
    if (label.address == -1) {
      label.address = static_cast<int32_t>(m_Code.size());
    } else {
      // The number, not the value's text: an int has none.
      state.ReportError(node->line, "duplicate label found %s", std::to_string(node->value.GetInt()).c_str());
    }
    return;
  }
  if (command == OP_LINE) {
    const int32_t line = node->value.GetInt();
    if (line != m_LastLine) {
      m_LastLine = line;
      PutInt(m_LineMap, line, 0);
      PutInt(m_LineMap, static_cast<int32_t>(m_Code.size()), 0);
    }
    return;
  }
  Grow(16);
  if (command != OP_LABEL_TAB) m_Code.push_back(command);
  if (node->type == OT_LABEL) {
    LabelOf(node->value.GetInt());
    m_Fixups.push_back({node->value.GetInt(), static_cast<uint32_t>(m_Code.size() + 1)});
    node->value.SetPosition(-1);
  }
  if (command >= 128) return;
  const Var& value = node->value;
  const uint8_t flag = value.IsAuto() ? 0x40 : 0;
  if (value.Kind() == kNil)
    m_Code.push_back(flag);
  else if (value.Kind() == kInt)
    PutInt(m_Code, value.GetInt(), flag);
  else if (!value.EncodeConstant(m_Code, m_Pool))
    state.ReportError(node->line, "Unsupported type: reference");
}

}  // namespace CSS
