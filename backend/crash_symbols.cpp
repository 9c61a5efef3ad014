// The symbolic part of a crash report: the call stack unwound from the fault's
// registers through libdw, function names, source lines, each frame's locals and
// parameters, and the faulting module's globals, all read from the process's own
// DWARF information. Values are read only from memory that is readable.
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/crash_internal.h"

namespace crash::detail {

namespace {

constexpr int kMaxFrames = 1000;
constexpr int kMaxChildren = 1022;
constexpr int kMaxNesting = 4;
constexpr int kDwarfRegisters = 17;  // rax..r15 and the return address

struct Frame {
  Dwarf_Addr pc = 0;      // as unwound
  Dwarf_Addr lookup = 0;  // inside the call instruction for return addresses
  Dwarf_Word regs[kDwarfRegisters] = {};
  bool known[kDwarfRegisters] = {};
  Dwarf_Addr cfa = 0;
  bool hasCfa = false;
};

struct Unwind {
  const Fault* fault;
  std::vector<Frame> frames;
};

// ---- libdw callbacks ----------------------------------------------------------------

// Separate debug files are not looked for (nor fetched): the build keeps its debug
// information in the binaries.
int NoSeparateDebugInfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word,
                        char**) {
  return -1;
}

const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    NoSeparateDebugInfo,
    nullptr,
    nullptr,
};

pid_t NextThread(Dwfl*, void* arg, void** threadArg) {
  auto* unwind = static_cast<Unwind*>(arg);
  if (*threadArg) return 0;
  *threadArg = unwind;
  return unwind->fault->tid;
}

bool GetThread(Dwfl*, pid_t tid, void* arg, void** threadArg) {
  auto* unwind = static_cast<Unwind*>(arg);
  *threadArg = unwind;
  return tid == unwind->fault->tid;
}

bool MemoryRead(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void*) {
  return ReadMemory(uintptr_t(address), result, sizeof *result);
}

bool SetInitialRegisters(Dwfl_Thread* thread, void* arg) {
  const greg_t* g = static_cast<Unwind*>(arg)->fault->context.uc_mcontext.gregs;
  // DWARF's numbering: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8..r15, return address.
  const Dwarf_Word regs[kDwarfRegisters] = {
      Dwarf_Word(g[REG_RAX]), Dwarf_Word(g[REG_RDX]), Dwarf_Word(g[REG_RCX]), Dwarf_Word(g[REG_RBX]),
      Dwarf_Word(g[REG_RSI]), Dwarf_Word(g[REG_RDI]), Dwarf_Word(g[REG_RBP]), Dwarf_Word(g[REG_RSP]),
      Dwarf_Word(g[REG_R8]),  Dwarf_Word(g[REG_R9]),  Dwarf_Word(g[REG_R10]), Dwarf_Word(g[REG_R11]),
      Dwarf_Word(g[REG_R12]), Dwarf_Word(g[REG_R13]), Dwarf_Word(g[REG_R14]), Dwarf_Word(g[REG_R15]),
      Dwarf_Word(g[REG_RIP])};
  dwfl_thread_state_register_pc(thread, Dwarf_Word(g[REG_RIP]));
  return dwfl_thread_state_registers(thread, 0, kDwarfRegisters, regs);
}

const Dwfl_Thread_Callbacks kThreadCallbacks = {
    NextThread, GetThread, MemoryRead, SetInitialRegisters, nullptr, nullptr,
};

// ---- Frames ---------------------------------------------------------------------------

