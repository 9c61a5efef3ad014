// Writes the demo's little movie "movies/gallery.mkv", which the widget gallery plays in
// a loop: two seconds of the harbour at night, a lighthouse beam sweeping across the sky
// and a boat crossing the water, in flat colours (lossless FFV1 in Matroska, 128 x 72,
// 10 frames a second, so the file stays small). The file is written beside its place
// and renamed when complete. Run from the top of the tree: demo_movie [data folder].
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kWidth = 128, kHeight = 72, kFps = 10, kFrames = 20;

struct Yuv {
  uint8_t y, cb, cr;
};

// Studio-range colours of the scene.
constexpr Yuv kSky{30, 142, 120}, kSea{26, 138, 122}, kLand{20, 130, 126}, kTower{180, 128, 128},
    kLamp{210, 16, 146}, kBeam{150, 60, 140}, kBoat{90, 120, 150}, kSail{200, 128, 128};

void Fill(AVFrame* f, int x0, int y0, int x1, int y1, Yuv c) {
  x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(f->width, x1), y1 = std::min(f->height, y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) f->data[0][y * f->linesize[0] + x] = c.y;
  for (int y = y0 / 2; y < (y1 + 1) / 2; ++y)
    for (int x = x0 / 2; x < (x1 + 1) / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = c.cb;
      f->data[2][y * f->linesize[2] + x] = c.cr;
    }
}

// Frame n of kFrames: the beam swings from the tower to the right edge and back, the
// boat sails from left to right.
void Paint(int n, AVFrame* f) {
  const int horizon = 48;
  Fill(f, 0, 0, kWidth, horizon, kSky);
  Fill(f, 0, horizon, kWidth, kHeight, kSea);
  Fill(f, 0, 38, 40, horizon, kLand);
  Fill(f, 16, 14, 24, 38, kTower);
  Fill(f, 15, 10, 25, 14, kLamp);
  const int half = kFrames / 2, step = n <= half ? n : kFrames - n;
  const int reach = 26 + step * (kWidth - 26) / half;
  for (int x = 26; x < reach; x += 4) Fill(f, x, 10 + (x - 26) / 16, x + 4, 14 - (x - 26) / 16, kBeam);
  const int boat = (n - 1) * (kWidth + 24) / kFrames - 24;
  Fill(f, boat, 56, boat + 24, 62, kBoat);
  Fill(f, boat + 10, 42, boat + 16, 56, kSail);
}

bool Write(const std::string& path) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0) return false;
  oc->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  AVStream* stream = codec ? avformat_new_stream(oc, nullptr) : nullptr;
  AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = stream && enc;
  if (ok) {
    enc->width = kWidth;
    enc->height = kHeight;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, kFps};
    enc->framerate = AVRational{kFps, 1};
    enc->gop_size = 1;
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
  }
  if (ok) {
    stream->time_base = enc->time_base;
    ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
      pkt->stream_index = stream->index;
      if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
    }
  };
  if (ok && pkt && frame) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int n = 1; ok && n <= kFrames; ++n) {
      ok = av_frame_make_writable(frame) >= 0;
      Paint(n, frame);
      frame->pts = n - 1;
      ok = ok && avcodec_send_frame(enc, frame) >= 0;
      drain();
    }
    if (ok) {
      avcodec_send_frame(enc, nullptr);
      drain();
      ok = ok && av_write_trailer(oc) >= 0;
    }
  } else {
    ok = false;
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&enc);
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: demo_movie [data folder]\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argc == 2 ? argv[1] : "data") / "movies";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path target = folder / "gallery.mkv", temp = folder / "gallery.mkv.tmp";
  if (!Write(temp.string())) {
    std::filesystem::remove(temp, ec);
    std::fprintf(stderr, "demo_movie: could not write %s\n", temp.string().c_str());
    return 1;
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "demo_movie: could not rename to %s: %s\n", target.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::printf("wrote %s\n", target.string().c_str());
  return 0;
}
