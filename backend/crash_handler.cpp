// The fatal-signal handlers and the first, allocation-free part of the report.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "backend/crash.h"
#include "backend/crash_internal.h"

namespace crash {

namespace {

// Turns a fatal signal into a crash report and then lets the same signal end the process. Install
// saves the current actions and points the listed signals at Handler. On a fault, Handler puts the
// old actions back, copies the fault into g_fault, has the core file written, writes the header
// and registers through Writer, and passes on to the symbolic report before Die raises the signal
// again. The settings are plain globals that Handler reads, so they belong before the first fault.
// Alternate stacks are per thread, so each further thread that must survive a stack overflow needs
// its own PrepareThread call.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// libdw's unwinding and DWARF walks run on this stack too, so it is generous.
constexpr size_t kAltStackSize = 1 << 20;
// Symbolising may hang (a fault inside the allocator leaves its lock taken); the
// alarm then ends the process the way the fault would have.
constexpr unsigned kAlarmSeconds = 30;

// Parallel to kSignals: g_old[i] is the action kSignals[i] had before Install. The entries are
// meaningful only while g_installed is true.
struct sigaction g_old[kSignalCount];
bool g_installed = false;
// An empty first character means no name has been chosen; Install and ReportFileName then fill in
// the default.
char g_reportName[260] = "";
bool g_reportGlobals = true;
// With no hook, or a null or empty folder from it, no files are written and the report goes to
// standard error alone.
UserFolderHook g_userFolder = nullptr;
void (*g_faultInsideHandler)() = nullptr;
std::atomic<bool> g_handling{false};
detail::Fault g_fault;  // static: the alternate stack need not hold it

// The thread's alternate stack, unmapped when the thread ends.
struct AltStack {
  // Stays null until PrepareThread has succeeded on this thread, so the destructor leaves a stack
  // set up by anyone else alone.
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    // The kernel must stop using the stack before it is unmapped, or a late signal would be
    // delivered onto missing memory.
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kAltStackSize);
  }
};
thread_local AltStack t_altStack;

// tgkill and the unwinder want the kernel's thread id, which is not the pthread_t.
pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void RestoreOldActions() {
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_old[i], nullptr);
  g_installed = false;
}

// Ends the process with the fault's own signal: the restored action, or the default
// one where the old action ignored it.
[[noreturn]] void Die(int signo) {
  struct sigaction current {};
  sigaction(signo, nullptr, &current);
  // An ignored signal would be discarded and the process would run on, so SIG_IGN is replaced by
  // the default. A real old handler is left in place and gets its turn.
  if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL || signo == SIGALRM) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signo, &dfl, nullptr);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  // Within Handler the signal is still blocked, so this one stays pending and is delivered when
  // the mask is opened on the next line.
  syscall(SYS_tgkill, getpid(), ThreadId(), signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // An old handler that returned: fall back to the default action.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(signo, &dfl, nullptr);
  syscall(SYS_tgkill, getpid(), ThreadId(), signo);
  // Reached only if the signal did not end the process. The status follows the shell convention:
  // signal 11 gives 139.
  _exit(128 + signo);
}

// SIGALRM is not in Handler's mask, so it can interrupt a hung report. The signal number comes
// from g_fault, so the process ends with the fault's signal and not with SIGALRM.
void OnAlarm(int) { Die(g_fault.signo); }

void DefaultReportName() {
  char exe[4096];
  // readlink adds no terminator; the byte held back leaves room for the one written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    std::strcpy(g_reportName, "quarvel.RPT");
    return;
  }
  exe[n] = 0;
  const char* base = std::strrchr(exe, '/');
  base = base ? base + 1 : exe;
  char name[260] = {};
  std::memcpy(name, base, std::min(std::strlen(base), sizeof name - 1));
  // The text after the last dot becomes "RPT" when it is an extension of three or
  // more letters; a name without one gains the extension.
  char* dot = std::strrchr(name, '.');
  // "game.x86" becomes "game.RPT", while "tool.so" has only two letters after the dot and becomes
  // "tool.so.RPT".
  if (dot && std::strlen(dot + 1) >= 3)
    std::snprintf(dot + 1, sizeof name - size_t(dot + 1 - name), "RPT");
  else if (std::strlen(name) + 4 < sizeof name)
    std::strcat(name, ".RPT");
  std::memcpy(g_reportName, name, sizeof name);
}

