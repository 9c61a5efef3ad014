// "callstack.dmp": an ELF core file of the faulting process, small enough to keep and
// complete enough for a debugger opened with the program to show the faulting
// thread's call stack. It holds the thread's registers and stack, the modules'
// writable segments (which hold the loader's list of modules), the loader's module
// records, the auxiliary vector and the file-mapping note. Everything is written
// from static buffers, without the allocator.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "backend/crash_internal.h"

namespace crash::detail {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr size_t kMaxRegions = 1024;

struct Region {
  uintptr_t start, end;
};

// Static: the alternate stack stays small and nothing is allocated.
Region g_regions[kMaxRegions];
size_t g_regionCount = 0;
char g_maps[1 << 20];
size_t g_mapsLength = 0;
unsigned char g_fileNote[1 << 19];
size_t g_fileNoteLength = 0;
unsigned char g_auxv[8192];
size_t g_auxvLength = 0;

uintptr_t PageDown(uintptr_t a) { return a & ~(kPage - 1); }
uintptr_t PageUp(uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }

void AddRegion(uintptr_t start, uintptr_t end) {
  start = PageDown(start);
  end = PageUp(end);
  if (end <= start || g_regionCount == kMaxRegions) return;
  g_regions[g_regionCount++] = {start, end};
}

size_t ReadWholeFile(const char* path, void* out, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, static_cast<char*>(out) + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return done;
}

uint64_t ParseHex(const char*& p, const char* end) {
  uint64_t v = 0;
  for (; p < end; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + uint64_t(d);
  }
  return v;
}

struct MapLine {
  uint64_t start, end, offset;
  bool readable;
  const char* path;  // not terminated: pathLength bytes
  size_t pathLength;
};

// Walks the lines of /proc/self/maps; false at the end.
bool NextMapLine(size_t& pos, MapLine& line) {
  const char* end = g_maps + g_mapsLength;
  const char* p = g_maps + pos;
  if (p >= end) return false;
  const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  if (!eol) eol = end;
  pos = size_t(eol - g_maps) + 1;
  line.start = ParseHex(p, eol);
  if (p < eol) ++p;  // '-'
  line.end = ParseHex(p, eol);
  if (p < eol) ++p;
  line.readable = p < eol && *p == 'r';
  while (p < eol && *p != ' ') ++p;
  while (p < eol && *p == ' ') ++p;
  line.offset = ParseHex(p, eol);
  // device and inode, then the path
  for (int field = 0; field < 2; ++field) {
    while (p < eol && *p == ' ') ++p;
    while (p < eol && *p != ' ') ++p;
  }
  while (p < eol && *p == ' ') ++p;
  line.path = p;
  line.pathLength = size_t(eol - p);
  return true;
}

int AddWritableSegments(dl_phdr_info* info, size_t, void*) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W))
      AddRegion(info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  return 0;
}

void AddStack(uintptr_t sp) {
  size_t pos = 0;
  MapLine line;
  while (NextMapLine(pos, line)) {
    if (sp >= line.start && sp < line.end) {
      AddRegion(std::max<uintptr_t>(line.start, sp > 128 ? sp - 128 : 0), line.end);
      return;
    }
  }
  AddRegion(sp > 128 ? sp - 128 : 0, sp + 65536);
}

// The loader's module records: a debugger walks them to find the libraries, and
// they may live outside every module's segments.
void AddLoaderRecords() {
  int count = 0;
  for (link_map* m = _r_debug.r_map; m && count < 512; m = m->l_next, ++count) {
    AddRegion(uintptr_t(m), uintptr_t(m) + sizeof(link_map));
    if (m->l_name) AddRegion(uintptr_t(m->l_name), uintptr_t(m->l_name) + std::strlen(m->l_name) + 1);
  }
}

void SortAndMerge() {
  std::sort(g_regions, g_regions + g_regionCount,
            [](const Region& a, const Region& b) { return a.start < b.start; });
  size_t out = 0;
  for (size_t i = 0; i < g_regionCount; ++i) {
    if (out > 0 && g_regions[i].start <= g_regions[out - 1].end)
      g_regions[out - 1].end = std::max(g_regions[out - 1].end, g_regions[i].end);
    else
      g_regions[out++] = g_regions[i];
  }
  g_regionCount = out;
}

