// A look at an Ogg Vorbis file's first pages before the decoder library sees it.
//
// The decoder leaks its codec set-up (about 6 KB) each time an Ogg Vorbis open fails
// inside the Vorbis headers: the file ends before all three, a header page is missing
// or damaged, or the identification header is invalid. We cannot free what it keeps,
// so such a file is refused here and never handed to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snd {

enum class OggHeaders {
  NotVorbis,  // not an Ogg Vorbis stream: the decoder judges it alone
  Complete,   // an identification header the decoder takes, then the other two whole
  Broken,     // damaged or invalid before the headers are complete
  Short,      // the bytes end before the three headers are complete
};

// Looks at `bytes`, the start of a file (ID3v2 tags before the first page are skipped
// as the decoder skips them; one that reaches past `bytes` makes them Short).
OggHeaders CheckOggVorbisHeaders(const uint8_t* bytes, size_t size);

// An Ogg page's checksum over its `size` bytes (the checksum field read as zero).
uint32_t OggPageCrc(const uint8_t* page, size_t size);

}  // namespace snd