// "%s/%s" into a fixed buffer; false when it does not fit.
bool JoinPath(char* out, size_t size, const char* folder, const char* name) {
  size_t a = std::strlen(folder), b = std::strlen(name);
  // Counts the slash and the terminator: "/tmp" and "a.RPT" need 4 + 1 + 5 + 1 = 11 bytes.
  if (a + 1 + b + 1 > size) return false;
  std::memcpy(out, folder, a);
  out[a] = '/';
  std::memcpy(out + a + 1, name, b + 1);
  return true;
}

void WriteRegisters(detail::Writer& out, const ucontext_t& uc) {
  const greg_t* g = uc.uc_mcontext.gregs;
  struct Named {
    const char* name;
    int reg;
  };
  static constexpr Named kGeneral[] = {
      {"RAX:", REG_RAX}, {"RBX:", REG_RBX}, {"RCX:", REG_RCX}, {"RDX:", REG_RDX}, {"RSI:", REG_RSI},
      {"RDI:", REG_RDI}, {"R8:", REG_R8},   {"R9:", REG_R9},   {"R10:", REG_R10}, {"R11:", REG_R11},
      {"R12:", REG_R12}, {"R13:", REG_R13}, {"R14:", REG_R14}, {"R15:", REG_R15},
  };
  out.Text("\r\nRegisters:\r\n");
  for (const Named& r : kGeneral) out.Text(r.name).Hex(uint64_t(g[r.reg]), 16).Text("\r\n");
  // CS, GS and FS share one slot, 16 bits each; SS follows them where the kernel
  // saved it.
  const uint64_t segs = uint64_t(g[REG_CSGSFS]);
  // For example, 0x002B000000000033 splits into CS 0033, GS 0000, FS 0000 and SS 002B.
  const uint32_t cs = segs & 0xFFFF, gs = (segs >> 16) & 0xFFFF, fs = (segs >> 32) & 0xFFFF;
  const uint32_t ss = (segs >> 48) & 0xFFFF;
  uint16_t ds = 0, es = 0;
  // The saved context has no slot for DS and ES, so these two are read live and show the handler's
  // values, unlike the other registers.
  asm volatile("mov %%ds, %0" : "=r"(ds));
  asm volatile("mov %%es, %0" : "=r"(es));
  out.Text("CS:RIP:").Hex(cs, 4).Text(":").Hex(uint64_t(g[REG_RIP]), 16).Text("\r\n");
  out.Text("SS:RSP:").Hex(ss, 4).Text(":").Hex(uint64_t(g[REG_RSP]), 16);
  out.Text("  RBP:").Hex(uint64_t(g[REG_RBP]), 16).Text("\r\n");
  out.Text("DS:").Hex(ds, 4).Text("  ES:").Hex(es, 4).Text("  FS:").Hex(fs, 4).Text("  GS:").Hex(gs, 4);
  out.Text("\r\n");
  // The mask is needed because Hex takes its digit count as a minimum and would print higher bits
  // too.
  out.Text("Flags:").Hex(uint64_t(g[REG_EFL]) & 0xFFFFFFFF, 8).Text("\r\n");
}

