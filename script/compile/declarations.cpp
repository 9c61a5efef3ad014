// Declarations (variables, parameters, functions, modules, enums) and compile-time
// evaluation of constant expressions: the operations of HiGrammar (translate.h)
// defined here. They emit no code into the surrounding statement: they fill local and
// member tables, compile bodies into modules of their own, and run constant
// expressions in throw-away modules.
#include <string>
#include <utility>
#include <vector>

#include "script/compile/assembler.h"
#include "script/compile/translate.h"
#include "script/run/context.h"
#include "script/run/module_file.h"
#include "script/run/named.h"
#include "script/run/var_string.h"

namespace CSS {

namespace {

// Most parameters a function may declare (the count is stored in 8 bits).
constexpr int kMaxParameters = 255;

// The context's module of that name: a module defined in a file of the same name is
// that file's module, as "Name::" finds it.
BinCode* ModuleByName(const char* name) {
  Context& context = GetContext();
  if (BinCode* module = context.FindModule(name)) return module;
  BinCode* module = context.GetOrCreateModule(GetSourceName(name).c_str());
  if (module && !module->OwnVocabulary()) module->CreateVocabulary();
  return module;
}

bool IsZeroValue(const Var& v) {
  const Var& t = v.Target();
  switch (t.Kind()) {
    case kNil:
      return true;
    case kBool:
      return !t.GetBool();
    case kInt:
      return t.GetInt() == 0;
    case kFloat:
      return t.GetFloat() == 0.0f;
    case kObject:
    case kWeakObject:
      return t.GetExtension() == nullptr;
    case kPointer:
      return t.GetRawPointer() == nullptr;
    default:
      return false;
  }
}

}  // namespace

bool HiGrammar::EvaluateExpression(SNode* node, Var& out, t_CompileJob& state) {
  out.SetNil();
  t_CompileJob temp;
  temp.InheritFrom(state);
  temp.instructionRoot.Start();
  const t_CodeOut code{&temp.instructionRoot, 0};
  temp.module = new BinCode;
  temp.module->CreateVocabulary();
  if (state.module) temp.module->Members().CopyFrom(state.module->Members());
  AddInstruction(code, OP_LINE, node->line)->value.SetInt(node->line);
  HiGrammar inner;
  if (!inner.AssembleExpression(node, code, temp))
    return state.ReportError(node->line, "Unable to parse expression");
  // The return keyword's own row gives the instruction.
  AddInstruction(code, FindOpEntry(OT_KEYWORD, ST_RETURN, nullptr)->command, node->line)->type = OT_KEYWORD;
  if (!Assembler().Assemble(temp)) return state.ReportError(node->line, "Unable compile expression");
  if (!temp.module->GetCode()) return state.ReportError(node->line, "Empty expression found");
  Var result;
  if (!RunModule(temp.module.Get(), &result))
    return state.ReportError(node->line, "Unable to evaluate expression");
  out.Assign(result.Target());
  return true;
}

bool HiGrammar::Handle_VariableDeclaration(SNode* node, t_CodeOut, t_CompileJob& state, bool isParameter) {
  SNode* typeNode = node->FindChild(OT_NAME);
  SNode* target = node->FindChild(OT_LVAL);
  if (!typeNode || !target)
    return state.ReportError(node->line, "Incomplete variable declaration: the type is missing.");
  auto [nameNode, qualifier, countNode, member] = t_TargetParts(target);
  const char* name = nameNode ? nameNode->value.GetCString() : nullptr;
  if (!name)
    return state.ReportError(node->line, "Incomplete variable declaration: the variable name is missing");
  if (!qualifier) qualifier = nameNode->FindChildBySubType(ST_SCOPE);
  const char* typeName = typeNode->value.GetCString();
  // The type's text, "#<count>:" before it for an array of more than one.
  const char* typeText = typeName ? typeName : "";
  std::string counted;
  if (countNode) {
    Var count;
    SNode* expression = countNode->firstChild.Get();
    if (!expression || !EvaluateExpression(expression, count, state) || IsZeroValue(count)) return false;
    const int32_t n = count.GetInt();
    if (n > 1) {
      counted.append("#").append(std::to_string(n)).append(":").append(typeText);
      typeText = counted.c_str();
    }
  }
  const char* memberName = member ? member->value.GetCString() : nullptr;

  if (!qualifier && state.inFunction) {
    state.ForgetLocal(name);
    VarTable& locals = state.module->Locals();
    // Type texts must outlive the cells: keep them in the table's own name pool.
    Vocabulary* pool = locals.Names();
    const char* stored;
    if (!countNode && typeName && typeName == state.typeText && pool == state.typePool.Get()) {
      stored = state.typeStored;
    } else {
      stored = pool->StringAt(pool->Add(typeText));
      state.typePool = countNode ? nullptr : pool;
      state.typeText = typeName;
      state.typeStored = stored;
    }
    // The slot of an earlier declaration of the name matters to a member declaration
    // and to a parameter only; any other declaration adds a cell of its own.
    int32_t slot = memberName || isParameter ? locals.Find(name) : -1;
    if (memberName) {
      Var* cell = slot >= 0 ? locals.GetCell(slot) : nullptr;
      if (!cell) {
        cell = locals.Add(name, nullptr, &slot);
        if (cell) cell->SetExtension(new t_Named);
      } else if (cell->Kind() == kDeclaration && std::string(cell->GetDeclarationText()) == "struct") {
        cell->SetExtension(new t_Named);
      }
      t_Named* structure = cell ? cell->GetExtension<t_Named>() : nullptr;
      if (!structure) return state.ReportError(node->line, "The variable '%s' is not a property map.", name);
      structure->DeclareMember(memberName, stored);
      return true;
    }
    if (slot >= 0 && isParameter)
      return state.ReportError(node->line, "The parameter '%s' is declared twice", name);
    int32_t added = -1;
    if (!locals.Add(name, stored, &added))
      return state.ReportError(node->line, "too many variables in one function");
    // A parameter's name was not there before: its new cell is the one found.
    if (isParameter) state.NoteLocal(name, added);
    return true;
  }

  if (isParameter) return state.ReportError(node->line, "The global value '%s' cannot be a parameter", name);
  BinCode* module = state.module.Get();
  if (qualifier) {
    const char* moduleName = qualifier->value.GetCString();
    if (moduleName) module = ModuleByName(moduleName);
  }
  if (!module) return false;
  if (memberName) {
    Var* cell = module->Members().DeclareMember(name, nullptr);
    if (!cell->GetExtension<t_Named>()) cell->SetExtension(new t_Named);
    cell->GetExtension<t_Named>()->DeclareMember(memberName, typeText);
    return true;
  }
  module->Members().DeclareMember(name, typeText);
  return true;
}

void HiGrammar::Prebuild(SNode* node, t_CompileJob& state) {
  if (!node || node->type != OT_FUNCDEF || !state.module || state.dumpFiles || !node->value.GetCString())
    return;
  // The parser marks the one it just read when nothing in it reaches outside it.
  if (node != state.selfContained) return;
  // A trial on the state itself with a sink of its own: an error only sends the
  // definition back to the ordinary path. The state's sink and flag come back after.
  bool failed = false;
  CompileErrorSink sink = std::move(state.errorSink);
  const bool reported = state.errorReported;
  state.errorSink = [&failed](const char*, int, const char*) { failed = true; };
  state.errorReported = false;
  ahead::tRefPtr<BinCode> built;
  HiGrammar builder;
  const bool ok = builder.BuildFunction(node, state, built) && !failed && !state.errorReported && built;
  state.errorSink = std::move(sink);
  state.errorReported = reported;
  if (!ok) return;
  state.prebuilt.emplace_back(node, std::move(built));
#if CSS_SNODE_POOL
  // Nothing holds the nodes below the definition now but the definition: when they are
  // all the pool made since the parser began it, and none of their values can hold an
  // object (their texts are pooled), they go back without a visit each.
  if (node == state.treeOwner && state.tokenArena && !state.tokenArena->Ordinary() &&
      g_SNodePool.Rewind(state.treeStart, state.treeEnd)) {
    state.treeOwner = nullptr;
    node->AbandonChildren();
    return;
  }
#endif
  node->DropChildrenBefore(nullptr);
}

bool HiGrammar::Handle_FunctionDefinition(SNode* node, t_CompileJob& state) {
  ahead::tRefPtr<BinCode> built;
  if (state.prebuiltNext < state.prebuilt.size() && state.prebuilt[state.prebuiltNext].first.Get() == node) {
    built = std::move(state.prebuilt[state.prebuiltNext].second);
    state.prebuilt[state.prebuiltNext].first.Reset();
    ++state.prebuiltNext;
  } else if (!BuildFunction(node, state, built)) {
    return false;
  }
  const char* name = node->value.GetCString();
  if (!name) return false;
  state.module->Members().GetOrCreateMember(name)->SetExtension(built.Get());
  return true;
}

bool HiGrammar::BuildFunction(SNode* node, t_CompileJob& state, ahead::tRefPtr<BinCode>& out) {
  SNode* body = node->FindChild(OT_CHUNK);
  if (!body) return state.ReportError(node->line, "Missing function body after parameter declaration");
  const char* name = node->value.GetCString();
  t_CompileJob inner;
  inner.InheritFrom(state);
  inner.treeRoot = body;
  inner.module = new BinCode;
  inner.module->SetParent(state.module.Get());
  inner.module->CreateVocabulary();
  inner.inFunction = true;
  SNode* returnType = nullptr;
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get())
    if (c->type == OT_NAME) returnType = c;
  const char* returnText = returnType ? returnType->value.GetCString() : nullptr;
  int count = 0;
  HiGrammar prologue;
  // Errors of the parameter copy (before the body's first line) name the definition.
  inner.paramRoot.Start();
  const t_CodeOut params{&inner.paramRoot, 0};
  AddInstruction(params, OP_LINE, node->line)->value.SetInt(node->line);
  if (SNode* header = node->FindChild(OT_FUNCTION_HEADER)) {
    for (SNode* p = header->firstChild.Get(); p; p = p->next.Get()) {
      if (p->type == OT_EXP) continue;  // a default value without its parameter: skipped with it
      if (!Handle_VariableDeclaration(p, t_CodeOut{}, inner, true)) return false;
      if (++count > kMaxParameters)
        return state.ReportError(p->line, "A function cannot have more than %d parameters", kMaxParameters);
      SNode* next = p->next.Get();
      if (next && next->type == OT_EXP) {
        if (!prologue.Handle_Expression(next, params, inner)) return false;
        // The default is assigned only to a parameter still waiting for its value.
        AddInstruction(params, OP_EOC, next->line);
        p = next;
      }
    }
  }
  inner.module->SetParamCount(static_cast<uint8_t>(count));
  HiGrammar translator;
  // Labels of the prologue and of the body share one number space.
  translator.SetLabelBase(prologue.LastLabel());
  if (!translator.Parse(inner)) return false;
  if (state.dumpFiles && inner.instructionRoot && name)
    inner.instructionRoot.DumpToFile(("Temp/" + std::string(name) + "_asm.txt").c_str());
  if (!Assembler().Assemble(inner)) return false;
  inner.module->SetReturnType(returnText ? returnText : "void");
  if (!name) return false;
  out = inner.module;
  return true;
}

