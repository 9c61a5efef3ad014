// Fuzzes the movie layer: the input is a movie file in memory, opened by its content,
// and its first frames are decoded into frame buffers with the sound read alongside.
#include <cstdint>
#include <vector>

#include "backend/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  movie::Movie* m = movie::OpenMemory(data, size, movie::kOpenOwnFrameBuffersWithAlpha);
  if (!m) return 0;
  movie::FrameBuffers fb;
  movie::GetFrameBuffersInfo(m, &fb);
  // The layer bounds the sides; the planes are the caller's memory.
  if (fb.yWidth > movie::kMaxSide || fb.yHeight > movie::kMaxSide) __builtin_trap();
  std::vector<uint8_t> luma(size_t(fb.yWidth) * fb.yHeight), alpha(luma.size());
  std::vector<uint8_t> cr(size_t(fb.cWidth) * fb.cHeight), cb(cr.size());
  for (movie::PlaneSet& set : fb.frames) {
    set.y = {true, luma.data(), fb.yWidth};
    set.cr = {true, cr.data(), fb.cWidth};
    set.cb = {true, cb.data(), fb.cWidth};
    set.a = {set.a.allocate, alpha.data(), fb.yWidth};
  }
  movie::RegisterFrameBuffers(m, &fb);
  movie::Pause(m, false);
  int16_t pcm[1024];
  for (int i = 0; i < 6 && movie::DoFrame(m); ++i) {
    movie::GetRects(m, 0);
    movie::ReadAudio(m, pcm, 512);
    movie::NextFrame(m);
  }
  movie::Goto(m, 2, 0);
  movie::DoFrame(m);
  movie::Close(m);
  return 0;
}
