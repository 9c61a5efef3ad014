// Fuzzes a savegame's ".info" as the savegame browser reads it: the bytes are one
// file of the listing, sorted among two fixed savegames, and its date formatted as the
// preview shows it. The order must stay strict and the texts short, whatever the file says.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/sys/date_text.h"
#include "foundation/trace.h"
#include "game_api/save_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  SavegameList list;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  GuiSaveLoad::AddInfoFile(list, "Savegames/0000sav.info", bytes, size % 2 == 0);
  GuiSaveLoad::AddInfoFile(list, "Savegames/quicksave.info",
                           "<savegame version=\"20111202\" year=\"2011\" month=\"12\" day=\"24\" hour=\"14\" "
                           "minute=\"5\" second=\"9\"/>",
                           true);
  GuiSaveLoad::AddInfoFile(list, "Savegames/auto.info", "<savegame/>", false);
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return IsListedBefore(*a, *b); });
  for (size_t i = 0; i < list.size(); ++i) {
    const SavegameEntry& e = *list[i];
    if (IsListedBefore(e, e)) std::abort();
    if (i + 1 < list.size() && IsListedBefore(*list[i + 1], e)) std::abort();
    if (e.flags & ~uint32_t(7)) std::abort();
    std::string date, time;
    sys::FormatDateTime({e.year, e.month, e.day, e.hour, e.minute, e.second}, date, time, "C");
    if (date.size() > sys::kMaxDateText || time.size() > sys::kMaxDateText) std::abort();
  }
  return 0;
}
