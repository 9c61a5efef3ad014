// One editor frame on the headless device: a full-screen panel of about 300 skinned
// widgets of every type, a 5 000-entry list and a 1 000-node open tree in scroll areas;
// each frame updates the root, feeds it 20 pointer moves and a click, and lays out and
// draws it. The peer is a plain loop in the same run that draws the same pixels from
// flat arrays (every flat rectangle in one vertex array with its colour in the
// vertices, texts and pictures with the same calls, the same clips) and hit-tests the
// same points against an array of rectangles.
// Counters: "x_of_plain" (our frame time over the loop's, medians of interleaved runs;
// at most 2 is the target) and the OpenGL draws of a frame for each.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/toolkit/skin.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/packed_tree.h"
#include "foundation/resource_mgr.h"
#include "graphics/freetype_font.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"
#include "graphics/texture.h"
#include "platform/vertex_batch.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("editor_toolkit", kWidth, kHeight) {
    if (!ok) return;
    // A copy of what the editor reads from the data folder: loading writes a pack.
    const std::filesystem::path work = folder / "work";
    std::filesystem::create_directories(work);
    for (const char* part : {"editor", "fonts"})
      std::filesystem::copy(std::filesystem::path(QUARVEL_SOURCE_DIR "/data") / part, work / part,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    std::filesystem::current_path(work);
    base::i_ResourceMgr* mgr = system->GetResourceMgr();
    gfx::RegisterImageResources(*mgr);
    base::cl_System::LoadResourceGroup("editor/editor_resources.xml");
    UseSystemFont();
  }
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// 18 sheets of 17 windows each, and a menu: every type of the skin.
std::string Layout() {
  std::string x = "<GUI><Group label=\"Bench\" w=\"1280\" h=\"720\">";
  for (int i = 0; i < 18; ++i) {
    const int cx = (i % 6) * 210, cy = (i / 6) * 160;
    const std::string n = std::to_string(i);
    x += "<Sheet text=\"Cell" + n + "\" x=\"" + std::to_string(cx) + "\" y=\"" + std::to_string(cy) +
         "\" close_button=\"1\" minimize_button=\"1\">";
    x += "<Button label=\"b" + n + "\" text=\"Press\" x=\"0\" y=\"0\"" + (i % 2 ? " default=\"1\"" : "") + "/>";
    x += "<CheckBox text=\"Check\" x=\"80\" y=\"2\" value=\"" + std::to_string(i % 2) + "\"/>";
    x += "<Group text=\"Pick\" x=\"0\" y=\"26\" w=\"90\" h=\"50\"><RadioButton text=\"A\" x=\"6\" y=\"14\" "
         "value=\"1\"/><RadioButton text=\"B\" x=\"6\" y=\"32\"/></Group>";
    x += "<Text text=\"Value\" value=\"" + n + "\" x=\"96\" y=\"30\" w=\"80\" h=\"16\"/>";
    x += "<Slider x=\"96\" y=\"50\" w=\"80\" h=\"16\"/>";
    x += "<Edit x=\"0\" y=\"80\" w=\"120\" h=\"20\" value=\"name" + n + "\"/>";
    x += "<Image x=\"130\" y=\"76\" w=\"40\" h=\"30\"/>";
    x += "</Sheet>";
  }
  x += "<Menu text=\"Menu\" x=\"1120\" y=\"480\"><MenuEntry text=\"New\"/><MenuFolder text=\"More\">"
       "<MenuEntry text=\"Open\"/></MenuFolder></Menu>";
  x += "<Edit label=\"List\" x=\"0\" y=\"480\" w=\"540\" h=\"230\"/>";
  x += "<Edit label=\"Tree\" x=\"560\" y=\"480\" w=\"540\" h=\"230\"/>";
  x += "</Group></GUI>";
  return x;
}

