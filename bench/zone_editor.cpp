// One frame of the zone editor over a generated walk mesh of 20 000 triangles in 20
// zones, the left button held at a pointer that moves every frame: painting, the
// coloured mesh, its outlines and the palette, on the headless device. The plain loop
// of the same run tests every triangle at the pointer and draws the same triangles and
// outlines from one vertex array, colours in the vertices, in two draws.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/nav_mesh_editor.h"
#include "foundation/camera.h"
#include "foundation/module.h"
#include "game/nav_mesh.h"
#include "game/zone_info.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace {

// Times the editor's frame against a hand-written loop that does the same painting and drawing.
// The first GetPlatform call opens the device and writes the mesh and its zone file, so it has to
// come before the editor is created. BM_ZoneEditorFrame copies the editor's loaded mesh into a
// PlainMesh, then runs frames of both kinds in the same window. They share one frame counter, the
// system's mouse position and the editor's camera and current zone, but each paints its own zones.
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kCells = 100;  // kCells x kCells squares, two triangles each

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("zone_editor", kWidth, kHeight) {
    if (!ok) return;
    const std::filesystem::path work = folder / "work";
    std::filesystem::create_directories(work);
    std::filesystem::copy(std::filesystem::path(QUARVEL_SOURCE_DIR "/data/fonts"), work / "fonts",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    // The relative name "walk.xml", here and in BM_ZoneEditorFrame, resolves against this folder,
    // so the process has to stay in it.
    std::filesystem::current_path(work);
    UseSystemFont();
    base::RegisterMeshImporters();
    WriteMesh("walk.xml");
  }

  // A jittered grid 2000 x 1000 units large; the zone file gives each band of cells
  // its zone.
  static void WriteMesh(const char* path) {
    std::string s;
    s.reserve(4 << 20);
    s += "<mesh><sharedgeometry vertexcount=\"" + std::to_string((kCells + 1) * (kCells + 1)) +
         "\"><vertexbuffer positions=\"true\">";
    // Long enough for the longest line: two faces with five-digit indices take 80 characters.
    char line[128];
    for (int r = 0; r <= kCells; ++r)
      for (int c = 0; c <= kCells; ++c) {
        const bool inner = r > 0 && c > 0 && r < kCells && c < kCells;
        // Moves inner points by -2 to 2 units and keeps the outline straight. For c = 1, r = 1 the
        // shifts are 10 % 5 - 2 = -2 and 6 % 5 - 2 = -1, so the point lands at (18, 9). With
        // points 20 and 10 units apart, this is too little to flip a triangle.
        const float jx = inner ? float((c * 7 + r * 3) % 5 - 2) : 0.0f, jz = inner ? float((r * 5 + c) % 5 - 2) : 0.0f;
        std::snprintf(line, sizeof line, "<vertex><position x=\"%g\" y=\"0\" z=\"%g\"/></vertex>",
                      double(float(c) * 20.0f + jx), double(float(r) * 10.0f + jz));
        s += line;
      }
    s += "</vertexbuffer></sharedgeometry><submeshes><submesh material=\"Walk\"><faces count=\"" +
         std::to_string(2 * kCells * kCells) + "\">";
    auto at = [](int c, int r) { return r * (kCells + 1) + c; };
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c) {
        std::snprintf(line, sizeof line, "<face v1=\"%d\" v2=\"%d\" v3=\"%d\"/><face v1=\"%d\" v2=\"%d\" v3=\"%d\"/>",
                      at(c, r), at(c, r + 1), at(c + 1, r + 1), at(c, r), at(c + 1, r + 1), at(c + 1, r));
        s += line;
      }
    s += "</faces></submesh></submeshes></mesh>";
    // The temporary stream closes at the end of this statement, so Import below reads a complete
    // file.
    std::ofstream(path, std::ios::binary) << s;
    base::cl_Mesh mesh;
    if (!base::cl_Mesh::Import(path, nullptr, &mesh)) return;
    for (base::cl_Mesh::Face* f : mesh.faces) {
      f->ComputeCenterAndNormal();
      // Faces come in pairs per cell, row by row, so index / 2 is the cell and % kCells its
      // column. Face 4321 is in cell 2160, column 60, and gets zone 12.
      f->zone = uint32_t(f->index / 2 % kCells / 5);  // 20 bands across
    }
    ZoneInfo::Write(mesh, ZoneInfo::FileNameFor(path).c_str());
  }
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// The pointer of frame i, held down, sweeping over the mesh.
void MovePointer(int frame, bool press) {
  base::InputEvent e;
  e.type = press ? base::InputEvent::BUTTON_DOWN : base::InputEvent::MOUSE_MOVE;
  // Stays within x 100 to 1179 and y 60 to 659, inside the window. Frame 30 gives 1110 % 1080 = 30
  // and 690 % 600 = 90, so the pointer is at (130, 150).
  e.x = int16_t(100 + (frame * 37) % 1080);
  e.y = int16_t(60 + (frame * 23) % 600);
  base::cl_System::Get()->HandleEvent(e);
}

