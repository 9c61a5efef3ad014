#pragma once
// base::File: the engine's one file class. Plain reading, writing and appending,
// and zlib-compressed reading (inflated whole at open) and writing (deflated as
// written), each optionally inside a 5-byte container header
// {u32 version, u8 completion flag}. The flag is written as 0 when the file is
// created and set only by CloseComplete, and only when every byte reached the
// disk, so a file whose writer stopped or failed is refused by the next
// versioned open.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/string.h"

namespace base {

// Opens a file through the engine's path resolver (case-insensitive, accepts
// "\"), with a C stdio mode string. Every open of the foundation goes through it.
FILE* OpenStdioFile(const char* path, const char* mode);

class File {
 public:
  enum Mode : uint32_t {
    CLOSED = 0,
    READING = 1,
    WRITING = 2,
    APPENDING = 3,
    COMPRESSED_READING = 4,
    COMPRESSED_WRITING = 5,
  };
  static constexpr uint32_t NO_VERSION = 0xFFFFFFFFu;  // headerless, or "any" on open
  static constexpr int32_t HEADER_SIZE = 5;

  File();
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens without a container header; false on any failure (no trace).
  bool Open(const char* name, uint32_t mode);
  // Opens with the container header. Returns the container version (read for
  // modes 1, 3, 4; the requested one for 2, 5), 0 on failure.
  uint32_t OpenVersioned(const char* name, uint32_t mode, uint32_t version);

  // Closes without marking the container complete. For the writing modes the
  // result says whether every byte written so far reached the file.
  bool Close();
  // Finishes the stream, and only when nothing failed writes the completion
  // flag, then closes. True when the file is complete on disk.
  bool CloseComplete(uint8_t flag = 1);

  bool Read(void* dest, int32_t count);
  bool Write(const void* src, int32_t count);
  // READING only: the whole file as one string (false for an empty file).
  bool ReadAll(String& text);

  int32_t GetSize() const { return m_size; }
  int32_t Tell() const;
  void Seek(int32_t position);

  uint32_t GetMode() const { return m_mode; }
  uint32_t GetVersion() const { return m_version; }
  const std::string& GetName() const { return m_name; }
  bool IsOpen() const { return m_mode != CLOSED; }
  // True once any write, flush or deflate step of this open has failed.
  bool HasFailed() const { return m_failed; }
  // Bytes left to read in COMPRESSED_READING.
  int32_t GetBytesLeft() const { return m_left; }
  // Bytes a reader can still read: the rest of the file in READING, the rest of
  // the inflated data in COMPRESSED_READING, 0 otherwise.
  int64_t GetRemaining() const;
  // The unread bytes where the file is held in memory (COMPRESSED_READING, and
  // READING of a file of at most 64 KiB, which is read whole at open), so a reader
  // can parse them in place and Skip what it took; null otherwise.
  const uint8_t* View(int64_t& size) const;
  // Moves the read position of a file held in memory on by `count` unread bytes.
  bool Skip(int64_t count);

  // Test seam: from now on, writes of every File fail once `bytes` more bytes
  // have been written (the write that crosses the limit is cut short). A
  // negative value switches the injection off.
  static void InjectWriteFailureAfter(int64_t bytes);

 private:
  bool OpenStream(const char* name, uint32_t mode);
  // READING: from the block held whole or from the stream; the bytes read.
  size_t ReadStream(void* dest, size_t count);
  bool InflateAll();
  bool DeflateChunk(const void* src, uInt count, int flush);
  size_t RawWrite(const void* src, size_t count);
  bool FinishWriting();
  void Release();

  FILE* m_file = nullptr;
  uint32_t m_mode = CLOSED;
  std::string m_name;
  uint32_t m_version = NO_VERSION;
  int32_t m_size = 0;
  z_stream m_zs{};
  bool m_zsInit = false;
  // COMPRESSED_READING: the inflated data; READING: a small file held whole (malloc'd).
  uint8_t* m_mem = nullptr;
  bool m_whole = false;         // READING from m_mem
  int32_t m_wholeSize = 0;      // its length
  int64_t m_streamLength = -1;  // READING of a regular file: its length at open
  int64_t m_streamPos = 0;      // READING: the stream's position, kept without asking stdio
  int32_t m_readPos = 0;
  int32_t m_left = 0;
  bool m_failed = false;
};

}  // namespace base