void Handler(int signo, siginfo_t* info, void* context) {
  // exchange tests and sets in one step, so when several threads fault together just one sees
  // false and goes on.
  if (g_handling.exchange(true)) {
    // Another thread is writing the report: this one waits for the end it brings.
    for (;;) pause();
  }
  // A second fault inside the handler is not caught again: the old actions are back,
  // and the crash signals stay blocked while this runs, which makes the kernel end
  // the process at once.
  RestoreOldActions();
  struct sigaction alarmAction {};
  alarmAction.sa_handler = &OnAlarm;
  sigaction(SIGALRM, &alarmAction, nullptr);
  alarm(kAlarmSeconds);

  detail::Fault& f = g_fault;
  f.signo = signo;
  f.info = *info;
  std::memcpy(&f.context, context, sizeof(ucontext_t));
  f.tid = ThreadId();
  const uintptr_t sp = uintptr_t(f.context.uc_mcontext.gregs[REG_RSP]);
  // A SIGSEGV less than 64 KiB from the stack pointer, on either side, is taken for a stack
  // overflow. With RSP at 0x70000000, a fault at 0x6FFFF000 counts and one at 0x6FFE0000 does not.
  // The test adds to both sides instead of subtracting, so a small RSP cannot wrap below zero.
  const uintptr_t data = uintptr_t(info->si_addr);
  // Only a fault the kernel raised has an address; one sent by kill() has none.
  const bool stackGuard = signo == SIGSEGV && info->si_code > 0 && data + 65536 > sp && data < sp + 65536;
  f.code = CodeForSignal(signo, info->si_code, stackGuard);

  const char* folder = g_userFolder ? g_userFolder() : nullptr;
  const bool haveFolder = folder && *folder;
  char path[4096 + 16];
  // The core file comes before the text report, so a hang or fault while symbolising cannot cost
  // it. A path that does not fit skips the file.
  if (haveFolder && JoinPath(path, sizeof path, folder, "callstack.dmp")) detail::WriteCoreFile(path, f);

  // Stays -1 when there is no folder, the path is too long or open fails; Writer then uses
  // standard error only.
  int fd = -1;
  if (haveFolder && JoinPath(path, sizeof path, folder, g_reportName))
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  {
    // The inner block ends the Writer before close(fd), because its destructor flushes what is
    // left to that descriptor.
    detail::Writer out(fd);
    const uintptr_t pc = uintptr_t(f.context.uc_mcontext.gregs[REG_RIP]);
    char module[4096];
    uint32_t section = 0;
    uint64_t offset = 0;
    // The result can be ignored: the outputs are cleared before anything can fail, so the line
    // below prints an empty path or zeros.
    detail::LogicalAddress(pc, module, sizeof module, &section, &offset);
    out.Text("//=====================================================\r\n");
    out.Text("Exception code: ").Hex(f.code.code, 8).Text(" ").Text(f.code.name).Text("\r\n");
    out.Text("Fault address:  ").Hex(pc, 16).Text(" ").Hex(section, 2).Text(":").Hex(offset, 16);
    out.Text(" ").Text(module).Text("\r\n");
    WriteRegisters(out, f.context);
    // Sends the header and registers out before the symbol lookup, which uses the allocator and
    // may hang or fault.
    out.Flush();
    if (g_faultInsideHandler) g_faultInsideHandler();

    detail::WriteSymbolicReport(out, f, g_reportGlobals);
    out.Text("\r\n");
  }
  if (fd >= 0) close(fd);
  // Cancels the timeout first, so that an old handler run by Die is not cut short by it.
  alarm(0);
  Die(signo);
}

}  // namespace

// Maps a signal and its si_code to a Windows-style exception code and name. An si_code without a
// case of its own gets the signal's general entry, and stackGuard matters for SIGSEGV alone.
FaultCode CodeForSignal(int signo, int siCode, bool stackGuard) {
  switch (signo) {
    case SIGSEGV:
      return stackGuard ? FaultCode{0xC00000FD, "STACK_OVERFLOW"} : FaultCode{0xC0000005, "ACCESS_VIOLATION"};
    case SIGBUS:
      if (siCode == BUS_ADRALN) return {0x80000002, "DATATYPE_MISALIGNMENT"};
      return {0xC0000006, "IN_PAGE_ERROR"};
    case SIGFPE:
      switch (siCode) {
        case FPE_INTDIV:
          return {0xC0000094, "INT_DIVIDE_BY_ZERO"};
        case FPE_INTOVF:
          return {0xC0000095, "INT_OVERFLOW"};
        case FPE_FLTDIV:
          return {0xC000008E, "FLT_DIVIDE_BY_ZERO"};
        case FPE_FLTOVF:
          return {0xC0000091, "FLT_OVERFLOW"};
        case FPE_FLTUND:
          return {0xC0000093, "FLT_UNDERFLOW"};
        case FPE_FLTRES:
          return {0xC000008F, "FLT_INEXACT_RESULT"};
        case FPE_FLTINV:
          return {0xC0000090, "FLT_INVALID_OPERATION"};
        case FPE_FLTSUB:
          return {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"};
      }
      return {0xC0000090, "FLT_INVALID_OPERATION"};
    case SIGILL:
      if (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) return {0xC0000096, "PRIV_INSTRUCTION"};
      return {0xC000001D, "ILLEGAL_INSTRUCTION"};
    case SIGTRAP:
      if (siCode == TRAP_TRACE) return {0x80000004, "SINGLE_STEP"};
      return {0x80000003, "BREAKPOINT"};  // int3 arrives as a kernel trap
  }
  // SIGABRT has no case above, so it arrives here and is reported under its own number, 6.
  // sigdescr_np returns null for a number it does not know.
  const char* text = sigdescr_np(signo);
  return {uint32_t(signo), text ? text : "Unknown signal"};
}

bool PrepareThread() {
  // Repeated calls on one thread are harmless: the first stack is kept.
  if (t_altStack.memory) return true;
  void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackSize);
    return false;
  }
  // Recorded only once the kernel has accepted the stack; on failure the mapping has already been
  // released above.
  t_altStack.memory = memory;
  return true;
}