bool HiGrammar::Handle_ModuleDefinition(SNode* node, t_CompileJob& state) {
  SNode* body = node->FindChild(OT_CHUNK);
  if (!body) return state.ReportError(node->line, "Missing module body");
  const char* name = node->value.GetCString();
  if (!name) return false;
  BinCode* module = ModuleByName(name);
  if (!module) return false;
  t_CompileJob inner;
  inner.InheritFrom(state);
  inner.treeRoot = body;
  inner.module = module;
  inner.moduleName = name;
  HiGrammar translator;
  if (!translator.Parse(inner)) return false;
  if (!Assembler().Assemble(inner)) return false;
  if (VarBinary* code = module->GetCode(); code && code->Size() > 2)
    if (!RunModule(module, nullptr)) return false;
  module->SetCode(nullptr, 0);
  return true;
}

bool HiGrammar::Handle_ConstantDefinition(SNode* node, t_CompileJob& state) {
  const char* name = node->value.GetCString();
  if (!name) return false;
  int32_t counter = 0;
  for (SNode* item = node->firstChild.Get(); item; item = item->next.Get()) {
    if (SNode* expression = item->FindChild(OT_EXP)) {
      Var value;
      if (!EvaluateExpression(expression, value, state))
        return state.ReportError(expression->line,
                                 "HiGrammar::Handle_ConstantDefinition : Unable to evaluate expression");
      if (value.Target().Kind() != kInt)
        return state.ReportError(expression->line,
                                 "HiGrammar::Handle_ConstantDefinition : Expected int value for constant");
      counter = value.GetInt();
    }
    Var* cell = state.module->Members().GetOrCreateMember(name);
    if (cell->Kind() == kNil)
      cell->SetExtension(new t_Named);
    else if (!cell->GetExtension<t_Named>())
      return state.ReportError(item->line, "Name is already in use %s", name);
    const char* itemName = item->value.GetCString();
    if (itemName) cell->GetExtension<t_Named>()->GetOrCreateMember(itemName)->SetInt(counter);
    ++counter;
  }
  return true;
}

}  // namespace CSS
