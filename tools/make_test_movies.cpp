// Writes the movies the movie tests and the movie benchmark play, with FFmpeg's own
// encoders: lossless FFV1 in Matroska (with and without an alpha plane, even and odd
// sizes, one with a tone as its sound) and lossy MPEG-4 with inter frames.
//
// Every numbered frame shows its number as eight large blocks across its top half,
// bit 0 on the left, light for a set bit, so that a read-back tells which frame was
// drawn (see kNumberBlocks below and the tests' reader).
//
//   make_test_movies <output folder>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

struct Yuv {
  uint8_t y, cb, cr;
};

// The colours of "colors.mkv", one a frame: black, white, the primaries, their
// complements and a mid grey, as studio-range values.
constexpr Yuv kColors[] = {
    {16, 128, 128}, {235, 128, 128}, {81, 90, 240},   {145, 54, 34},   {41, 240, 110},
    {210, 16, 146}, {170, 166, 16},  {106, 202, 222}, {126, 128, 128},
};

using Painter = std::function<void(int frame, AVFrame* picture)>;

struct Spec {
  const char* name;
  AVCodecID codec;
  AVPixelFormat format;
  int width, height, fps, frames;
  int gop;  // key frame distance (lossy only)
  bool tone;
  Painter paint;
};

void Fill(AVFrame* f, int x0, int y0, int x1, int y1, Yuv c, int alpha = -1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      f->data[0][y * f->linesize[0] + x] = c.y;
      if (alpha >= 0 && f->data[3]) f->data[3][y * f->linesize[3] + x] = uint8_t(alpha);
    }
  for (int y = y0 / 2; y < (y1 + 1) / 2; ++y)
    for (int x = x0 / 2; x < (x1 + 1) / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = c.cb;
      f->data[2][y * f->linesize[2] + x] = c.cr;
    }
}

// Frame number n (from 1) as eight blocks across the top half; grey below.
void PaintNumber(int n, AVFrame* f) {
  const int w = f->width, h = f->height;
  Fill(f, 0, 0, w, h, Yuv{126, 128, 128});
  for (int bit = 0; bit < 8; ++bit) {
    const bool on = (n >> bit) & 1;
    Fill(f, bit * w / 8, 0, (bit + 1) * w / 8, h / 2, on ? Yuv{235, 128, 128} : Yuv{16, 128, 128});
  }
}