bool Install() {
  // A second Install would save Handler itself as the old action, and Die would then raise the
  // signal into it again.
  if (g_installed) return false;
  if (!g_reportName[0]) DefaultReportName();
  // Covers the calling thread only. If it fails, SA_ONSTACK has no effect there and Handler runs
  // on the ordinary stack.
  PrepareThread();
  struct sigaction action {};
  action.sa_sigaction = &Handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Blocks all the crash signals while Handler runs, which the treatment of a second fault relies
  // on.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_old[i]);
  g_installed = true;
  g_handling = false;
  return true;
}

// Leaves the alternate stacks alone; each goes when its thread ends.
bool Uninstall() {
  if (!g_installed) return false;
  RestoreOldActions();
  return true;
}

bool IsInstalled() { return g_installed; }

void SetReportFileName(const char* name) {
  if (!name) return;
  // Names longer than 259 characters are cut to fit.
  std::snprintf(g_reportName, sizeof g_reportName, "%s", name);
}

const char* ReportFileName() {
  if (!g_reportName[0]) DefaultReportName();
  // Points at the shared buffer, so a later SetReportFileName changes the text the caller holds.
  return g_reportName;
}

void SetReportGlobals(bool on) { g_reportGlobals = on; }
bool ReportGlobals() { return g_reportGlobals; }
void SetUserFolderHook(UserFolderHook hook) { g_userFolder = hook; }
void SetFaultInsideHandlerForTests(void (*hook)()) { g_faultInsideHandler = hook; }

