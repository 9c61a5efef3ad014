// Writes the demo's little movies, lossless FFV1 in Matroska with flat colours so the
// files stay small:
// - "movies/gallery.mkv", which the widget gallery plays in a loop: two seconds of the
//   harbour at night, a lighthouse beam sweeping across the sky and a boat crossing the
//   water (128 x 72, 10 frames a second);
// - "movie/scenes/demo/brazier.bik", the fire in the harbour's brazier, which the scene
//   plays as a video layer: an iron bowl on three legs with flames leaping over it, clear
//   around them (an alpha plane), 48 x 64, 10 frames a second, 1.2 seconds that loop.
//   The game judges movies by their content; the scene's video layers name ".bik";
// - "movie/logo.bik", the logo sequence's movie (WriteLogoMovie);
// - "movie/PortolanOcean1.bik" .. "4.bik", the sea chart's waves: four tiles of 640 x 200
//   that lie side by side round the horizon (tile 4 leftmost), crests running along in
//   eight frames that loop.
// Each file is written beside its place and renamed when complete. Run from the top of
// the tree: demo_movie [data folder].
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
constexpr int kFireWidth = 48, kFireHeight = 64, kFireFrames = 12;

struct Yuv {
  uint8_t y, cb, cr;
};

// Studio-range colours of the scene.
constexpr Yuv kSky{30, 142, 120}, kSea{26, 138, 122}, kLand{20, 130, 126}, kTower{180, 128, 128},
    kLamp{210, 16, 146}, kBeam{150, 60, 140}, kBoat{90, 120, 150}, kSail{200, 128, 128};

// Paints a rectangle; in a frame with an alpha plane it is opaque there.
void Fill(AVFrame* f, int x0, int y0, int x1, int y1, Yuv c) {
  x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(f->width, x1), y1 = std::min(f->height, y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      f->data[0][y * f->linesize[0] + x] = c.y;
      if (f->data[3]) f->data[3][y * f->linesize[3] + x] = 255;
    }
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

// Fire colours: dark iron, and the flame from its red root to its yellow-white tip.
constexpr Yuv kIron{40, 128, 130}, kEmber{90, 100, 200}, kFlame{150, 60, 190}, kTip{210, 40, 150};

// Frame n of kFireFrames: the bowl and legs stand still; three tongues of flame rise and
// fall out of step, each a stack of narrowing bands, on a clear ground.
void PaintFire(int n, AVFrame* f) {
  for (int p = 0; p < 4; ++p) {
    const int rows = p == 0 || p == 3 ? f->height : f->height / 2;
    const int width = p == 0 || p == 3 ? f->width : f->width / 2;
    const uint8_t clear = p == 0 ? 16 : p == 3 ? 0 : 128;
    for (int y = 0; y < rows; ++y) std::fill_n(f->data[p] + y * f->linesize[p], width, clear);
  }
  Fill(f, 6, 44, 42, 52, kIron);   // the bowl
  Fill(f, 10, 52, 38, 54, kIron);  // its foot ring
  for (int leg : {12, 23, 34}) Fill(f, leg, 54, leg + 2, kFireHeight, kIron);
  Fill(f, 8, 40, 40, 44, kEmber);  // the glowing coals
  const struct { int centre, phase; } tongues[] = {{16, 0}, {24, 5}, {32, 9}};
  // Heights over the loop: up and down in twelve steps, a little jagged.
  static constexpr int kLeap[kFireFrames] = {18, 24, 30, 34, 28, 22, 26, 32, 36, 30, 22, 16};
  for (const auto& t : tongues) {
    const int height = kLeap[(n - 1 + t.phase) % kFireFrames], top = 40 - height;
    for (int band = 0; band < height; band += 2) {
      const int half = 1 + (height - band) / 5;
      const Yuv c = band < height / 3 ? kEmber : band < 2 * height / 3 ? kFlame : kTip;
      Fill(f, t.centre - half, 40 - band - 2, t.centre + half, 40 - band, c);
    }
    Fill(f, t.centre - 1, top, t.centre + 1, top + 2, kTip);
  }
}

struct Movie {
  const char* folder;  // under the data folder
  const char* name;
  int width, height, frames;
  AVPixelFormat format;
  void (*paint)(int n, AVFrame* f);
};

bool Write(const std::string& path, const Movie& movie) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0) return false;
  oc->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  AVStream* stream = codec ? avformat_new_stream(oc, nullptr) : nullptr;
  AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = stream && enc;
  if (ok) {
    enc->width = movie.width;
    enc->height = movie.height;
    enc->pix_fmt = movie.format;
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
    frame->format = movie.format;
    frame->width = movie.width;
    frame->height = movie.height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int n = 1; ok && n <= movie.frames; ++n) {
      ok = av_frame_make_writable(frame) >= 0;
      movie.paint(n, frame);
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

// Writes the movie beside its place and renames it there when complete.
bool WriteInto(const std::filesystem::path& data, const Movie& movie) {
  const std::filesystem::path folder = data / movie.folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path target = folder / movie.name,
                              temp = folder / (std::string(movie.name) + ".tmp");
  if (!Write(temp.string(), movie)) {
    std::filesystem::remove(temp, ec);
    std::fprintf(stderr, "demo_movie: could not write %s\n", temp.string().c_str());
    return false;
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "demo_movie: could not rename to %s: %s\n", target.string().c_str(),
                 ec.message().c_str());
    return false;
  }
  std::printf("wrote %s\n", target.string().c_str());
  return true;
}

