// Builds script functions from instruction bytes for the runtime's tests and
// benchmarks: operands in the constant encoding, names from the module's pool, jumps
// to labels patched when the label is placed, and a line map.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "script/run/bincode.h"
#include "script/run/instructions.h"
#include "script/run/module_file.h"
#include "script/run/var.h"

namespace CSS::testing {

class Asm {
 public:
  explicit Asm(Vocabulary* pool = nullptr) : m_Pool(pool) {}

  size_t Here() const { return code.size(); }
  Asm& Op(uint8_t op) {
    code.push_back(op);
    return *this;
  }
  Asm& Op(uint8_t op, const Var& operand) {
    code.push_back(op);
    operand.EncodeConstant(code, m_Pool);
    return *this;
  }
  Asm& Raw(std::vector<uint8_t> bytes) {
    code.insert(code.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Asm& Int(int32_t v) { return Op(OP_PUSH_VALUE, IntVar(v)); }
  Asm& Float(float v) {
    Var x;
    x.SetFloat(v);
    return Op(OP_PUSH_VALUE, x);
  }
  // A name constant from the pool (or a string literal without a pool).
  Asm& Name(const char* text) {
    code.push_back(OP_PUSH_VALUE);
    if (m_Pool) {
      code.push_back(11);
      int32_t offset = m_Pool->Add(text);
      for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    } else {
      code.push_back(17);
      code.insert(code.end(), text, text + std::strlen(text) + 1);
    }
    return *this;
  }
  Asm& Local(int32_t slot) { return Int(slot).Op(OP_PUSH_VAR, IntVar(0)); }
  Asm& Global(const char* name) { return Name(name).Op(OP_PUSH_VAR, IntVar(PUSHVAR_BY_NAME)); }
  // Argument list of n values pushed by `push` (each pushes one value).
  template <class F>
  Asm& List(int32_t n, F push) {
    Op(OP_ARRAY_CREATE, IntVar(n));
    for (int32_t i = 0; i < n; ++i) {
      push(*this, i);
      Op(OP_ARRAY_ASSIGN, IntVar(i));
    }
    return *this;
  }
  Asm& Jump(uint8_t op, const std::string& label) {
    code.push_back(op);
    code.push_back(8);
    m_Patches.emplace_back(code.size(), label);
    for (int i = 0; i < 4; ++i) code.push_back(0xFF);
    return *this;
  }
  Asm& Label(const std::string& label) {
    m_Labels[label] = static_cast<uint32_t>(code.size());
    return *this;
  }
  Asm& Line(int32_t line) {
    lines.emplace_back(line, static_cast<int32_t>(code.size()));
    return *this;
  }
  std::vector<uint8_t> Bytes() {
    for (auto& [at, label] : m_Patches) {
      uint32_t target = m_Labels.at(label);
      for (int i = 0; i < 4; ++i) code[at + i] = static_cast<uint8_t>(target >> (8 * i));
    }
    return code;
  }
  std::vector<uint8_t> Map(const char* file) const {
    const size_t nameSize = std::strlen(file) + 1;
    std::vector<uint8_t> map(1 + nameSize, 17);
    std::memcpy(map.data() + 1, file, nameSize);
    for (auto& [line, offset] : lines) {
      IntVar(line).EncodeConstant(map, nullptr);
      IntVar(offset).EncodeConstant(map, nullptr);
    }
    return map;
  }

  static Var IntVar(int32_t v) {
    Var x;
    x.SetInt(v);
    return x;
  }

  std::vector<uint8_t> code;
  std::vector<std::pair<int32_t, int32_t>> lines;

 private:
  Vocabulary* m_Pool;
  std::map<std::string, uint32_t> m_Labels;
  std::vector<std::pair<size_t, std::string>> m_Patches;
};

struct Param {
  const char* name;
  const char* type;
};

// A function `name` in `module` with parameters, further locals and a return type.
inline BinCode* AddFunction(BinCode* module, const char* name, Asm& a, std::vector<Param> params,
                            const char* returnType, std::vector<Param> locals = {},
                            const char* file = "test.cis") {
  BinCode* function = new BinCode;
  module->GetOrCreateMember(name)->SetExtension(function);
  function->SetParent(module);
  function->SetParamCount(static_cast<uint8_t>(params.size()));
  function->SetReturnType(returnType);
  for (const Param& p : params) function->Locals().Add(p.name, p.type);
  for (const Param& p : locals) function->Locals().Add(p.name, p.type);
  std::vector<uint8_t> bytes = a.Bytes();
  function->SetCode(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<uint8_t> map = a.Map(file);
  function->SetMap(map.data(), static_cast<uint32_t>(map.size()));
  return function;
}

}  // namespace CSS::testing
