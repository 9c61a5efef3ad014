// For fuzz targets whose reader opens a file: the input is written to a file of this
// process's own, with the trace silenced so the fuzzer's output stays readable.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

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
