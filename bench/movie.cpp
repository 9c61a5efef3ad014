// Movie playback per frame: the player decodes the next frame of a 1280 x 720 MPEG-4
// movie into its plane textures, uploads it and draws it small (so that the software
// rasteriser's fill does not dominate), against what a program playing the file with
// the libraries by hand does: a plain libavcodec decode loop whose frames libswscale
// converts straight into a locked 32-bit texture, drawn as one quad of the same size.
// Each side's time is its whole frame, from BeginFrame to EndFrame (where the draws
// are sent to OpenGL and the frame shown), so both pay for decoding, conversion,
// upload and drawing. The two run in the same process, interleaved frame by frame;
// x_of_libavcodec is our time over the peer's.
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

#include "backend/movie.h"
#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "platform/graphics_device.h"
#include "platform/movie_player.h"
#include "platform/platform.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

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
  gpu::Texture* texture = nullptr;  // the picture, 32 bits a texel (B, G, R, X)

  bool Open(const char* path) {
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0) return false;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
    return gpu::Succeeded(grGetD3DDevice()->CreateTexture(uint32_t(codec->width), uint32_t(codec->height), 1,
                                                          gpu::kUsageDynamic, gpu::Format::X8R8G8B8,
                                                          gpu::Pool::Default, &texture)) &&
           texture;
  }
  ~PlainDecoder() {
    if (texture) texture->Release();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  // Decodes the next frame (from the start again at the end) and converts it into
  // the texture.
  void NextFrame() {
    for (int tries = 0; tries < 2; ++tries) {
      for (;;) {
        if (avcodec_receive_frame(codec, frame) == 0) {
          scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
          gpu::LockedRect locked;
          if (gpu::Succeeded(texture->LockRect(0, &locked, nullptr, gpu::kLockDiscard))) {
            uint8_t* dst[1] = {static_cast<uint8_t*>(locked.bits)};
            int pitch[1] = {int(locked.pitch)};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, pitch);
            texture->UnlockRect(0);
          }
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
  // The picture as one filtered quad.
  void Draw(float x, float y, float width, float height) const {
    win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
    if (!batch || !batch->AddQuad()) return;
    grSetBlendNone();
    grSetTextureFactorAlpha(texture, 0xFFFFFFFF);
    grSetFilterLinear();
    const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x0 + width, y1 = y0 + height;
    win32dx9::AddBitmapVertex(x0, y0, 0, 0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(x1, y0, 1, 0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(x1, y1, 1, 1, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(x0, y1, 0, 1, 0xFFFFFFFF);
    batch->Flush();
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
  if (!win32dx9::GetBitmapBatch()) {
    state.SkipWithError("no bitmap batch");
    return;
  }
  // One whole frame of the game with a movie in it, timed from start to end.
  auto frame = [&](auto draw) {
    const auto start = std::chrono::steady_clock::now();
    g->BeginFrame();
    grSet2DMode();
    draw();
    g->EndFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  double ours = 0, theirs = 0, empty = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    ours += frame([&] {
      g_movieClock += 40;  // one frame of the 25 a second
      player.Render(8, 8, 128, 72, 1.0f);
      player.Update(0.04f);
    });
    theirs += frame([&] {
      peer.NextFrame();
      peer.Draw(8, 8, 128, 72);
    });
    // What the frame around the movie costs on its own, for the reader.
    empty += frame([] {});
    ++frames;
  }
  movie::SetClock(nullptr);
  state.counters["ms_per_frame"] = ours / double(frames ? frames : 1);
  state.counters["libavcodec_ms_per_frame"] = theirs / double(frames ? frames : 1);
  state.counters["empty_frame_ms"] = empty / double(frames ? frames : 1);
  state.counters["x_of_libavcodec"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