struct Scene {
  Scene() {
    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    panel = new base::cl_Panel();
    root->AddChild(panel);
    const std::string layout = Layout();
    base::PackedTree tree;
    tree.ScanXml(layout.c_str(), layout.size());
    panel->LoadChildrenFrom(tree.Root(), "Bench");
    base::Variant list;
    list.SetElement("List");
    for (int i = 0; i < 5000; ++i) base::AppendStringEntry(list, ("entry " + std::to_string(i)).c_str());
    static_cast<base::cl_Edit*>(panel->FindByName("List"))->SetValue(list);
    base::Variant nodes;
    nodes.SetElement("Tree");
    nodes.Attribute("label")->SetString("root");
    nodes.Attribute("value")->SetString("root");
    nodes.Attribute("_open")->SetInt(1);
    for (int b = 0; b < 10; ++b) {
      base::Variant& branch = nodes.AppendElement("Tree");
      branch.Attribute("label")->SetString(("branch " + std::to_string(b)).c_str());
      branch.Attribute("value")->SetString(("branch " + std::to_string(b)).c_str());
      branch.Attribute("_open")->SetInt(1);
      for (int l = 0; l < 99; ++l) base::AppendStringEntry(branch, ("leaf " + std::to_string(l)).c_str());
    }
    static_cast<base::cl_Edit*>(panel->FindByName("Tree"))->SetValue(nodes);
    button = panel->FindByName("b7");
  }
  ~Scene() { cl_SystemGUI::SetDefault(nullptr); }

  std::unique_ptr<cl_SystemGUI> root;
  base::cl_Panel* panel = nullptr;
  base::cl_Window* button = nullptr;
  int step = 0;
};

base::InputEvent Pointer(uint8_t type, int x, int y) {
  base::InputEvent e;
  e.type = type;
  e.x = int16_t(x);
  e.y = int16_t(y);
  return e;
}

// The frame's 20 pointer positions and the click, moving a little each frame.
void Points(int step, std::vector<std::pair<int, int>>& out) {
  out.clear();
  for (int i = 0; i < 20; ++i) out.push_back({(step * 37 + i * 61) % kWidth, (step * 23 + i * 35) % kHeight});
}

uint32_t OursFrame(Platform& p, Scene& s) {
  p.Begin2DFrame();
  s.root->Update(0.016f);
  std::vector<std::pair<int, int>> points;
  Points(s.step++, points);
  for (auto [x, y] : points) s.root->HandleEvent(Pointer(base::InputEvent::MOUSE_MOVE, x, y));
  const int bx = int(s.button->m_left) + 4, by = int(s.button->m_top) + 4;
  s.root->HandleEvent(Pointer(base::InputEvent::BUTTON_DOWN, bx, by));
  s.root->HandleEvent(Pointer(base::InputEvent::BUTTON_UP, bx, by));
  s.root->Reposition(0.0f, 0.0f);
  return p.FinishFrame();
}

// ---- the plain loop ------------------------------------------------------------------

struct Replay {
  struct Op {
    skin::DrawOp op;
    std::u16string wide;
    std::string text;
  };
  std::vector<win32dx9::DIFFBITMAPVERTEX> rects;  // 4 per rectangle
  std::vector<Op> others;                         // texts, pictures, clips in order
  std::vector<base::cl_Window::Rect> hitRects;    // every window, in drawing order
  int step = 0;

  static void Record(const skin::DrawOp& op, void* context) {
    auto* r = static_cast<Replay*>(context);
    if (op.kind == skin::DrawOp::RECT) {
      const float l = op.l - 0.5f, t = op.t - 0.5f, rr = op.r - 0.5f, b = op.b - 0.5f;
      r->rects.push_back({l, t, 0.5f, 1.0f, op.color, 0, 0});
      r->rects.push_back({rr, t, 0.5f, 1.0f, op.color, 1, 0});
      r->rects.push_back({rr, b, 0.5f, 1.0f, op.color, 1, 1});
      r->rects.push_back({l, b, 0.5f, 1.0f, op.color, 0, 1});
      return;
    }
    Op o{op, op.wide ? std::u16string(op.wide) : std::u16string(), op.text ? std::string(op.text) : ""};
    r->others.push_back(o);
  }
  void CollectRects(const base::cl_Window& w) {
    hitRects.push_back({w.m_left, w.m_top, w.m_right, w.m_bottom});
    for (const base::cl_Window* c : w.Children())
      if (!c->HasFlag(base::cl_Window::HIDDEN)) CollectRects(*c);
  }
};