// The plain loop's own copy of the mesh: corners in x/z and a zone per triangle.
struct PlainMesh {
  std::vector<float> x, z;
  // Three entries in corners per triangle, each an index into x, z and view.
  std::vector<uint32_t> corners, zones;
  std::vector<win32dx9::DIFFBITMAPVERTEX> vertices;
  // Screen position of each vertex, recomputed every frame; it must be sized to match x before
  // PlainFrame runs.
  std::vector<Vector2> view;
};

void PlainFrame(const bench::WindowedSystem& p, PlainMesh& m, const base::cl_Camera2D& camera, int zone) {
  // Painting: every triangle holding the pointer takes the zone.
  Vector2 w;
  camera.ViewToWorld(w, float(base::cl_System::GetMouseX()), float(base::cl_System::GetMouseY()));
  const size_t triangles = m.zones.size();
  for (size_t t = 0; t < triangles; ++t) {
    const uint32_t a = m.corners[3 * t], b = m.corners[3 * t + 1], c = m.corners[3 * t + 2];
    auto side = [&](uint32_t i, uint32_t j) {
      // The sign tells on which side of the edge i to j the pointer lies; w.y holds the world z.
      // For corners (0,0), (0,10), (20,10) and pointer (5,5) the three values are -50, -100 and
      // -50: one sign, so inside.
      return (m.x[j] - m.x[i]) * (w.y - m.z[i]) - (m.z[j] - m.z[i]) * (w.x - m.x[i]);
    };
    const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
    // Accepts both windings. Zero counts as inside, so a pointer on a shared edge paints both
    // triangles.
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) m.zones[t] = uint32_t(zone);
  }
  // Drawing: fills, then outlines, from one array.
  for (size_t i = 0; i < m.x.size(); ++i) camera.WorldToView(m.view[i], m.x[i], m.z[i]);
  // Keeps the capacity, so later frames fill the array without allocating.
  m.vertices.clear();
  for (size_t t = 0; t < triangles; ++t) {
    // Replaces the palette's alpha with 0x80, about half opaque; the modulo keeps large zone
    // numbers inside the table.
    const uint32_t colour = (kRegionColours[m.zones[t] % kRegionColourCount] & 0xFFFFFFu) | 0x80000000u;
    for (int k = 0; k < 3; ++k) {
      const Vector2& v = m.view[m.corners[3 * t + size_t(k)]];
      m.vertices.push_back({v.x, v.y, 0.5f, 0.5f, colour, 0, 0});
    }
  }
  // Marks where fills end and outlines begin: 60,000 fill vertices, then 360,000 for outlines, as
  // each of the 60,000 edges becomes a quad of two triangles. An edge between two triangles is
  // drawn twice.
  const size_t fills = m.vertices.size();
  for (size_t t = 0; t < triangles; ++t)
    for (int k = 0; k < 3; ++k) {
      const Vector2& a = m.view[m.corners[3 * t + size_t(k)]];
      const Vector2& b = m.view[m.corners[3 * t + size_t((k + 1) % 3)]];
      float qx[4], qy[4];
      grLineQuad(a.x, a.y, b.x, b.y, 1.0f, qx, qy);
      for (int q : {0, 1, 2, 0, 2, 3}) m.vertices.push_back({qx[q], qy[q], 0.5f, 0.5f, 0x80000000u, 0, 0});
    }
  gpu::Device* d = p.Graphics()->GetDevice();
  grSetAlphaBlendStates(0x80FFFFFFu);
  d->SetFVF(win32dx9::DIFFBITMAPVERTEX::FVF);
  d->DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, uint32_t(fills / 3), m.vertices.data(),
                     sizeof(win32dx9::DIFFBITMAPVERTEX));
  // The count is in triangles, not vertices: 360,000 / 3 = 120,000.
  d->DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, uint32_t((m.vertices.size() - fills) / 3),
                     m.vertices.data() + fills, sizeof(win32dx9::DIFFBITMAPVERTEX));
  // The same palette.
  char text[32];
  for (int i = 0; i < cl_NavMeshEditor::kZoneCount; ++i) {
    const float y = 8.0f + 16.0f * float(i);
    // Drawn before the swatch so that it shows as a 3 pixel frame around it. Zone 7 has y = 120:
    // frame from 117 to 131, swatch from 120 to 128.
    if (i == zone) grDrawFilledRect(5.0f, y - 3.0f, 19.0f, y + 11.0f, kRegionColours[i]);
    grDrawFilledRect(8.0f, y, 16.0f, y + 8.0f, kRegionColours[i]);
    std::snprintf(text, sizeof text, "zone %d", i);
    grPrint(32, int32_t(y) - 8, text, 0xFFFFFFFFu, 1.0f);
  }
}