// The canonical frame address of a frame: the stack pointer before its call, which
// is also the base most locals are addressed from.
bool ComputeCfa(Dwfl* dwfl, Frame& f) {
  Dwfl_Module* mod = dwfl_addrmodule(dwfl, f.lookup);
  if (!mod) return false;
  for (int which = 0; which < 2; ++which) {
    Dwarf_Addr bias = 0;
    Dwarf_CFI* cfi = which == 0 ? dwfl_module_eh_cfi(mod, &bias) : dwfl_module_dwarf_cfi(mod, &bias);
    if (!cfi) continue;
    Dwarf_Frame* frame = nullptr;
    if (dwarf_cfi_addrframe(cfi, f.lookup - bias, &frame) != 0) continue;
    Dwarf_Op* ops = nullptr;
    size_t nops = 0;
    bool ok = false;
    if (dwarf_frame_cfa(frame, &ops, &nops) == 0 && nops == 1) {
      // A register plus an offset, the rule nearly every function has.
      unsigned reg = kDwarfRegisters;
      Dwarf_Sword add = 0;
      if (ops[0].atom >= DW_OP_breg0 && ops[0].atom <= DW_OP_breg16) {
        reg = ops[0].atom - DW_OP_breg0;
        add = Dwarf_Sword(ops[0].number);
      } else if (ops[0].atom == DW_OP_bregx) {
        reg = unsigned(ops[0].number);
        add = Dwarf_Sword(ops[0].number2);
      }
      if (reg < kDwarfRegisters && f.known[reg]) {
        f.cfa = f.regs[reg] + Dwarf_Addr(add);
        ok = true;
      }
    }
    std::free(frame);
    if (ok) return true;
  }
  return false;
}

int OnFrame(Dwfl_Frame* state, void* arg) {
  auto* unwind = static_cast<Unwind*>(arg);
  Frame f;
  bool activation = false;
  if (!dwfl_frame_pc(state, &f.pc, &activation)) return DWARF_CB_ABORT;
  f.lookup = activation ? f.pc : f.pc - 1;
  for (int r = 0; r < kDwarfRegisters; ++r) f.known[r] = dwfl_frame_reg(state, unsigned(r), &f.regs[r]) == 0;
  f.hasCfa = ComputeCfa(dwfl_thread_dwfl(dwfl_frame_thread(state)), f);
  unwind->frames.push_back(f);
  if (f.pc == 0 || int(unwind->frames.size()) >= kMaxFrames) return DWARF_CB_ABORT;
  return DWARF_CB_OK;
}

std::string Demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !text) return name;
  std::string out = text;
  std::free(text);
  return out;
}

// ---- Types and values -------------------------------------------------------------------

bool TypeOf(Dwarf_Die* die, Dwarf_Die* out) {
  Dwarf_Attribute attr;
  return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, out);
}

// Typedefs and qualifiers left out: the type the bytes have.
bool Peel(Dwarf_Die* type, Dwarf_Die* out) {
  *out = *type;
  for (int guard = 0; guard < 16; ++guard) {
    int tag = dwarf_tag(out);
    if (tag != DW_TAG_typedef && tag != DW_TAG_const_type && tag != DW_TAG_volatile_type &&
        tag != DW_TAG_restrict_type && tag != DW_TAG_atomic_type)
      return true;
    Dwarf_Die next;
    if (!TypeOf(out, &next)) return false;  // const void
    *out = next;
  }
  return false;
}

std::string TypeName(Dwarf_Die* type, int depth = 0) {
  if (depth > 8) return "";
  if (const char* name = dwarf_diename(type)) return name;
  Dwarf_Die inner;
  bool hasInner = TypeOf(type, &inner);
  switch (dwarf_tag(type)) {
    case DW_TAG_pointer_type:
      return (hasInner ? TypeName(&inner, depth + 1) : "void") + "*";
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
      return (hasInner ? TypeName(&inner, depth + 1) : "") + "&";
    case DW_TAG_const_type:
      return "const " + (hasInner ? TypeName(&inner, depth + 1) : "void");
    case DW_TAG_volatile_type:
      return "volatile " + (hasInner ? TypeName(&inner, depth + 1) : "void");
    case DW_TAG_array_type:
      return (hasInner ? TypeName(&inner, depth + 1) : "") + "[]";
  }
  return "";
}