// ---- the logo movie ----------------------------------------------------------------------
// "movie/logo.bik", the second item of the logo sequence: out of the night the
// lighthouse of the logo picture lights up and its beam sweeps once across the sky
// (256 x 144, 10 frames a second, two seconds).

constexpr int kLogoWidth = 256, kLogoHeight = 144, kLogoFrames = 20;

void PaintLogo(int n, AVFrame* f) {
  const Yuv night{24, 140, 124}, sea{40, 146, 116}, wave{70, 146, 112}, tower{200, 128, 128},
      band{70, 110, 190}, dark{60, 128, 128}, lit{215, 20, 146}, ray{120, 80, 150};
  const int horizon = 100;
  Fill(f, 0, 0, kLogoWidth, horizon, night);
  Fill(f, 0, horizon, kLogoWidth, kLogoHeight, sea);
  for (int y = horizon + 8 + (n % 3) * 2; y < kLogoHeight; y += 12) Fill(f, 0, y, kLogoWidth, y + 2, wave);
  const int cx = kLogoWidth / 2;
  for (int y = 46; y < horizon + 4; ++y) {
    const int half = 6 + (y - 46) / 10;
    const bool red = (y > 60 && y < 68) || (y > 80 && y < 88);
    Fill(f, cx - half, y, cx + half, y + 1, red ? band : tower);
  }
  // The lamp lights on the fifth frame; then the beam turns from the left to the right.
  Fill(f, cx - 5, 36, cx + 5, 46, n < 5 ? dark : lit);
  if (n >= 5) {
    const int reach = (n - 5) * kLogoWidth / (kLogoFrames - 5);
    const bool right = reach > cx;
    const int from = right ? cx + 6 : reach, to = right ? std::min(kLogoWidth, reach) : cx - 6;
    for (int x = from; x < to; x += 4) Fill(f, x, 38, x + 4, 44, ray);
  }
}

bool WriteLogoMovie(const std::filesystem::path& data) {
  return WriteInto(
      data, {"movie", "logo.bik", kLogoWidth, kLogoHeight, kLogoFrames, AV_PIX_FMT_YUV420P, &PaintLogo});
}

// The sea chart's waves. Tile i starts (4 - i) × 640 pixels into the 2560 of the
// horizon, so the crests run on from one tile into the next.
constexpr int kOceanWidth = 640, kOceanHeight = 200, kOceanFrames = 8, kHorizon = 2560;
constexpr Yuv kDeep{60, 150, 112}, kMid{80, 146, 110}, kNear{96, 142, 108}, kCrest{200, 128, 126};

template <int tile>
void PaintOcean(int n, AVFrame* f) {
  const int offset = (4 - tile) * kOceanWidth;
  // Far, middle and near water: the nearer, the longer and faster the crests. Every
  // spacing divides the horizon, so the last tile joins the first.
  const struct {
    int top, bottom, spacing, dash, speed;
    Yuv sea;
  } bands[] = {
      {0, 40, 64, 12, 8, kDeep}, {40, 100, 128, 24, 16, kMid}, {100, kOceanHeight, 256, 48, 32, kNear}};
  for (const auto& b : bands) {
    Fill(f, 0, b.top, kOceanWidth, b.bottom, b.sea);
    const int rows = (b.bottom - b.top) / 4;
    for (int r = 0; r < rows; r += 3) {
      const int y = b.top + r * 4 + 2;
      const int shift = (n - 1) * b.speed + r * b.spacing / 3;
      for (int x0 = -(offset + shift) % b.spacing; x0 < kOceanWidth; x0 += b.spacing)
        Fill(f, x0, y, x0 + b.dash, y + 2, kCrest);
    }
  }
}

bool WriteOceanTiles(const std::filesystem::path& data) {
  static_assert(kHorizon == 4 * kOceanWidth);
  const Movie tiles[] = {
      {"movie", "PortolanOcean1.bik", kOceanWidth, kOceanHeight, kOceanFrames, AV_PIX_FMT_YUV420P,
       &PaintOcean<1>},
      {"movie", "PortolanOcean2.bik", kOceanWidth, kOceanHeight, kOceanFrames, AV_PIX_FMT_YUV420P,
       &PaintOcean<2>},
      {"movie", "PortolanOcean3.bik", kOceanWidth, kOceanHeight, kOceanFrames, AV_PIX_FMT_YUV420P,
       &PaintOcean<3>},
      {"movie", "PortolanOcean4.bik", kOceanWidth, kOceanHeight, kOceanFrames, AV_PIX_FMT_YUV420P,
       &PaintOcean<4>},
  };
  for (const Movie& tile : tiles)
    if (!WriteInto(data, tile)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: demo_movie [data folder]\n");
    return 2;
  }
  const std::filesystem::path data(argc == 2 ? argv[1] : "data");
  const Movie movies[] = {
      {"movies", "gallery.mkv", kWidth, kHeight, kFrames, AV_PIX_FMT_YUV420P, &Paint},
      {"movie/scenes/demo", "brazier.bik", kFireWidth, kFireHeight, kFireFrames, AV_PIX_FMT_YUVA420P,
       &PaintFire},
  };
  for (const Movie& movie : movies)
    if (!WriteInto(data, movie)) return 1;
  if (!WriteLogoMovie(data)) return 1;
  if (!WriteOceanTiles(data)) return 1;
  return 0;
}
