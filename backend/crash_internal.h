// Links between the crash reporter's sources; nothing outside backend/crash*.cpp
// includes this.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

#include "backend/crash.h"

namespace crash::detail {

// Every piece of the report goes to the report file (when there is one) and to
// standard error. Pieces are gathered in a fixed buffer and written with plain
// write(), so the first part of the report takes nothing from the allocator.
class Writer {
 public:
  explicit Writer(int fd) : m_fd(fd) {}
  ~Writer() { Flush(); }
  Writer& Text(const char* s);
  Writer& Text(const char* s, size_t n);
  Writer& Hex(uint64_t value, int digits);  // upper case, zero-padded to `digits`
  Writer& Dec(uint64_t value);
  // printf-style pieces of at most 1023 characters; for the part after the symbols
  // are loaded, which uses the allocator anyway.
  Writer& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void Flush();

 private:
  int m_fd;
  char m_buffer[1024];
  size_t m_length = 0;
};

// What the handler knows of the fault; a copy, so the later steps can run on it.
struct Fault {
  int signo = 0;
  siginfo_t info{};
  ucontext_t context{};
  FaultCode code{};
  pid_t tid = 0;
};

// The module holding an address: its path, the 1-based index of the ELF section
// holding it and the offset in that section. The path is empty and section and
// offset 0 where they cannot be found; false then.
bool LogicalAddress(uintptr_t address, char* path, size_t pathSize, uint32_t* section, uint64_t* offset);

// Reads memory of this process without faulting; false where it is not readable.
bool ReadMemory(uintptr_t address, void* out, size_t size);

// The core file: the faulting thread's registers and stack, the modules' writable
// segments and the file-mapping note. Written without the allocator.
bool WriteCoreFile(const char* path, const Fault& fault);

// The call stack twice (plain, then with each frame's variables) and the globals,
// looked up with libdw. False when the symbols cannot be loaded.
bool WriteSymbolicReport(Writer& out, const Fault& fault, bool globals);

}  // namespace crash::detail
