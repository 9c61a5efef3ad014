#include "script/assembler.h"

#include <string>

#include "script/module_file.h"
#include "script/var_string.h"

namespace CSS {

void Assembler::Grow(size_t more) {
  if (m_Code.size() + more > m_Code.capacity()) m_Code.reserve(m_Code.capacity() + m_Code.capacity() / 2 + more);
}

bool Assembler::Assemble(t_CompileJob& state) {
  m_Labels.clear();
  m_Code.clear();
  m_LineMap.clear();
  m_Code.reserve(256);
  m_LineMap.reserve(128);
  m_LastLine = -1;
  m_Pool = state.module ? state.module->GetVocabulary() : nullptr;
  {
    Var name = VarString::Make(state.fileName.c_str());
    name.EncodeConstant(m_LineMap, nullptr);
  }
  if (state.paramRoot)
    for (SNode* c = state.paramRoot->firstChild.Get(); c; c = c->next.Get()) EmitNode(state, c);
  m_Code.push_back(OP_PARAMCPY);
  if (state.instructionRoot)
    for (SNode* c = state.instructionRoot->firstChild.Get(); c; c = c->next.Get()) EmitNode(state, c);
  m_Code.push_back(OP_STOP);
  for (auto& [number, label] : m_Labels) {
    if (label.address == -1) {
      state.ReportError(-1, "Fatal : Undeclared label found: '%d'", number);
      return false;
    }
    const uint32_t a = static_cast<uint32_t>(label.address);
    for (uint32_t at : label.fixups) {
      m_Code[at] = static_cast<uint8_t>(a);
      m_Code[at + 1] = static_cast<uint8_t>(a >> 8);
      m_Code[at + 2] = static_cast<uint8_t>(a >> 16);
      m_Code[at + 3] = static_cast<uint8_t>(a >> 24);
    }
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
    Label& label = m_Labels[node->value.GetInt()];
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
    m_Labels[node->value.GetInt()].fixups.push_back(static_cast<uint32_t>(m_Code.size() + 1));
    node->value.SetPosition(-1);
  }
  if (command < 128 && !node->value.EncodeConstant(m_Code, m_Pool)) {
    state.ReportError(node->line, "Unsupported type: reference");
  }
}

}  // namespace CSS