void BuildFileNote() {
  uint64_t count = 0;
  size_t pos = 0;
  MapLine line;
  while (NextMapLine(pos, line))
    if (line.pathLength && line.path[0] == '/') ++count;
  // count, page size, then (start, end, offset in pages) per mapping, then the names
  size_t names = 16 + count * 24;
  if (names > sizeof g_fileNote) {
    g_fileNoteLength = 0;
    return;
  }
  uint64_t head[2] = {count, kPage};
  std::memcpy(g_fileNote, head, 16);
  size_t entry = 16;
  pos = 0;
  uint64_t written = 0;
  while (NextMapLine(pos, line) && written < count) {
    if (!line.pathLength || line.path[0] != '/') continue;
    if (names + line.pathLength + 1 > sizeof g_fileNote) break;
    uint64_t triple[3] = {line.start, line.end, line.offset / kPage};
    std::memcpy(g_fileNote + entry, triple, 24);
    entry += 24;
    std::memcpy(g_fileNote + names, line.path, line.pathLength);
    names += line.pathLength;
    g_fileNote[names++] = 0;
    ++written;
  }
  if (written != count) {  // ran out of room: keep the entries that have names
    std::memmove(g_fileNote + 16 + written * 24, g_fileNote + 16 + count * 24, names - (16 + count * 24));
    names -= (count - written) * 24;
    head[0] = written;
    std::memcpy(g_fileNote, head, 8);
  }
  g_fileNoteLength = names;
}

size_t NoteSize(size_t desc) { return sizeof(Elf64_Nhdr) + 8 + ((desc + 3) & ~size_t(3)); }

bool WriteAt(int fd, const void* data, size_t size, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, offset);
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

off_t WriteNote(int fd, off_t offset, uint32_t type, const void* desc, size_t size) {
  Elf64_Nhdr nh{5, uint32_t(size), type};
  char name[8] = "CORE";
  WriteAt(fd, &nh, sizeof nh, offset);
  WriteAt(fd, name, 8, offset + off_t(sizeof nh));
  WriteAt(fd, desc, size, offset + off_t(sizeof nh + 8));
  return offset + off_t(NoteSize(size));
}

void FillRegisters(const ucontext_t& uc, elf_gregset_t& regs) {
  const greg_t* g = uc.uc_mcontext.gregs;
  // The order of the kernel's register record for a core file.
  const uint64_t segs = uint64_t(g[REG_CSGSFS]);
  const uint64_t values[] = {uint64_t(g[REG_R15]),
                             uint64_t(g[REG_R14]),
                             uint64_t(g[REG_R13]),
                             uint64_t(g[REG_R12]),
                             uint64_t(g[REG_RBP]),
                             uint64_t(g[REG_RBX]),
                             uint64_t(g[REG_R11]),
                             uint64_t(g[REG_R10]),
                             uint64_t(g[REG_R9]),
                             uint64_t(g[REG_R8]),
                             uint64_t(g[REG_RAX]),
                             uint64_t(g[REG_RCX]),
                             uint64_t(g[REG_RDX]),
                             uint64_t(g[REG_RSI]),
                             uint64_t(g[REG_RDI]),
                             ~uint64_t(0),  // orig_rax
                             uint64_t(g[REG_RIP]),
                             segs & 0xFFFF,
                             uint64_t(g[REG_EFL]),
                             uint64_t(g[REG_RSP]),
                             (segs >> 48) & 0xFFFF,  // ss
                             0,
                             0,  // fs_base, gs_base
                             0,
                             0,  // ds, es
                             (segs >> 32) & 0xFFFF,
                             (segs >> 16) & 0xFFFF};
  static_assert(sizeof values / sizeof values[0] == ELF_NGREG);
  for (size_t i = 0; i < ELF_NGREG; ++i) regs[i] = values[i];
}

}  // namespace

