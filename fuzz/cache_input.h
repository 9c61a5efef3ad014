// For fuzz targets of the graphics caches: a record read from the input, then written
// again and read back, which must succeed and give the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"

template <class T>
void FuzzCacheRecord(const char* stem, const uint8_t* data, size_t size) {
  static const std::string in = FuzzInputPath(stem, ".bin");
  static const std::string out = FuzzInputPath(stem, ".out");
  static const std::string again = FuzzInputPath(stem, ".again");
  if (!WriteFuzzInput(in, data, size)) return;
  auto read = [](const std::string& path, T& record) {
    base::File f;
    if (!f.Open(path.c_str(), base::File::READING)) return false;
    const bool ok = Read(record, f);
    f.Close();
    return ok;
  };
  auto write = [](const std::string& path, T& record) {
    base::File f;
    if (!f.Open(path.c_str(), base::File::WRITING)) return false;
    const bool ok = Write(record, f);
    return f.Close() && ok;
  };
  auto bytes = [](const std::string& path) {
    std::vector<uint8_t> v;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      uint8_t b[4096];
      size_t n;
      while ((n = std::fread(b, 1, sizeof b, f)) > 0) v.insert(v.end(), b, b + n);
      std::fclose(f);
    }
    return v;
  };
  T first;
  if (!read(in, first) || !write(out, first)) return;
  T second;
  if (!read(out, second)) __builtin_trap();
  if (!write(again, second) || bytes(out) != bytes(again)) __builtin_trap();
}