bool IsCharType(Dwarf_Die* type) {
  Dwarf_Die peeled;
  if (!Peel(type, &peeled) || dwarf_tag(&peeled) != DW_TAG_base_type) return false;
  Dwarf_Attribute attr;
  Dwarf_Word encoding = 0;
  if (!dwarf_attr(&peeled, DW_AT_encoding, &attr) || dwarf_formudata(&attr, &encoding) != 0) return false;
  return dwarf_bytesize(&peeled) == 1 &&
         (encoding == DW_ATE_signed_char || encoding == DW_ATE_unsigned_char || encoding == DW_ATE_UTF);
}

// The value by its size, appended to the line: floats as such, a pointer to
// characters as the string it points to (when readable), other sizes of 1, 2, 4
// and 8 bytes in hex, anything else nothing.
void AppendValue(std::string& line, Dwarf_Die* type, Dwarf_Addr address) {
  Dwarf_Die peeled;
  if (!Peel(type, &peeled)) return;
  const int tag = dwarf_tag(&peeled);
  int size = dwarf_bytesize(&peeled);
  if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type || tag == DW_TAG_rvalue_reference_type)
    size = 8;
  bool isFloat = false;
  if (tag == DW_TAG_base_type) {
    Dwarf_Attribute attr;
    Dwarf_Word encoding = 0;
    if (dwarf_attr(&peeled, DW_AT_encoding, &attr) && dwarf_formudata(&attr, &encoding) == 0)
      isFloat = encoding == DW_ATE_float;
  }
  char text[64];
  switch (size) {
    case 1: {
      uint8_t v;
      if (!ReadMemory(address, &v, 1)) return;
      std::snprintf(text, sizeof text, " = %X", v);
      break;
    }
    case 2: {
      uint16_t v;
      if (!ReadMemory(address, &v, 2)) return;
      std::snprintf(text, sizeof text, " = %X", v);
      break;
    }
    case 4: {
      uint32_t v;
      if (!ReadMemory(address, &v, 4)) return;
      float f;
      std::memcpy(&f, &v, 4);
      if (isFloat)
        std::snprintf(text, sizeof text, " = %f", double(f));
      else
        std::snprintf(text, sizeof text, " = %X", v);
      break;
    }
    case 8: {
      uint64_t v;
      if (!ReadMemory(address, &v, 8)) return;
      if (isFloat) {
        double d;
        std::memcpy(&d, &v, 8);
        std::snprintf(text, sizeof text, " = %lf", d);
        break;
      }
      Dwarf_Die pointee;
      if (tag == DW_TAG_pointer_type && TypeOf(&peeled, &pointee) && IsCharType(&pointee)) {
        char chars[32];
        size_t n = 0;
        while (n < 31 && ReadMemory(uintptr_t(v) + n, &chars[n], 1) && chars[n]) ++n;
        if (n > 0 || ReadMemory(uintptr_t(v), chars, 1)) {
          line += " = \"";
          line.append(chars, n);
          line += "\"";
          return;
        }
      }
      std::snprintf(text, sizeof text, " = %lX", (unsigned long)v);
      break;
    }
    default:
      return;
  }
  line += text;
}

// The type's name, then its members one a line (each a nested dump of its own), or,
// for a type without members, nothing more: the caller appends the value.
bool DumpType(std::string& line, Dwarf_Die* type, int nesting, Dwarf_Addr address) {
  std::string name = TypeName(type);
  if (!name.empty()) line += " " + name;
  Dwarf_Die peeled;
  if (!Peel(type, &peeled)) return false;
  const int tag = dwarf_tag(&peeled);
  if (tag != DW_TAG_structure_type && tag != DW_TAG_class_type && tag != DW_TAG_union_type) return false;
  if (nesting >= kMaxNesting) return false;
  Dwarf_Die child;
  if (dwarf_child(&peeled, &child) != 0) return false;
  std::vector<Dwarf_Die> members;
  do {
    if (dwarf_tag(&child) != DW_TAG_member) continue;
    Dwarf_Attribute attr;
    if (!dwarf_attr(&child, DW_AT_data_member_location, &attr) && dwarf_tag(&peeled) != DW_TAG_union_type)
      continue;  // a static member
    members.push_back(child);
  } while (int(members.size()) < kMaxChildren && dwarf_siblingof(&child, &child) == 0);
  if (members.empty()) return false;
  line += "\r\n";
  for (Dwarf_Die& member : members) {
    Dwarf_Word offset = 0;
    Dwarf_Attribute attr;
    if (dwarf_attr(&member, DW_AT_data_member_location, &attr)) dwarf_formudata(&attr, &offset);
    line.append(size_t(nesting + 2), '\t');
    if (const char* memberName = dwarf_diename(&member)) line += memberName;
    Dwarf_Die memberType;
    if (!TypeOf(&member, &memberType)) {
      line += "\r\n";
      continue;
    }
    if (!DumpType(line, &memberType, nesting + 1, address + offset))
      AppendValue(line, &memberType, address + offset);
    line += "\r\n";
  }
  return true;
}