uint32_t PlainFrame(Platform& p, Replay& r) {
  p.Begin2DFrame();
  std::vector<std::pair<int, int>> points;
  Points(r.step++, points);
  int hits = 0;
  for (auto [x, y] : points) {
    const float fx = float(x), fy = float(y);
    for (size_t i = r.hitRects.size(); i-- > 0;) {
      const auto& h = r.hitRects[i];
      if (h.left <= fx && fx < h.right && h.top <= fy && fy < h.bottom) {
        ++hits;
        break;
      }
    }
  }
  benchmark::DoNotOptimize(hits);
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  grSetAlphaBlendStates(0xFFFFFFFF);
  for (size_t i = 0; i + 3 < r.rects.size(); i += 4) {
    if (!batch->AddQuad()) break;
    for (size_t k = 0; k < 4; ++k) batch->AddVertex(r.rects[i + k]);
  }
  batch->Flush();
  for (const Replay::Op& o : r.others) {
    const skin::DrawOp& op = o.op;
    switch (op.kind) {
      case skin::DrawOp::WIDE_TEXT:
        grPrintUnicode(int32_t(op.l), int32_t(op.t), o.wide.c_str(), op.color, 1.0f);
        break;
      case skin::DrawOp::TEXT:
        grPrint(int32_t(op.l), int32_t(op.t), o.text.c_str(), op.color, 1.0f);
        break;
      case skin::DrawOp::TEXTURE:
        if (gfx::cl_Texture* t = base::tResourceType<gfx::cl_Texture>::Find(o.text.c_str())) {
          grSetBlendNone();
          if (op.linear) grSetFilterLinear();
          if (op.blended) grSetBlendAlpha(true);
          t->DrawRect(op.l, op.t, 1.0f);
        }
        break;
      case skin::DrawOp::IMAGE:
        grSetBlendNone();
        grSetBlendAlpha(true);
        op.image->Draw(op.l, op.t, op.scale);
        break;
      case skin::DrawOp::CLIP:
        if (op.hasClip)
          grSetViewportRect(std::max(0.0f, op.l), std::max(0.0f, op.t), std::max(op.l, op.r), std::max(op.t, op.b),
                            0.0f, 1.0f);
        else
          grSetViewport(0, 0, -1, -1, 0.0f, 1.0f);
        break;
      default:
        break;
    }
  }
  return p.FinishFrame();
}

void BM_EditorToolkitFrame(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  Scene scene;
  OursFrame(p, scene);  // builds the list and tree, measures the scroll areas
  OursFrame(p, scene);
  for (auto _ : state) OursFrame(p, scene);

  // One frame's drawing, recorded for the plain loop.
  Replay replay;
  skin::SetDrawListener(&Replay::Record, &replay);
  OursFrame(p, scene);
  skin::SetDrawListener(nullptr, nullptr);
  replay.CollectRects(*scene.root);

  const int frames = 5;
  uint32_t oursDraws = 0, plainDraws = 0;
  bench::Seconds([&] { oursDraws = OursFrame(p, scene); }, frames);
  bench::Seconds([&] { plainDraws = PlainFrame(p, replay); }, frames);
  bench::CompareFrames(state, [&] { OursFrame(p, scene); }, [&] { PlainFrame(p, replay); }, frames);
  state.counters["ours_gl_draws"] = oursDraws;
  state.counters["plain_gl_draws"] = plainDraws;
  state.counters["windows"] = double(replay.hitRects.size());
  state.counters["rects"] = double(replay.rects.size() / 4);
}
BENCHMARK(BM_EditorToolkitFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
