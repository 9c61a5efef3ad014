// GUI text on the headless device.
// (a) The glyph atlas packing 2 000 images of one font's cell size, and a mixed set of
//     6 to 48 pixel images, into an A8 texture, against a plain shelf packer with the
//     same one-pixel gap and the same doubling growth, each writing the same images
//     through the same texture locks. Counters "x_of_shelf" (our time over the
//     packer's, medians of interleaved runs; at most 2 is the target) and the
//     occupancy of each (used image pixels over texture pixels; at least 0.9 of the
//     packer's on the one-size set is the target; the mixed set is reported).
// (b) 20 text widgets of 200 characters, wrapped in 300-pixel boxes, laid out again and
//     drawn every frame, against the same paragraphs printed every frame with the
//     wrapping box Print of cl_FreetypeFont. Counters "x_of_freetype_font" (at most 1.5
//     is the target) and the glyphs rendered after the first frame (0 is the target).
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/refobj.h"
#include "graphics/freetype_font.h"
#include "gui/gui_animators.h"
#include "gui/gui_font.h"
#include "gui/gui_main.h"
#include "gui/gui_text.h"
#include "gui/gui_texture.h"
#include "gui/gui_texture_atlas.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "script/run/var_string.h"

namespace {

using ahead::tRefPtr;

constexpr int kWidth = 960, kHeight = 600;
const char* const kFontPath = QUARVEL_SOURCE_DIR "/data/fonts/DejaVuSans.ttf";

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("gui_text", kWidth, kHeight) {}
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

template <class F>
double Seconds(F run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- (a) packing -------------------------------------------------------------------------

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

std::vector<Image> Images(bool mixed) {
  std::vector<Image> out(2000);
  unsigned n = 12345;
  for (Image& im : out) {
    n = n * 1103515245u + 12345u;
    im.w = mixed ? 6 + int((n >> 16) % 43) : 20;
    n = n * 1103515245u + 12345u;
    im.h = mixed ? 6 + int((n >> 16) % 43) : 24;
    im.pixels.assign(size_t(im.w * im.h), uint8_t(n >> 24));
  }
  return out;
}

void Write(ahead::GuiTexture& t, int x, int y, const Image& im) {
  int32_t pitch = 0;
  uint8_t* bits = t.Lock(pitch);
  if (!bits) return;
  for (int r = 0; r < im.h; ++r)
    std::memcpy(bits + (y + r) * pitch + x, &im.pixels[size_t(r * im.w)], size_t(im.w));
  t.Unlock();
}

// Ours: the font's atlas, started as a font starts it (cells of the first image).
double PackAtlas(const std::vector<Image>& images, double& occupancy) {
  tRefPtr<ahead::GuiTextureAtlas> atlas(new ahead::GuiTextureAtlas);
  atlas->Init(images[0].w, images[0].h, gpu::Format::A8, 4, 4);
  double used = 0;
  for (const Image& im : images) {
    const int32_t cell = atlas->Add(im.w, im.h);
    const ahead::GuiTextureAtlas::Cell* c = atlas->Lookup(cell);
    if (!c) break;
    Write(*atlas->GetTexture(), c->x, c->y, im);
    used += double(im.w * im.h);
  }
  occupancy = used / (double(atlas->GetTextureWidth()) * atlas->GetTextureHeight());
  return occupancy;
}

// The peer: shelves as tall as their first image, filled left to right, first fit; a
// full texture doubles its smaller side (the width when equal) and copies its pixels.
struct Shelf {
  int y, height, x;
};

double PackShelves(const std::vector<Image>& images, double& occupancy) {
  int w = 64, h = 64;
  tRefPtr<ahead::GuiTexture> tex(new ahead::GuiTexture(w, h, gpu::Format::A8));
  std::vector<Shelf> shelves;
  double used = 0;
  for (const Image& im : images) {
    int px = -1, py = -1;
    for (;;) {
      for (Shelf& s : shelves)
        if (im.h <= s.height && s.x + im.w + 1 <= w) {
          px = s.x, py = s.y;
          s.x += im.w + 1;
          break;
        }
      if (px >= 0) break;
      const int top = shelves.empty() ? 0 : shelves.back().y + shelves.back().height + 1;
      if (top + im.h + 1 <= h && im.w + 1 <= w) {
        shelves.push_back({top, im.h, 0});
        continue;
      }
      const int nw = w <= h ? w * 2 : w, nh = w <= h ? h : h * 2;
      tRefPtr<ahead::GuiTexture> grown(new ahead::GuiTexture(nw, nh, gpu::Format::A8));
      int32_t op = 0, np = 0;
      uint8_t* src = tex->Lock(op);
      uint8_t* dst = grown->Lock(np);
      if (!src || !dst) return 0;
      for (int r = 0; r < nh; ++r) std::memset(dst + r * np, 0, size_t(nw));
      for (int r = 0; r < h; ++r) std::memcpy(dst + r * np, src + r * op, size_t(w));
      grown->Unlock();
      tex->Unlock();
      tex = grown;
      w = nw, h = nh;
    }
    // Cleared, then written, as the atlas does.
    int32_t pitch = 0;
    if (uint8_t* bits = tex->Lock(pitch)) {
      for (int r = 0; r < im.h; ++r) std::memset(bits + (py + r) * pitch + px, 0, size_t(im.w + 1));
      tex->Unlock();
    }
    Write(*tex, px, py, im);
    used += double(im.w * im.h);
  }
  occupancy = used / (double(w) * h);
  return occupancy;
}

void BM_AtlasPacking(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  const bool mixed = state.range(0) != 0;
  const std::vector<Image> images = Images(mixed);
  double oursOcc = 0, shelfOcc = 0;
  for (auto _ : state) PackAtlas(images, oursOcc);
  std::vector<double> to, ts;
  for (int round = 0; round < 7; ++round) {
    to.push_back(Seconds([&] { PackAtlas(images, oursOcc); }));
    ts.push_back(Seconds([&] { PackShelves(images, shelfOcc); }));
  }
  state.counters["x_of_shelf"] = Median(to) / Median(ts);
  state.counters["occupancy"] = oursOcc;
  state.counters["shelf_occupancy"] = shelfOcc;
  state.counters["occupancy_of_shelf"] = shelfOcc > 0 ? oursOcc / shelfOcc : 0;
}
BENCHMARK(BM_AtlasPacking)->Arg(0)->Arg(1)->ArgName("mixed")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- (b) text ----------------------------------------------------------------------------------

std::vector<std::u16string> Paragraphs() {
  static const char* const words[] = {"the",  "lantern", "flickered", "as",     "Marla", "pushed", "open",
                                      "door", "of",      "old",       "keeper", "and",   "salt",   "wind",
                                      "from", "harbour", "below;",    "a",      "bell",  "rang",   "twice,"};
  std::vector<std::u16string> out;
  unsigned n = 7;
  for (int i = 0; i < 20; ++i) {
    std::u16string text;
    while (text.size() < 200) {
      n = n * 1103515245u + 12345u;
      const char* w = words[(n >> 16) % (sizeof words / sizeof words[0])];
      if (!text.empty()) text += u' ';
      for (const char* c = w; *c; ++c) text += char16_t(*c);
    }
    out.push_back(text.substr(0, 200));
  }
  return out;
}

struct Widgets {
  explicit Widgets(const std::vector<std::u16string>& texts) {
    ahead::RegisterTextAndAnimatorTypes();
    root = new ahead::GuiWidget;
    for (size_t i = 0; i < texts.size(); ++i) {
      tRefPtr<CSS::t_Named> props(new CSS::t_Named);
      props->GetOrCreateMember("font")->SetString("DejaVuSans.ttf");
      props->GetOrCreateMember("size")->SetFloat(16);
      props->GetOrCreateMember("multiline")->SetBool(true);
      props->GetOrCreateMember("linebreak")->SetBool(true);
      props->GetOrCreateMember("xsize")->SetFloat(300);
      props->GetOrCreateMember("ysize")->SetFloat(110);
      props->GetOrCreateMember("xpos")->SetFloat(float(i % 3) * 310);
      props->GetOrCreateMember("ypos")->SetFloat(float(i / 3) * 85);
      tRefPtr<ahead::GuiWidget> w = ahead::CreateGuiElementFromObject("Text", props.Get(), root.Get());
      if (w) widgets.emplace_back(static_cast<ahead::GuiText*>(w.Get()));
    }
  }
  void Frame(Platform& p, const std::vector<std::u16string>& texts) {
    p.Begin2DFrame();
    ahead::GuiMain::Get().SetGuiRenderStates();
    for (size_t i = 0; i < widgets.size(); ++i) widgets[i]->ChangeText(texts[i]);
    root->Draw(0, 0, 1, 1);
    p.FinishFrame();
  }
  uint32_t Renders() const { return widgets.empty() ? 0 : widgets[0]->GetFont()->RenderCount(); }
  tRefPtr<ahead::GuiWidget> root;
  std::vector<tRefPtr<ahead::GuiText>> widgets;
};

struct Printed {
  Printed() {
    const std::string xml =
        std::string("<FreetypeFont label=\"bench\" file=\"") + kFontPath + "\" size=\"16\"/>";
    base::PackedTree tree;
    tree.ScanXml(xml.c_str(), xml.size());
    font = new gfx::cl_FreetypeFont();
    font->Load(tree.Root(), 0);
  }
  void Frame(Platform& p, const std::vector<std::u16string>& texts) {
    p.Begin2DFrame();
    for (size_t i = 0; i < texts.size(); ++i)
      font->Print(float(i % 3) * 310, float(i / 3) * 85, 300, 110, texts[i].c_str(), 0xFFFFFFFF, 1.0f);
    p.FinishFrame();
  }
  tRefPtr<gfx::cl_FreetypeFont> font;
};

void BM_WrappedTextWidgets(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  // The GUI reads its fonts from its archive: one holding DejaVu Sans.
  const std::filesystem::path src = p.folder / "gui_src";
  std::filesystem::create_directories(src);
  std::error_code ec;
  std::filesystem::copy_file(kFontPath, src / "DejaVuSans.ttf",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || !ahead::GuiMain::Get().OpenArchive((p.folder / "gui.dat2").c_str(), src.c_str())) {
    state.SkipWithError("no GUI archive");
    return;
  }
  const std::vector<std::u16string> texts = Paragraphs();
  Widgets ours(texts);
  Printed peer;
  if (ours.widgets.size() != texts.size() || !peer.font->HasFace()) {
    state.SkipWithError("DejaVu Sans could not be opened");
    return;
  }
  ours.Frame(p, texts);
  const uint32_t afterFirst = ours.Renders();
  for (auto _ : state) ours.Frame(p, texts);
  const int frames = 5;
  auto run = [&](auto& who) {
    return Seconds([&] {
      for (int i = 0; i < frames; ++i) who.Frame(p, texts);
    });
  };
  run(peer);
  std::vector<double> to, tp;
  for (int round = 0; round < 7; ++round) {
    to.push_back(run(ours));
    tp.push_back(run(peer));
  }
  state.counters["x_of_freetype_font"] = Median(to) / Median(tp);
  state.counters["ours_frame_ms"] = Median(to) * 1000.0 / frames;
  state.counters["freetype_font_frame_ms"] = Median(tp) * 1000.0 / frames;
  state.counters["glyphs_after_first_frame"] = double(ours.Renders() - afterFirst);
  state.counters["lines"] = double(ours.widgets[0]->GetLineCount());
  ours.widgets.clear();
  ours.root.Reset();
  ahead::GuiMain::Get().OpenArchive("", "");
}
BENCHMARK(BM_WrappedTextWidgets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
