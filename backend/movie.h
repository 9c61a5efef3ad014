// Movies: opened by their content (any container and codec FFmpeg decodes, Bink 1
// included), decoded frame by frame into frame buffers the caller registers, as
// planes of luma, red chroma, blue chroma and alpha at 4:2:0, on a clock that
// decides which frame is due, with pause, loop, seek and the sound decoded to PCM.
//
// Frame numbers count from 1; 0 means no frame decoded yet. DoFrame decodes the
// frame that is next (the one after the current, or the one Goto or SetFrameNumber
// chose) into the frame buffers and makes it current; NextFrame moves on to the one
// after it. Wait tells whether the next frame is due; ShouldSkip whether the frame
// just decoded is already late, so that it need not be shown.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movie {

// Open flags: the caller supplies the frame buffers, alpha planes are decoded.
constexpr uint32_t kOpenOwnFrameBuffersWithAlpha = 0x100400;

// One plane of a frame buffer: whether the movie has it (the caller then provides the
// memory), its memory and the bytes from one row to the next.
struct Plane {
  bool allocate = false;
  void* buffer = nullptr;
  uint32_t pitch = 0;
};
struct PlaneSet {
  Plane y, cr, cb, a;
};
struct FrameBuffers {
  uint32_t count = 0;                // frame buffers the movie decodes into in turn
  uint32_t yWidth = 0, yHeight = 0;  // luma and alpha planes
  uint32_t cWidth = 0, cHeight = 0;  // the two chroma planes (half size, rounded up)
  uint32_t current = 0;              // the frame buffer holding the current frame
  PlaneSet frames[2];
};

struct ChangedRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

struct MovieState;

// An open movie. The fields are the movie's; callers read them.
struct Movie {
  uint32_t width = 0, height = 0;
  uint32_t frames = 0;                       // frame count
  uint32_t frameNum = 0;                     // the current frame, 0 before the first
  uint32_t frameRate = 0, frameRateDiv = 1;  // frames per second = rate / div
  uint32_t numRects = 0;                     // filled by GetRects
  ChangedRect rects[1];
  MovieState* state = nullptr;
};

// Null with GetError's text set when the file cannot be played. Sizes above
// kMaxSide a side are refused.
constexpr uint32_t kMaxSide = 8192;
Movie* Open(const char* path, uint32_t flags);
// The same from bytes in memory, which must stay valid while the movie is open.
Movie* OpenMemory(const void* data, size_t size, uint32_t flags);
// The text of the last failure.
const char* GetError();
void Close(Movie* movie);

void Pause(Movie* movie, bool pause);
bool IsPaused(const Movie* movie);
// True while the next frame is not due yet (always while paused or at an end that
// does not loop).
bool Wait(Movie* movie);
// Decodes the next frame into the registered frame buffers; false when there is no
// next frame (the end of a movie that does not loop) or it could not be decoded (the
// movie then ends at its last good frame).
bool DoFrame(Movie* movie);
void NextFrame(Movie* movie);
bool ShouldSkip(Movie* movie);
// The next DoFrame decodes exactly this frame (1..frames); it is due at once.
void Goto(Movie* movie, uint32_t frame, uint32_t flags);
// Sets the current frame number: the next DoFrame decodes the frame after it.
void SetFrameNumber(Movie* movie, uint32_t frame);
// At its end the movie goes on with its first frame.
void SetWillLoop(Movie* movie, bool loop);

void GetFrameBuffersInfo(Movie* movie, FrameBuffers* out);
// The frame buffers DoFrame writes into; their plane addresses may change between
// calls. Null addresses decode without storing.
void RegisterFrameBuffers(Movie* movie, const FrameBuffers* buffers);
// The rectangles changed by decoding since the last call, into movie->rects; their
// count (the whole frame, or nothing).
uint32_t GetRects(Movie* movie, uint32_t flags);

// Sound: 16-bit samples, interleaved, at the movie's rate; nothing while paused.
bool HasAudio(const Movie* movie);
uint32_t AudioChannels(const Movie* movie);
uint32_t AudioRate(const Movie* movie);
// Up to `frames` sample frames; how many were written.
size_t ReadAudio(Movie* movie, int16_t* out, size_t frames);

// The clock the movies follow, in milliseconds; null restores the system clock.
using Clock = uint64_t (*)();
void SetClock(Clock clock);
// The shared clock's time.
uint64_t ClockNow();
// A clock for one movie alone (the position of its sound, say), in milliseconds and
// never going back; null returns it to the shared clock. Frames keep their times.
using MovieClock = uint64_t (*)(void* context);
void SetMovieClock(Movie* movie, MovieClock clock, void* context);

}  // namespace movie