bool Write(const std::string& path, const Spec& spec) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0) return false;
  const AVCodec* vcodec = avcodec_find_encoder(spec.codec);
  if (!vcodec) return false;
  AVStream* vs = avformat_new_stream(oc, nullptr);
  AVCodecContext* venc = avcodec_alloc_context3(vcodec);
  venc->width = spec.width;
  venc->height = spec.height;
  venc->pix_fmt = spec.format;
  venc->time_base = AVRational{1, spec.fps};
  venc->framerate = AVRational{spec.fps, 1};
  venc->gop_size = spec.gop;
  venc->max_b_frames = 0;
  if (spec.codec == AV_CODEC_ID_MPEG4) venc->bit_rate = int64_t(spec.width) * spec.height * spec.fps / 4;
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(venc, vcodec, nullptr) < 0) return false;
  avcodec_parameters_from_context(vs->codecpar, venc);
  vs->time_base = venc->time_base;

  AVStream* as = nullptr;
  AVCodecContext* aenc = nullptr;
  if (spec.tone) {
    const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    as = avformat_new_stream(oc, nullptr);
    aenc = avcodec_alloc_context3(acodec);
    aenc->sample_fmt = AV_SAMPLE_FMT_S16;
    aenc->sample_rate = 22050;
    av_channel_layout_default(&aenc->ch_layout, 1);
    aenc->time_base = AVRational{1, aenc->sample_rate};
    if (avcodec_open2(aenc, acodec, nullptr) < 0) return false;
    avcodec_parameters_from_context(as->codecpar, aenc);
    as->time_base = aenc->time_base;
  }
  if (!(oc->oformat->flags & AVFMT_NOFILE) && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    return false;
  if (avformat_write_header(oc, nullptr) < 0) return false;

  AVPacket* pkt = av_packet_alloc();
  auto drain = [&](AVCodecContext* enc, AVStream* st) {
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(oc, pkt);
    }
  };
  AVFrame* frame = av_frame_alloc();
  frame->format = spec.format;
  frame->width = spec.width;
  frame->height = spec.height;
  av_frame_get_buffer(frame, 0);
  AVFrame* audio = nullptr;
  const int samplesPerFrame = spec.tone ? aenc->sample_rate / spec.fps : 0;
  if (spec.tone) {
    audio = av_frame_alloc();
    audio->format = AV_SAMPLE_FMT_S16;
    audio->sample_rate = aenc->sample_rate;
    av_channel_layout_copy(&audio->ch_layout, &aenc->ch_layout);
    audio->nb_samples = samplesPerFrame;
    av_frame_get_buffer(audio, 0);
  }
  for (int n = 1; n <= spec.frames; ++n) {
    av_frame_make_writable(frame);
    spec.paint(n, frame);
    frame->pts = n - 1;
    avcodec_send_frame(venc, frame);
    drain(venc, vs);
    if (audio) {
      // 440 Hz at half scale, one frame's length at a time.
      av_frame_make_writable(audio);
      auto* s = reinterpret_cast<int16_t*>(audio->data[0]);
      for (int i = 0; i < samplesPerFrame; ++i) {
        const int64_t t = int64_t(n - 1) * samplesPerFrame + i;
        s[i] = int16_t(16384.0 * std::sin(2.0 * M_PI * 440.0 * double(t) / aenc->sample_rate));
      }
      audio->pts = int64_t(n - 1) * samplesPerFrame;
      avcodec_send_frame(aenc, audio);
      drain(aenc, as);
    }
  }
  avcodec_send_frame(venc, nullptr);
  drain(venc, vs);
  if (aenc) {
    avcodec_send_frame(aenc, nullptr);
    drain(aenc, as);
  }
  av_write_trailer(oc);
  av_frame_free(&frame);
  av_frame_free(&audio);
  av_packet_free(&pkt);
  avcodec_free_context(&venc);
  avcodec_free_context(&aenc);
  if (!(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_movies <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  mkdir(folder.c_str(), 0755);
  const Spec specs[] = {
      {"numbered.mkv", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, 64, 48, 10, 30, 1, true, &PaintNumber},
      {"colors.mkv", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, 64, 48, 10, int(std::size(kColors)), 1, false,
       [](int n, AVFrame* f) { Fill(f, 0, 0, f->width, f->height, kColors[n - 1]); }},
      // Grey, opaque on the left half, a quarter opaque on the right.
      {"alpha.mkv", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUVA420P, 64, 48, 10, 4, 1, false,
       [](int, AVFrame* f) {
         Fill(f, 0, 0, f->width / 2, f->height, kColors[8], 255);
         Fill(f, f->width / 2, 0, f->width, f->height, kColors[8], 64);
       }},
      // Odd both ways: red, the last column blue in odd frames and green in even ones.
      {"odd.mkv", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, 33, 17, 10, 3, 1, false,
       [](int n, AVFrame* f) {
         Fill(f, 0, 0, f->width - 1, f->height, kColors[2]);
         Fill(f, f->width - 1, 0, f->width, f->height, kColors[n % 2 ? 4 : 3]);
       }},
      {"lossy.mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 160, 128, 25, 60, 12, false, &PaintNumber},
      {"hd.mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 1280, 720, 25, 50, 25, false, &PaintNumber},
      {"wide.mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 640, 360, 25, 50, 25, false, &PaintNumber},
  };
  for (const Spec& spec : specs) {
    const std::string path = folder + "/" + spec.name;
    if (!Write(path, spec)) {
      std::fprintf(stderr, "make_test_movies: could not write %s\n", path.c_str());
      return 1;
    }
  }
  // A stamp for the build: the movies are complete.
  if (FILE* f = std::fopen((folder + "/made").c_str(), "w")) std::fclose(f);
  return 0;
}
