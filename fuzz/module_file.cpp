// Fuzzes the compiled-module reader: whatever it accepts must write itself out again
// and read back once more.
#include <cstdint>
#include <string>

#include "foundation/trace.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (base::SetTraceOutput([](const char*) {}), CSS::Context::RegisterTypes(), true);
  (void)ready;
  std::string error;
  ahead::tRefPtr<CSS::BinCode> module = CSS::ReadModule(data, size, &error);
  if (!module) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  CSS::MemoryIO out;
  out.OpenWrite(nullptr);
  out.WriteObject(module.Get());
  const std::vector<uint8_t>& bytes = out.Bytes();
  if (!CSS::ReadModule(bytes.data(), bytes.size(), &error)) __builtin_trap();
  return 0;
}