// Where a variable lives: fixed (module-relative) or relative to the frame base or a
// register of the frame. Variables held in registers are not shown.
bool VariableAddress(Dwarf_Die* var, Dwarf_Addr pcInModule, Dwarf_Addr bias, const Frame* frame,
                     Dwarf_Addr frameBase, bool hasFrameBase, Dwarf_Addr* out) {
  Dwarf_Attribute attr;
  if (!dwarf_attr_integrate(var, DW_AT_location, &attr)) return false;
  Dwarf_Op* ops = nullptr;
  size_t nops = 0;
  if (frame) {
    if (dwarf_getlocation_addr(&attr, pcInModule, &ops, &nops, 1) != 1) return false;
  } else if (dwarf_getlocation(&attr, &ops, &nops) != 0) {
    return false;
  }
  if (nops != 1) return false;
  const Dwarf_Op& op = ops[0];
  if (op.atom == DW_OP_addr) {
    *out = op.number + bias;
    return true;
  }
  if (op.atom == DW_OP_addrx || op.atom == DW_OP_GNU_addr_index) {
    // Clang's DWARF 5 names a fixed address by its index in the unit's address table.
    Dwarf_Attribute indexed;
    Dwarf_Addr address = 0;
    if (dwarf_getlocation_attr(&attr, &op, &indexed) != 0 || dwarf_formaddr(&indexed, &address) != 0)
      return false;
    *out = address + bias;
    return true;
  }
  if (!frame) return false;
  if (op.atom == DW_OP_fbreg && hasFrameBase) {
    *out = frameBase + Dwarf_Addr(Dwarf_Sword(op.number));
    return true;
  }
  if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg16 && frame->known[op.atom - DW_OP_breg0]) {
    *out = frame->regs[op.atom - DW_OP_breg0] + Dwarf_Addr(Dwarf_Sword(op.number));
    return true;
  }
  return false;
}

bool FrameBase(Dwarf_Die* function, Dwarf_Addr pcInModule, const Frame& frame, Dwarf_Addr* out) {
  Dwarf_Attribute attr;
  if (!dwarf_attr_integrate(function, DW_AT_frame_base, &attr)) return false;
  Dwarf_Op* ops = nullptr;
  size_t nops = 0;
  if (dwarf_getlocation_addr(&attr, pcInModule, &ops, &nops, 1) != 1 || nops != 1) return false;
  const Dwarf_Op& op = ops[0];
  if (op.atom == DW_OP_call_frame_cfa && frame.hasCfa) {
    *out = frame.cfa;
    return true;
  }
  if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg16 && frame.known[op.atom - DW_OP_breg0]) {
    *out = frame.regs[op.atom - DW_OP_breg0] + Dwarf_Addr(Dwarf_Sword(op.number));
    return true;
  }
  if (op.atom >= DW_OP_reg0 && op.atom <= DW_OP_reg16 && frame.known[op.atom - DW_OP_reg0]) {
    *out = frame.regs[op.atom - DW_OP_reg0];
    return true;
  }
  return false;
}

