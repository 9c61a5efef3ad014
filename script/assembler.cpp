#include "script/assembler.h"

#include <algorithm>
#include <string>

#include "script/module_file.h"
#include "script/var_string.h"

namespace CSS {

void Assembler::Grow(size_t more) {
  if (m_Code.size() + more > m_Code.capacity()) m_Code.reserve(m_Code.capacity() + m_Code.capacity() / 2 + more);
}

Assembler::Label& Assembler::LabelOf(int32_t number) {
  // Numbers mostly come in rising order: look at the end first.
  if (!m_Labels.empty() && m_Labels.back().number == number) return m_Labels.back();
  auto it = std::lower_bound(m_Labels.begin(), m_Labels.end(), number,
                             [](const Label& l, int32_t n) { return l.number < n; });
  if (it == m_Labels.end() || it->number != number) it = m_Labels.insert(it, Label{number, -1});
  return *it;
}

bool Assembler::Assemble(t_CompileJob& state) {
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
      Var v;
      v.SetInt(line);
      v.EncodeConstant(m_LineMap, nullptr);
      v.SetInt(static_cast<int32_t>(m_Code.size()));
      v.EncodeConstant(m_LineMap, nullptr);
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
  if (command < 128 && !node->value.EncodeConstant(m_Code, m_Pool)) {
    state.ReportError(node->line, "Unsupported type: reference");
  }
}

}  // namespace CSS