void BM_ZoneEditorFrame(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  std::unique_ptr<cl_NavMeshEditor> tool(cl_NavMeshEditor::Create(nullptr, "walk.xml"));
  // WriteMesh returns silently when its import fails, so the face count is checked here before
  // anything is timed.
  if (tool->GetMesh().faces.size() != size_t(2 * kCells * kCells)) {
    state.SkipWithError("the generated walk mesh did not load");
    return;
  }
  PlainMesh plain;
  const base::cl_Mesh& mesh = tool->GetMesh();
  for (const base::cl_Mesh::Vertex* v : mesh.vertices) {
    plain.x.push_back(v->position.x);
    plain.z.push_back(v->position.z);
  }
  plain.view.resize(plain.x.size());
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    // Uses the vertex's index as its place in plain.x, so mesh.vertices has to be in index order.
    for (int k = 0; k < 3; ++k) plain.corners.push_back(f->vertices[k]->index);
    // Copied before the first painted frame, so both sides start from the same zones.
    plain.zones.push_back(f->zone);
  }
  base::InputEvent seven;
  seven.type = base::InputEvent::KEY_DOWN;
  seven.character = '7';
  tool->HandleEvent(seven);

  int frame = 0;
  // One press and no release: the later moves all happen with the button down.
  MovePointer(frame, true);
  uint32_t oursDraws = 0, plainDraws = 0;
  auto ours = [&] {
    MovePointer(++frame, false);
    p.Begin2DFrame();
    tool->Update(0.016f);
    tool->Reposition(0.0f, 0.0f);
    oursDraws = p.FinishFrame();
  };
  auto peer = [&] {
    MovePointer(++frame, false);
    p.Begin2DFrame();
    // Takes view and zone from the editor, so both loops draw at the same scale and paint with the
    // same zone.
    PlainFrame(p, plain, tool->GetView(), tool->GetCurrentZone());
    plainDraws = p.FinishFrame();
  };
  // Untimed rounds first, in which the plain loop's vertex array grows to full size.
  for (int i = 0; i < 3; ++i) ours(), peer();
  for (auto _ : state) bench::CompareFrames(state, ours, peer, 5, 5);
  // Draw counts come from the last frame of each kind, not from an average.
  state.counters["ours_gl_draws"] = oursDraws;
  state.counters["plain_gl_draws"] = plainDraws;
  state.counters["triangles"] = double(mesh.faces.size());
}
BENCHMARK(BM_ZoneEditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
