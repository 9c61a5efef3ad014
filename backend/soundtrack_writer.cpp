#include "backend/soundtrack_writer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/snd.h"
#include "foundation/trace.h"

namespace music {

namespace {

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    base::Trace("cannot write \"%s\"", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool WriteToneSoundtrack(const std::string& folder, const std::string& fileName, int32_t rate,
                         int32_t channels, const std::vector<ToneTheme>& themes, float amplitude) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ostringstream xml;
  xml << "<Soundtrack rate=\"" << rate << "\" channels=\"" << channels << "\">\n";
  for (const ToneTheme& theme : themes) {
    xml << "  <Theme id=\"" << theme.id << "\" name=\"" << theme.name << "\" type=\""
        << (theme.base ? "base" : "event") << "\">\n";
    for (const ToneSegment& s : theme.segments) {
      const snd::Pcm pcm =
          snd::Tone(s.rate ? s.rate : rate, channels, s.frequency, s.seconds, amplitude, /*hard=*/true);
      const std::vector<uint8_t> wav = snd::EncodeWav(pcm);
      if (!WriteFile(std::filesystem::path(folder) / s.file, wav.data(), wav.size())) return false;
      xml << "    <Segment file=\"" << s.file << "\" intensity=\"" << s.intensity << "\"";
      if (s.role) xml << " role=\"" << s.role << "\"";
      xml << "/>\n";
    }
    xml << "  </Theme>\n";
  }
  xml << "</Soundtrack>\n";
  const std::string text = xml.str();
  return WriteFile(std::filesystem::path(folder) / fileName, text.data(), text.size());
}

}  // namespace music
