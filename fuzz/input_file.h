// For fuzz targets whose reader opens a file: the input is written to a file of this
// process's own, with the trace silenced so the fuzzer's output stays readable.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/trace.h"

inline std::string FuzzInputPath(const char* stem, const char* extension) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  return std::string("/tmp/quarvel_fuzz_") + stem + "_" + std::to_string(getpid()) + extension;
}

// False when the file cannot be written, which the target treats as nothing to test.
inline bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return true;
}

// The file's bytes; none when it cannot be read.
inline std::vector<uint8_t> ReadFuzzFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// Hands the opened file to `use` (a record's reader or writer); false when the file does
// not open, `use` fails, or a written file does not close cleanly.
template <class Use>
bool WithFuzzFile(const std::string& path, bool writing, Use use) {
  base::File f;
  if (!f.Open(path.c_str(), writing ? base::File::WRITING : base::File::READING)) return false;
  const bool ok = use(f);
  return f.Close() && ok;
}