bool WriteCoreFile(const char* path, const Fault& fault) {
  const uintptr_t sp = uintptr_t(fault.context.uc_mcontext.gregs[REG_RSP]);
  g_mapsLength = ReadWholeFile("/proc/self/maps", g_maps, sizeof g_maps);
  g_auxvLength = ReadWholeFile("/proc/self/auxv", g_auxv, sizeof g_auxv);
  g_regionCount = 0;
  AddStack(sp);
  dl_iterate_phdr(&AddWritableSegments, nullptr);
  AddLoaderRecords();
  SortAndMerge();
  BuildFileNote();

  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;

  elf_prstatus status{};
  status.pr_info.si_signo = fault.signo;
  status.pr_info.si_code = fault.info.si_code;
  status.pr_cursig = short(fault.signo);
  status.pr_pid = fault.tid;
  status.pr_ppid = getppid();
  status.pr_pgrp = getpgrp();
  status.pr_sid = getsid(0);
  FillRegisters(fault.context, status.pr_reg);

  elf_prpsinfo info{};
  info.pr_sname = 'R';
  info.pr_pid = getpid();
  info.pr_ppid = getppid();
  info.pr_uid = getuid();
  info.pr_gid = getgid();
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  const char* base = std::strrchr(exe, '/');
  base = base ? base + 1 : exe;
  std::memcpy(info.pr_fname, base, std::min(std::strlen(base), sizeof info.pr_fname - 1));
  std::memcpy(info.pr_psargs, exe, std::min(std::strlen(exe), sizeof info.pr_psargs - 1));

  const size_t phnum = 1 + g_regionCount;
  size_t notesSize = NoteSize(sizeof status) + NoteSize(sizeof info);
  if (g_auxvLength) notesSize += NoteSize(g_auxvLength);
  if (g_fileNoteLength) notesSize += NoteSize(g_fileNoteLength);
  const off_t notesOffset = off_t(sizeof(Elf64_Ehdr) + phnum * sizeof(Elf64_Phdr));
  off_t dataOffset = off_t(PageUp(uintptr_t(notesOffset) + notesSize));

  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_ident[EI_OSABI] = ELFOSABI_NONE;
  eh.e_type = ET_CORE;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_phoff = sizeof(Elf64_Ehdr);
  eh.e_ehsize = sizeof(Elf64_Ehdr);
  eh.e_phentsize = sizeof(Elf64_Phdr);
  eh.e_phnum = uint16_t(phnum);
  bool ok = WriteAt(fd, &eh, sizeof eh, 0);

  Elf64_Phdr note{};
  note.p_type = PT_NOTE;
  note.p_offset = uint64_t(notesOffset);
  note.p_filesz = notesSize;
  note.p_align = 4;
  ok = ok && WriteAt(fd, &note, sizeof note, off_t(sizeof eh));
  off_t offset = dataOffset;
  for (size_t i = 0; i < g_regionCount; ++i) {
    Elf64_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_flags = PF_R | PF_W;
    ph.p_offset = uint64_t(offset);
    ph.p_vaddr = g_regions[i].start;
    ph.p_filesz = ph.p_memsz = g_regions[i].end - g_regions[i].start;
    ph.p_align = kPage;
    ok = ok && WriteAt(fd, &ph, sizeof ph, off_t(sizeof eh + (1 + i) * sizeof ph));
    offset += off_t(ph.p_filesz);
  }

  off_t at = notesOffset;
  at = WriteNote(fd, at, NT_PRSTATUS, &status, sizeof status);
  at = WriteNote(fd, at, NT_PRPSINFO, &info, sizeof info);
  if (g_auxvLength) at = WriteNote(fd, at, NT_AUXV, g_auxv, g_auxvLength);
  if (g_fileNoteLength) at = WriteNote(fd, at, NT_FILE, g_fileNote, g_fileNoteLength);

  // Memory page by page: a page that cannot be read stays a hole of zeros.
  offset = dataOffset;
  for (size_t i = 0; i < g_regionCount; ++i) {
    for (uintptr_t a = g_regions[i].start; a < g_regions[i].end; a += kPage, offset += off_t(kPage))
      // The raw call: the process's memory is copied as it is, unchecked by any
      // instrumentation of the library call.
      syscall(SYS_pwrite64, fd, reinterpret_cast<const void*>(a), kPage, offset);
  }
  ok = ftruncate(fd, offset) == 0 && ok;
  close(fd);
  return ok;
}

}  // namespace crash::detail
