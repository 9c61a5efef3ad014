#include "foundation/file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "backend/sys/files.h"
#include "foundation/trace.h"

namespace base {

namespace {

constexpr size_t kBlock = 16384;
constexpr size_t kInflateInput = 1 << 20;
// READING reads a file up to this size whole at open: one system call, and a
// reader's many small reads are copies from memory.
constexpr uint64_t kWholeFile = 64 * 1024;
int64_t g_writeBudget = -1;  // injected failure: bytes still allowed, -1 = off

const char* ModeString(uint32_t mode) {
  switch (mode) {
    case File::READING:
    case File::COMPRESSED_READING:
      return "rb";
    case File::WRITING:
    case File::COMPRESSED_WRITING:
      return "wb";
    case File::APPENDING:
      return "a+";
    default:
      return nullptr;
  }
}

bool IsWriteMode(uint32_t mode) {
  return mode == File::WRITING || mode == File::APPENDING || mode == File::COMPRESSED_WRITING;
}

int64_t StreamLength(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long len = std::ftell(f);
  return len;
}

}  // namespace

FILE* OpenStdioFile(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return sys::OpenFile(path, mode);
}

void File::InjectWriteFailureAfter(int64_t bytes) { g_writeBudget = bytes < 0 ? -1 : bytes; }

File::File() = default;

File::~File() { Close(); }

size_t File::RawWrite(const void* src, size_t count) {
  if (count == 0) return 0;
  size_t allowed = count;
  if (g_writeBudget >= 0) {
    allowed = std::min<size_t>(count, static_cast<size_t>(g_writeBudget));
    g_writeBudget -= static_cast<int64_t>(allowed);
  }
  size_t written = allowed ? std::fwrite(src, 1, allowed, m_file) : 0;
  if (written != count || std::ferror(m_file)) m_failed = true;
  return written;
}

bool File::OpenStream(const char* name, uint32_t mode) {
  Close();
  m_name = name ? name : "";
  m_failed = false;
  m_size = 0;
  const char* cmode = ModeString(mode);
  if (!name || !cmode) return false;
  m_file = OpenStdioFile(name, cmode);
  if (!m_file) return false;
  m_streamLength = -1;
  m_streamPos = 0;
  if (mode == READING || mode == COMPRESSED_READING) {
    sys::FileInfo info;
    const bool known = sys::GetStreamInfo(m_file, info);
    if (known && info.is_folder) {  // a folder is no file to read
      std::fclose(m_file);
      m_file = nullptr;
      return false;
    }
    if (mode == READING && known && info.is_file) {
      m_streamLength = int64_t(info.size);
      if (info.size <= kWholeFile) {
        std::setvbuf(m_file, nullptr, _IONBF, 0);  // straight into our block
        m_mem = static_cast<uint8_t*>(std::malloc(size_t(info.size) + 1));
        const size_t got = m_mem && info.size ? std::fread(m_mem, 1, size_t(info.size), m_file) : 0;
        if (!m_mem || std::ferror(m_file)) {
          Release();
          return false;
        }
        m_whole = true;
        m_wholeSize = int32_t(got);
        m_streamLength = int64_t(got);
        m_readPos = 0;
      }
    }
  }
  return true;
}

size_t File::ReadStream(void* dest, size_t count) {
  if (m_whole) {
    const size_t n = std::min(count, size_t(m_wholeSize - std::min(m_readPos, m_wholeSize)));
    if (n) std::memcpy(dest, m_mem + m_readPos, n);
    m_readPos += int32_t(n);
    return n;
  }
  const size_t got = std::fread(dest, 1, count, m_file);
  m_streamPos += int64_t(got);
  return got;
}

bool File::Open(const char* name, uint32_t mode) {
  m_version = NO_VERSION;
  if (!OpenStream(name, mode)) return false;
  m_mode = mode;
  switch (mode) {
    case READING:
      if (m_streamLength >= 0) {  // a fresh stream of a regular file: at 0, length known
        if (m_streamLength > std::numeric_limits<int32_t>::max()) {
          Release();
          return false;
        }
        m_size = static_cast<int32_t>(m_streamLength);
        return true;
      }
      [[fallthrough]];
    case APPENDING: {
      int64_t len = StreamLength(m_file);
      std::fseek(m_file, 0, SEEK_SET);
      if (len < 0 || len > std::numeric_limits<int32_t>::max()) {
        Release();
        return false;
      }
      m_size = static_cast<int32_t>(len);
      return true;
    }
    case WRITING:
      return true;
    case COMPRESSED_READING:
      if (inflateInit(&m_zs) != Z_OK) return false;
      m_zsInit = true;
      return InflateAll();
    case COMPRESSED_WRITING:
      if (deflateInit(&m_zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
      m_zsInit = true;
      return true;
  }
  return false;
}

uint32_t File::OpenVersioned(const char* name, uint32_t mode, uint32_t version) {
  if (!OpenStream(name, mode)) return 0;
  m_version = version;
  m_mode = mode;
  const char* shown = m_name.c_str();

  if (mode == READING || mode == APPENDING || mode == COMPRESSED_READING) {
    // A fresh stream of a regular file is at 0 with its length known: no seeks.
    const bool known = mode == READING && m_streamLength >= 0;
    if (!known) std::fseek(m_file, 0, SEEK_SET);
    uint8_t head[HEADER_SIZE];
    if (ReadStream(head, HEADER_SIZE) != static_cast<size_t>(HEADER_SIZE)) {
      Trace("Can't open %s - File is incomplete", shown);
      Release();
      return 0;
    }
    uint32_t stored =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if (version != NO_VERSION && stored != version) {
      Trace("Can't open %s - wrong Version", shown);
      Release();
      return 0;
    }
    if (head[4] == 0) {
      Trace("Can't open %s - File is incomplete", shown);
      Release();
      return 0;
    }
    m_version = stored;
    if (mode == COMPRESSED_READING) {
      m_size = 0;
      if (inflateInit(&m_zs) != Z_OK) {
        Trace("Can't open %s - inflateInit failed", shown);
        return 0;
      }
      m_zsInit = true;
      if (!InflateAll()) {
        Trace("Can't open %s - Decompress failed", shown);
        return 0;
      }
      return m_version;
    }
    int64_t len = known ? m_streamLength : StreamLength(m_file);
    if (len < HEADER_SIZE || len - HEADER_SIZE > std::numeric_limits<int32_t>::max()) {
      Release();
      return 0;
    }
    m_size = static_cast<int32_t>(len - HEADER_SIZE);
    if (!known) std::fseek(m_file, HEADER_SIZE, SEEK_SET);
    m_streamPos = HEADER_SIZE;
    if (m_whole) m_readPos = HEADER_SIZE;
    return m_version;
  }

  // WRITING, COMPRESSED_WRITING: the header goes out flagged incomplete.
  uint8_t head[HEADER_SIZE] = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16),
                               uint8_t(version >> 24), 0};
  RawWrite(head, HEADER_SIZE);
  m_size = 0;
  if (mode == COMPRESSED_WRITING) {
    if (deflateInit(&m_zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
      Trace("Can't open %s - deflateInit failed", shown);
      m_failed = true;
      return 0;
    }
    m_zsInit = true;
  }
  if (m_failed) {
    Release();
    return 0;
  }
  return m_version;
}

bool File::InflateAll() {
  // Inflated straight into one growing buffer, sized from the stored length, so
  // the data is copied only when the guess was too small.
  long here = std::ftell(m_file);
  int64_t stored = StreamLength(m_file);
  std::fseek(m_file, here, SEEK_SET);
  const size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  size_t capacity = kBlock;
  if (stored > here) capacity = std::min<size_t>(std::max<size_t>(size_t(stored - here) * 4, kBlock), limit);
  std::free(m_mem);
  m_mem = static_cast<uint8_t*>(std::malloc(capacity));
  size_t total = 0;
  // Large input reads: every return from inflate refreshes its 32 KiB window,
  // so few large calls cost far less than many small ones.
  const size_t inSize = stored > here ? std::min<size_t>(size_t(stored - here), kInflateInput) : kBlock;
  std::unique_ptr<uint8_t[]> inBuf(new (std::nothrow) uint8_t[inSize]);
  uint8_t* in = inBuf.get();
  int ret = Z_OK;
  bool ok = m_mem != nullptr && in != nullptr;
  while (ok && ret != Z_STREAM_END) {
    size_t got = std::fread(in, 1, inSize, m_file);
    if (std::ferror(m_file)) {
      ok = false;
      break;
    }
    if (got == 0) break;  // the file ended before the stream did
    m_zs.next_in = in;
    m_zs.avail_in = static_cast<uInt>(got);
    while (m_zs.avail_in > 0 && ret != Z_STREAM_END) {
      if (total == capacity) {
        if (capacity == limit) {
          ok = false;  // the read counters are 32-bit
          break;
        }
        size_t grown = std::min(capacity * 2, limit);
        uint8_t* bigger = static_cast<uint8_t*>(std::realloc(m_mem, grown));
        if (!bigger) {
          ok = false;
          break;
        }
        m_mem = bigger;
        capacity = grown;
      }
      m_zs.next_out = m_mem + total;
      m_zs.avail_out = static_cast<uInt>(std::min(capacity - total, size_t(UINT32_MAX)));
      uInt before = m_zs.avail_out;
      ret = inflate(&m_zs, Z_NO_FLUSH);
      total += before - m_zs.avail_out;
      if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      if (ret == Z_BUF_ERROR && m_zs.avail_out != 0) break;  // needs more input
    }
    // Bytes after the end of the stream are ignored.
  }
  m_readPos = 0;
  m_left = static_cast<int32_t>(total);
  return ok && ret == Z_STREAM_END;
}

bool File::DeflateChunk(const void* src, uInt count, int flush) {
  uint8_t out[kBlock];
  m_zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  m_zs.avail_in = count;
  for (;;) {
    m_zs.next_out = out;
    m_zs.avail_out = kBlock;
    int ret = deflate(&m_zs, flush);
    if (ret == Z_STREAM_ERROR) {
      m_failed = true;
      return false;
    }
    size_t produced = kBlock - m_zs.avail_out;
    if (produced && RawWrite(out, produced) != produced) return false;
    if (m_failed) return false;
    if (flush == Z_FINISH) {
      if (ret == Z_STREAM_END) return true;
      continue;
    }
    if (m_zs.avail_out != 0) return true;
  }
}

bool File::Read(void* dest, int32_t count) {
  if (count < 0) return false;
  if (m_mode == READING) {
    if (count == 0) return true;
    return ReadStream(dest, static_cast<size_t>(count)) == static_cast<size_t>(count);
  }
  if (m_mode == COMPRESSED_READING) {
    if (count > m_left) {
      Trace("File COMPRESSED_READING DataStorage to small");
      return false;
    }
    if (count) std::memcpy(dest, m_mem + m_readPos, static_cast<size_t>(count));
    m_readPos += count;
    m_left -= count;
    return true;
  }
  return false;
}

bool File::Write(const void* src, int32_t count) {
  if (count < 0) {
    if (IsWriteMode(m_mode)) m_failed = true;
    return false;
  }
  if (m_mode == WRITING || m_mode == APPENDING) {
    if (m_failed) return false;
    size_t written = RawWrite(src, static_cast<size_t>(count));
    m_size += static_cast<int32_t>(written);
    return written == static_cast<size_t>(count) && !m_failed;
  }
  if (m_mode == COMPRESSED_WRITING) {
    if (m_failed || !m_zsInit) return false;
    if (count == 0) return true;
    return DeflateChunk(src, static_cast<uInt>(count), Z_NO_FLUSH);
  }
  return false;
}

bool File::ReadAll(String& text) {
  if (m_mode != READING || m_size < 1) return false;
  text.SetLength(m_size);
  if (!text.Buffer()) return false;
  size_t got = ReadStream(text.Buffer(), static_cast<size_t>(m_size));
  if (got != static_cast<size_t>(m_size)) {
    text.SetLength(static_cast<int32_t>(got));
    return false;
  }
  return true;
}

int32_t File::Tell() const {
  if (!m_file) return 0;
  long pos = m_mode != READING ? std::ftell(m_file) : m_whole ? long(m_readPos) : long(m_streamPos);
  if (m_version != NO_VERSION) pos -= HEADER_SIZE;
  return static_cast<int32_t>(pos);
}

int64_t File::GetRemaining() const {
  if (m_mode == COMPRESSED_READING) return m_left;
  if (m_mode == READING) {
    int64_t left = int64_t(m_size) - Tell();
    return left > 0 ? left : 0;
  }
  return 0;
}

const uint8_t* File::View(int64_t& size) const {
  size = 0;
  if (m_mode == COMPRESSED_READING && m_mem) {
    size = m_left;
    return m_mem + m_readPos;
  }
  if (m_mode == READING && m_whole) {
    size = m_readPos < m_wholeSize ? m_wholeSize - m_readPos : 0;
    return m_mem + std::min(m_readPos, m_wholeSize);
  }
  return nullptr;
}

bool File::Skip(int64_t count) {
  int64_t size = 0;
  if (count < 0 || !View(size) || count > size) return false;
  m_readPos += int32_t(count);
  if (m_mode == COMPRESSED_READING) m_left -= int32_t(count);
  return true;
}

void File::Seek(int32_t position) {
  if (!m_file) return;
  long pos = position;
  if (m_version != NO_VERSION) pos += HEADER_SIZE;
  if (m_whole) {
    // As a stream: any position at or after the start, reads past the end get nothing.
    if (pos >= 0) m_readPos = int32_t(std::min<long>(pos, std::numeric_limits<int32_t>::max()));
    return;
  }
  if (std::fseek(m_file, pos, SEEK_SET) == 0 || m_mode != READING) {
    m_streamPos = pos;
    return;
  }
  m_streamPos = std::ftell(m_file);
}

bool File::FinishWriting() {
  if (m_mode == COMPRESSED_WRITING && m_zsInit && !m_failed) DeflateChunk(nullptr, 0, Z_FINISH);
  if (IsWriteMode(m_mode) && std::fflush(m_file) != 0) m_failed = true;
  return !m_failed;
}

void File::Release() {
  if (m_zsInit) {
    if (m_mode == COMPRESSED_READING)
      inflateEnd(&m_zs);
    else
      deflateEnd(&m_zs);
    m_zsInit = false;
  }
  m_zs = z_stream{};
  std::free(m_mem);
  m_mem = nullptr;
  m_whole = false;
  m_wholeSize = 0;
  m_readPos = 0;
  m_left = 0;
  if (m_file) {
    if (std::fclose(m_file) != 0 && IsWriteMode(m_mode)) m_failed = true;
  }
  m_file = nullptr;
  m_streamLength = -1;
  m_streamPos = 0;
  m_mode = CLOSED;
}

bool File::Close() {
  if (m_mode == CLOSED && !m_file) return true;
  bool writing = IsWriteMode(m_mode);
  FinishWriting();
  Release();
  if (writing && m_failed) Trace("Can't write %s", m_name.c_str());
  return !writing || !m_failed;
}

bool File::CloseComplete(uint8_t flag) {
  if (!m_file) return false;
  bool marks = m_version != NO_VERSION && (m_mode == WRITING || m_mode == COMPRESSED_WRITING);
  // The flag goes out last: after the deflate stream is finished and every
  // byte before it is flushed, so a complete flag always means a whole file.
  bool ok = FinishWriting();
  if (ok && marks) {
    long pos = std::ftell(m_file);
    if (pos < 0 || std::fseek(m_file, 4, SEEK_SET) != 0) {
      m_failed = true;
    } else {
      RawWrite(&flag, 1);
      std::fseek(m_file, pos, SEEK_SET);
      if (std::fflush(m_file) != 0) m_failed = true;
    }
  }
  Release();
  if (m_failed) Trace("Can't write %s - File is incomplete", m_name.c_str());
  return !m_failed;
}

}  // namespace base
