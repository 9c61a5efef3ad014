#pragma once
// Collects the trace's debugger output while it lives, so tests can check that a
// failure was reported.

#include <string>
#include <vector>

#include "foundation/trace.h"

namespace testutil {

class TraceCapture {
 public:
  TraceCapture() {
    Lines().clear();
    base::SetTraceOutput([](const char* text) { Lines().emplace_back(text); });
  }
  ~TraceCapture() { base::SetTraceOutput(nullptr); }

  // True when some line holds `fragment`.
  bool Contains(const std::string& fragment) const {
    for (const std::string& l : Lines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  size_t Count() const { return Lines().size(); }
  void Clear() { Lines().clear(); }
  std::string All() const {
    std::string s;
    for (const std::string& l : Lines()) s += l;
    return s;
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

}  // namespace testutil