namespace detail {

// ---- Writer ------------------------------------------------------------------------

Writer& Writer::Text(const char* s) { return s ? Text(s, std::strlen(s)) : *this; }

Writer& Writer::Text(const char* s, size_t n) {
  while (n > 0) {
    // A full buffer is flushed only when more text follows. 1500 bytes into an empty buffer are
    // taken as 1024, a flush, then 476 that stay buffered.
    if (m_length == sizeof m_buffer) Flush();
    size_t take = std::min(n, sizeof m_buffer - m_length);
    std::memcpy(m_buffer + m_length, s, take);
    m_length += take;
    s += take;
    n -= take;
  }
  return *this;
}

// Fills the array from its right end, lowest digit first, until the value is used up and the
// minimum width is reached. Hex(0x2B, 4) stores B, 2, 0, 0 and so yields "002B"; a wider value is
// not cut.
Writer& Writer::Hex(uint64_t value, int digits) {
  char text[17];
  int n = 0;
  do {
    text[16 - n] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
    ++n;
  } while ((value || n < digits) && n < 17);
  return Text(text + 17 - n, size_t(n));
}

// The largest 64-bit value has 20 digits, so it fits, and the do loop makes zero print as "0".
Writer& Writer::Dec(uint64_t value) {
  char text[21];
  int n = 0;
  do {
    text[20 - n] = char('0' + value % 10);
    value /= 10;
    ++n;
  } while (value);
  return Text(text + 21 - n, size_t(n));
}

Writer& Writer::Format(const char* fmt, ...) {
  char piece[1024];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(piece, sizeof piece, fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, so it is capped at what piece
  // really holds. A negative result, an error, adds nothing.
  if (n > 0) Text(piece, std::min(size_t(n), sizeof piece - 1));
  return *this;
}

void Writer::Flush() {
  if (m_length == 0) return;
  auto writeAll = [this](int fd) {
    size_t done = 0;
    while (done < m_length) {
      ssize_t w = write(fd, m_buffer + done, m_length - done);
      // An interrupted write is retried and a short one continues from done. Any other failure
      // gives up on this target only, so a full disk does not silence standard error.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += size_t(w);
    }
  };
  if (m_fd >= 0) writeAll(m_fd);
  writeAll(STDERR_FILENO);
  // Emptied even after a failed write; otherwise Text would find the buffer full again and make no
  // progress.
  m_length = 0;
}

// ---- Memory and modules --------------------------------------------------------------

bool ReadMemory(uintptr_t address, void* out, size_t size) {
  if (size == 0) return true;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // The kernel does the copying, so a bad address gives an error or a short count instead of a
  // signal. A short count is also false, though out may then be partly filled.
  return syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) == long(size);
}

namespace {

// Carries the address into dl_iterate_phdr's callback and the result back out.
struct ModuleSearch {
  uintptr_t address;
  uintptr_t base = 0;
  const char* name = nullptr;
  bool found = false;
};

int FindModule(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // p_vaddr is relative to the module's load base, so dlpi_addr is added to get the address in
    // memory.
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address < start + ph.p_memsz) {
      search->base = info->dlpi_addr;
      search->name = info->dlpi_name;
      search->found = true;
      // A nonzero result stops dl_iterate_phdr at this module.
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool LogicalAddress(uintptr_t address, char* path, size_t pathSize, uint32_t* section, uint64_t* offset) {
  *section = 0;
  *offset = 0;
  if (pathSize) path[0] = 0;
  ModuleSearch search{address};
  dl_iterate_phdr(&FindModule, &search);
  if (!search.found) return false;
  // The loader reports the main program with an empty name, so its path is read from /proc
  // instead.
  if (search.name && search.name[0]) {
    std::snprintf(path, pathSize, "%s", search.name);
  } else {
    ssize_t n = readlink("/proc/self/exe", path, pathSize - 1);
    path[n > 0 ? n : 0] = 0;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // The path stays filled in here although the result is false; the vDSO, for one, has a name but
  // no file.
  if (fd < 0) return false;
  bool found = false;
  Elf64_Ehdr eh;
  if (pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr)) {
    // Section headers hold link-time addresses, so the load base is taken off first. With base
    // 0x555555554000, address 0x5555555551A0 gives 0x11A0; in a section at 0x1060 that is offset
    // 0x140.
    const uint64_t rva = address - search.base;
    // Headers are read in batches of 32 on the stack, which avoids the allocator: 70 headers take
    // reads of 32, 32 and 6.
    Elf64_Shdr headers[32];
    for (uint32_t first = 0; first < eh.e_shnum && !found; first += 32) {
      const uint32_t count = std::min<uint32_t>(32, eh.e_shnum - first);
      const ssize_t want = ssize_t(count * sizeof(Elf64_Shdr));
      if (pread(fd, headers, size_t(want), off_t(eh.e_shoff + first * sizeof(Elf64_Shdr))) != want) break;
      for (uint32_t i = 0; i < count; ++i) {
        const Elf64_Shdr& sh = headers[i];
        // Sections that are not loaded have no address to compare. Entry 0 of the table is the
        // reserved null section, so real indices start at 1 and 0 can mean not found.
        if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_addr == 0) continue;
        if (sh.sh_addr <= rva && rva < sh.sh_addr + sh.sh_size) {
          *section = first + i;
          *offset = rva - sh.sh_addr;
          found = true;
          break;
        }
      }
    }
  }
  close(fd);
  return found;
}

}  // namespace detail

}  // namespace crash
