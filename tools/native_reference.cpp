// Rewrites the reference of the natives bound at start-up (docs/natives.md) from the
// running binding table, keeping the descriptions already written.
//   native_reference docs/natives.md
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/native_reference.h"

// Loads the page named by the argument, has it rendered anew with the old text passed in, and
// writes only when the two differ. Exits with 2 on wrong usage, 1 when no natives are bound or the
// write fails, and 0 even if entries still lack a description.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: native_reference <natives.md>\n");
    return 2;
  }
  std::string current;
  {
    // A page that can't be opened reads as empty text. The inner block closes this stream before
    // the same path is opened for writing.
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    current = text.str();
  }
  const std::vector<app::NativeEntry> natives = app::NativesBoundAtStartup();
  if (natives.empty()) {
    std::fprintf(stderr, "native_reference: start-up bound no natives; %s left as it is\n", argv[1]);
    return 1;
  }
  const std::string page = app::RenderNativeReference(natives, current);
  int undescribed = 0;
  // Stepping one past each match keeps find from returning the same one again.
  for (size_t at = 0; (at = page.find(app::kUndescribed, at)) != std::string::npos; at += 1) ++undescribed;
  if (page != current) {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << page;
    // Flushing brings out errors still hidden in the buffer; a failed open is caught here too.
    if (!out.flush()) {
      std::fprintf(stderr, "native_reference: cannot write %s\n", argv[1]);
      return 1;
    }
  }
  std::printf("%s: %zu natives%s, %d to describe\n", argv[1], natives.size(),
              page != current ? " (rewritten)" : "", undescribed);
  return 0;
}
