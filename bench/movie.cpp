// Movie playback per frame: the player decodes the next frame of a 1280 x 720 MPEG-4
// movie into its plane textures, uploads it and draws it small (so that the software
// rasteriser's fill does not dominate), against a plain libavcodec decode loop of the
// same file that converts each frame to RGBA with libswscale. Both run in the same
// process, interleaved frame by frame; x_of_libavcodec is our time over the peer's.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/movie.h"
#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "platform/graphics_device.h"
#include "platform/movie_player.h"
#include "platform/platform.h"
#include "platform/render_state.h"

namespace {

const std::string kMovie = std::string(QUARVEL_TEST_MOVIES) + "/hd.mp4";

// The system with a 640 x 480 window, as start-up makes it.
// Software OpenGL draws on the calling thread (as the tests run it), so that the
// figure is the movie's work rather than the rasteriser's hand-offs between its
// threads, which every texture upload waits for. A value already set is kept.
const char* SingleThreadedRasteriser() {
  setenv("LP_NUM_THREADS", "0", 0);
  return "movie";
}

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem(SingleThreadedRasteriser(), 640, 480, false) {}
};

// The peer: what a program decoding with the library by hand would write.
struct PlainDecoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int stream = -1;
  std::vector<uint8_t> rgba;

  bool Open(const char* path) {
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0) return false;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
    rgba.resize(size_t(codec->width) * codec->height * 4);
    return true;
  }
  ~PlainDecoder() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  // The next frame as RGBA; from the start again at the end.
  void NextFrame() {
    for (int tries = 0; tries < 2; ++tries) {
      for (;;) {
        if (avcodec_receive_frame(codec, frame) == 0) {
          scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
          uint8_t* dst[1] = {rgba.data()};
          int pitch[1] = {frame->width * 4};
          sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, pitch);
          av_frame_unref(frame);
          return;
        }
        if (av_read_frame(format, packet) < 0) break;
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
      }
      av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
      avcodec_flush_buffers(codec);
    }
  }
};

uint64_t g_movieClock = 0;
uint64_t MovieClock() { return g_movieClock; }

void BM_MovieFrame(benchmark::State& state) {
  static Platform platform;
  if (!platform.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  PlainDecoder peer;
  if (!peer.Open(kMovie.c_str())) {
    state.SkipWithError("the generated movie is missing");
    return;
  }
  movie::SetClock(&MovieClock);
  BinkVideoPlayer player;
  if (!player.Open(kMovie.c_str(), true)) {
    state.SkipWithError("the player cannot open the movie");
    return;
  }
  player.Play(BinkVideoPlayer::LOOP);
  win32dx9::cl_DX9GraphicsDevice* g = win32dx9::cl_DX9GraphicsDevice::GetCurrent();
  double ours = 0, theirs = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    // The frame around the movie is the game's, not the movie's: it is not counted.
    state.PauseTiming();
    g->BeginFrame();
    grSet2DMode();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    g_movieClock += 40;  // one frame of the 25 a second
    player.Render(8, 8, 128, 72, 1.0f);
    player.Update(0.04f);
    auto middle = std::chrono::steady_clock::now();
    peer.NextFrame();
    auto end = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double, std::milli>(middle - start).count();
    theirs += std::chrono::duration<double, std::milli>(end - middle).count();
    ++frames;
    state.PauseTiming();
    g->EndFrame();
    state.ResumeTiming();
  }
  movie::SetClock(nullptr);
  state.counters["ms_per_frame"] = ours / double(frames ? frames : 1);
  state.counters["libavcodec_ms_per_frame"] = theirs / double(frames ? frames : 1);
  state.counters["x_of_libavcodec"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