// One symbol: "\t" + kind, name, type dump or value, "\r\n".
void WriteVariable(Writer& out, Dwarf_Die* var, Dwarf_Addr address, bool inFrame) {
  std::string line;
  const int tag = dwarf_tag(var);
  if (tag == DW_TAG_formal_parameter)
    line = "Parameter ";
  else if (tag == DW_TAG_variable && inFrame)
    line = "Local ";
  const char* name = dwarf_diename(var);
  line += '\'';
  line += name ? name : "";
  line += '\'';
  Dwarf_Die type;
  if (TypeOf(var, &type) && !DumpType(line, &type, 0, address)) AppendValue(line, &type, address);
  // A dump of members ends its own last line.
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) line += "\r\n";
  out.Text("\t").Text(line.c_str(), line.size());
}

// The function whose code holds the address: a subprogram at the top of the unit or
// inside its namespaces (the frame base belongs to it, also for inlined code).
bool ContainingFunction(Dwarf_Die* parent, Dwarf_Addr pc, Dwarf_Die* out, int depth = 0) {
  Dwarf_Die child;
  if (depth > 8 || dwarf_child(parent, &child) != 0) return false;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_subprogram && dwarf_haspc(&child, pc) == 1) {
      *out = child;
      return true;
    }
    if ((tag == DW_TAG_namespace || tag == DW_TAG_structure_type || tag == DW_TAG_class_type) &&
        ContainingFunction(&child, pc, out, depth + 1))
      return true;
  } while (dwarf_siblingof(&child, &child) == 0);
  return false;
}

void WriteScopeVariables(Writer& out, Dwarf_Die* scope, Dwarf_Addr pc, Dwarf_Addr bias, const Frame& frame,
                         Dwarf_Addr frameBase, bool hasFrameBase) {
  Dwarf_Die child;
  if (dwarf_child(scope, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag != DW_TAG_variable && tag != DW_TAG_formal_parameter) continue;
    Dwarf_Addr address = 0;
    if (VariableAddress(&child, pc, bias, &frame, frameBase, hasFrameBase, &address))
      WriteVariable(out, &child, address, true);
  } while (dwarf_siblingof(&child, &child) == 0);
}

void WriteFrameVariables(Writer& out, Dwfl* dwfl, const Frame& frame) {
  Dwarf_Addr bias = 0;
  Dwarf_Die* cu = dwfl_addrdie(dwfl, frame.lookup, &bias);
  if (!cu) return;
  const Dwarf_Addr pc = frame.lookup - bias;
  Dwarf_Die function;
  if (!ContainingFunction(cu, pc, &function)) return;
  Dwarf_Addr frameBase = 0;
  const bool hasFrameBase = FrameBase(&function, pc, frame, &frameBase);
  // Parameters and locals of the function first, then those of the blocks and
  // inlined calls that hold the address, outermost first.
  WriteScopeVariables(out, &function, pc, bias, frame, frameBase, hasFrameBase);
  Dwarf_Die* scopes = nullptr;
  const int count = dwarf_getscopes(cu, pc, &scopes);
  for (int i = count - 1; i >= 0; --i) {
    const int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_namespace) continue;
    if (dwarf_dieoffset(&scopes[i]) == dwarf_dieoffset(&function)) continue;
    if (tag == DW_TAG_subprogram) continue;  // an abstract definition: no frame of its own
    WriteScopeVariables(out, &scopes[i], pc, bias, frame, frameBase, hasFrameBase);
  }
  std::free(scopes);
}

