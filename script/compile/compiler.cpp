/*
 * Every entry point fills a compile state and hands it to one driver, which returns the result
 * code of the first phase that fails. Files and buffers first become zero-terminated text and take
 * their module name from the given name. Evaluation leaves that name empty and passes a thread
 * whose current frame supplies locals and members. The driver settles the module before any phase
 * runs, because the later phases write into it through the state.
 */
#include "script/compile/compiler.h"

#include <string>
#include <vector>

#include "foundation/file.h"
#include "script/compile/statements.h"
#include "script/compile/tokenizer.h"
#include "script/run/module_file.h"
#include "script/run/thread.h"

namespace CSS {

namespace {

// Hands compile errors to the context's error report ("file(line) : message").
void ReportCompileError(const char* file, int line, const char* message) {
  GetContext().ReportErrorText(file, line, message);
}

void Dump(const t_CompileJob& state, const SNodeRef& root, const char* suffix) {
  if (!root) return;
  // An evaluation has no module name, so its token dump goes to "Temp/_lex.txt", the same path
  // each time.
  const std::string path = "Temp/" + state.moduleName + suffix;
  root->DumpToFile(path.c_str());
}

}  // namespace

int Compiler::CompileFile(const char* path) {
  if (!path) return kCannotOpen;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return kCannotOpen;
  std::vector<char> text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.insert(text.end(), buffer, buffer + n);
  std::fclose(file);
  // Even an empty file now gives a valid pointer to zero-terminated text.
  text.push_back('\0');
  text.push_back('\0');
  return CompileText(path, text.data());
}

int Compiler::CompileBuffer(const char* name, const uint8_t* bytes, uint32_t size) {
  // A null buffer compiles as empty text, whatever size says.
  std::string text(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
  text.push_back('\0');
  return CompileText(name, text.c_str());
}

int Compiler::CompileText(const char* name, const char* text) {
  t_CompileJob state;
  state.fileName = name ? name : "";
  state.moduleName = GetSourceName(name);
  state.source = text ? text : "";
  return Compile(state, nullptr);
}

int Compiler::Evaluate(const char* source, Thread* thread, Var& result) {
  t_CompileJob state;
  state.source = source ? source : "";
  const int code = Compile(state, thread);
  // On failure the caller's result keeps its earlier value.
  if (code == kOk) result.Assign(state.lastResult);
  return code;
}

int Compiler::Compile(t_CompileJob& state, Thread* thread) {
  Context& context = GetContext();
  state.runEachStatement = true;
  state.dropFinishedNodes = true;
  // Prebuild drops the nodes below a finished definition, which the tree dump still has to show.
  if (prebuildFunctions && !dumpFiles)
    state.statementParsed = [&state](SNode* statement) { HiGrammar::Prebuild(statement, state); };
  state.dumpFiles = dumpFiles;
  state.module.Reset();
  if (!state.errorSink) state.errorSink = &ReportCompileError;
  BinCode* root = context.GetRoot();
  // A named text compiles into its module, made the first time; an evaluation into a new one.
  Var* member = state.moduleName.empty() ? nullptr : root->GetOrCreateMember(state.moduleName.c_str());
  if (BinCode* existing = member ? member->GetExtension<BinCode>() : nullptr) {
    state.module = existing;
  } else {
    state.module = new BinCode;
    state.module->SetParent(root);
    // Attached before any phase runs, so the module stays under the root even if compiling fails
    // later.
    if (member) member->SetExtension(state.module.Get());
  }
  state.module->CreateVocabulary();
  if (thread)
    if (Frame* frame = thread->GetCurrentFrame(); frame && frame->function) {
      BinCode* current = frame->function;
      // The running frame's values, so an evaluation sees what the thread holds now.
      if (frame->locals.Count())
        frame->locals.CopyTo(state.module->Locals());
      else
        state.module->Locals().CopyFrom(current->Locals());
      state.module->Members().MergeFrom(current->Members());
      state.module->SetParent(root);
    }

  Tokenizer tokenizer;
  // The token dump needs the complete list, so dumping forces separate phases.
  if (dumpFiles || !tokenizeAlongside) {
    const bool lexOk = tokenizer.Run(state);
    // Written before the result is checked, so a failed phase still leaves its dump.
    if (dumpFiles) Dump(state, state.tokenRoot, "_lex.txt");
    if (!lexOk) return kTokenizerFailed;
    const bool parseOk = ParseTokens(state);
    if (dumpFiles) Dump(state, state.treeRoot, "_gra.txt");
    if (!parseOk) return kParserFailed;
  } else if (const int code = TokenizeAndParse(state); code != 0) {
    return code == 1 ? kTokenizerFailed : kParserFailed;
  }
  HiGrammar translator;
  const bool codeOk = translator.Parse(state);
  if (dumpFiles) {
    const t_InstrList& list = state.dumpRoot ? state.dumpRoot : state.instructionRoot;
    if (list) list.DumpToFile(("Temp/" + state.moduleName + "_asm.txt").c_str());
  }
  if (!codeOk) return kCodeFailed;
  // Top-level statements have already run one by one; functions live on as members with modules of
  // their own.
  state.module->SetCode(nullptr, 0);
  return kOk;
}

}  // namespace CSS