void WriteCallStack(Writer& out, Dwfl* dwfl, const std::vector<Frame>& frames, bool variables) {
  out.Text("\r\nCall stack:\r\n");
  out.Text("Address   Frame     Function            SourceFile\r\n");
  for (const Frame& frame : frames) {
    out.Hex(frame.pc, 16).Text("  ").Hex(frame.hasCfa ? frame.cfa : 0, 16).Text("  ");
    Dwfl_Module* mod = dwfl_addrmodule(dwfl, frame.lookup);
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name =
        mod ? dwfl_module_addrinfo(mod, frame.lookup, &offset, &sym, nullptr, nullptr, nullptr) : nullptr;
    if (name) {
      // The displacement from the function's start, for the frame's own address.
      std::string text = Demangled(name);
      out.Format("%s+%lX", text.c_str(), (unsigned long)(offset + (frame.pc - frame.lookup)));
    } else {
      char path[4096];
      uint32_t section = 0;
      uint64_t sectionOffset = 0;
      LogicalAddress(frame.lookup, path, sizeof path, &section, &sectionOffset);
      out.Format("%04X:%016lX %s", section, (unsigned long)sectionOffset, path);
    }
    if (Dwfl_Line* line = mod ? dwfl_module_getsrc(mod, frame.lookup) : nullptr) {
      int lineNumber = 0;
      if (const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr))
        out.Format("  %s line %u", file, unsigned(lineNumber));
    }
    out.Text("\r\n");
    if (variables) {
      WriteFrameVariables(out, dwfl, frame);
      out.Text("\r\n");
    }
  }
}

void WriteGlobalsOf(Writer& out, Dwarf_Die* parent, Dwarf_Addr bias, int depth) {
  Dwarf_Die child;
  if (depth > 8 || dwarf_child(parent, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_namespace) {
      WriteGlobalsOf(out, &child, bias, depth + 1);
      continue;
    }
    if (tag != DW_TAG_variable || dwarf_hasattr(&child, DW_AT_declaration)) continue;
    Dwarf_Addr address = 0;
    if (VariableAddress(&child, 0, bias, nullptr, 0, false, &address))
      WriteVariable(out, &child, address, false);
  } while (dwarf_siblingof(&child, &child) == 0);
}

// The globals of the module that holds the fault; when that module has no debug
// information (a fault raised inside the system's libraries), those of the first
// module on the stack that has.
void WriteGlobals(Writer& out, Dwfl* dwfl, const std::vector<Frame>& frames) {
  Dwfl_Module* mod = nullptr;
  for (const Frame& frame : frames) {
    Dwarf_Addr unused = 0;
    Dwfl_Module* candidate = dwfl_addrmodule(dwfl, frame.lookup);
    if (candidate && dwfl_module_getdwarf(candidate, &unused)) {
      mod = candidate;
      break;
    }
  }
  if (!mod) return;
  Dwarf_Addr bias = 0;
  Dwarf_Die* cu = nullptr;
  while ((cu = dwfl_module_nextcu(mod, cu, &bias)) != nullptr) WriteGlobalsOf(out, cu, bias, 0);
}

}  // namespace

bool WriteSymbolicReport(Writer& out, const Fault& fault, bool globals) {
  Dwfl* dwfl = dwfl_begin(&kCallbacks);
  if (!dwfl) return false;
  dwfl_report_begin(dwfl);
  const bool reported = dwfl_linux_proc_report(dwfl, getpid()) == 0;
  dwfl_report_end(dwfl, nullptr, nullptr);
  if (!reported) {
    dwfl_end(dwfl);
    return false;
  }
  Unwind unwind{&fault, {}};
  if (dwfl_attach_state(dwfl, nullptr, getpid(), &kThreadCallbacks, &unwind))
    dwfl_getthread_frames(dwfl, fault.tid, &OnFrame, &unwind);
  if (unwind.frames.empty()) {
    // Without unwind state the faulting address is still worth its line.
    Frame f;
    f.pc = f.lookup = Dwarf_Addr(fault.context.uc_mcontext.gregs[REG_RIP]);
    unwind.frames.push_back(f);
  }
  WriteCallStack(out, dwfl, unwind.frames, false);
  out.Text("========================\r\n").Text("Local Variables And Parameters\r\n");
  WriteCallStack(out, dwfl, unwind.frames, true);
  if (globals) {
    out.Text("========================\r\n").Text("Global Variables\r\n");
    WriteGlobals(out, dwfl, unwind.frames);
  }
  out.Flush();
  dwfl_end(dwfl);
  return true;
}

}  // namespace crash::detail
