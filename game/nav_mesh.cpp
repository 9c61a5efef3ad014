/*
 * Turns a mesh into a walk graph and answers questions about it: which node is nearest, whether a
 * point is inside, whether a segment crosses the border. Build marks the blocked faces, makes
 * nodes of the edges beside walkable faces and borders of those walkable on one side only, then
 * prepares a packed copy and two grids that speed up the queries. These are derived from nodes and
 * borderEdges and go stale if either is changed by hand; where a grid is absent, the query scans
 * the plain list. The avoidance circles act on the graph through the node weights.
 */
#include "game/nav_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "foundation/camera.h"
#include "foundation/matrix.h"
#include "game/nav_geometry.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

const uint32_t kRegionColours[kRegionColourCount] = {
    0x80ff0000, 0x8000ff00, 0x800000ff, 0x80ffff00, 0x80ff00ff, 0x8000ffff, 0x80ff8000,
    0x808000ff, 0x8000ff80, 0x80ff0080, 0x8080ff00, 0x800080ff, 0x80804000, 0x80408000,
    0x80004080, 0x80800040, 0x80ffffff, 0x80808080, 0x80400040, 0x80c0c080,
};

namespace {

// Not owned. DrawPathDebug tests paths against this mesh, so the destructor has to clear the
// pointer.
const cl_NavMesh* g_lastDrawn = nullptr;

// Meaningful only after Build has written the state for its mask. The mark sits on the source
// mesh, so building a second walk mesh from it overwrites the first one's marks.
bool FaceWalkable(const base::cl_Mesh::Face* face) { return face->state == 0; }

}  // namespace

cl_NavMesh::~cl_NavMesh() {
  if (g_lastDrawn == this) g_lastDrawn = nullptr;
}

const cl_NavMesh* cl_NavMesh::LastDrawn() { return g_lastDrawn; }

// The caller owns the result. The source mesh is changed as well, and the nodes keep pointers to
// its edges.
cl_NavMesh* cl_NavMesh::Create(base::cl_Mesh& mesh, uint32_t blockedMask) {
  cl_NavMesh* nav = new cl_NavMesh;
  nav->Build(mesh, blockedMask);
  return nav;
}

void cl_NavMesh::Build(base::cl_Mesh& mesh, uint32_t blockedMask) {
  nodes.clear();
  borderEdges.clear();
  m_cellStart.clear();
  m_cellItems.clear();
  m_unplaced.clear();
  pathNodes.clear();
  pathCost = 0.0f;
  m_packedNodes = nullptr;
  m_packedCount = 0;
  m_nodeGridW = m_nodeGridH = 0;

  mesh.ResetNormals();
  mesh.ResetTexCoords();
  // Welding has to come before the neighbours and edges are built: faces share an edge only if
  // they share its vertices, and an edge held twice would look like a border from both sides.
  mesh.WeldVertices(0.01f);
  mesh.BuildFaceNeighbours();
  mesh.BuildEdges();

  // All faces are marked before the first edge is looked at, since an edge needs the state of both
  // its sides.
  for (base::cl_Mesh::Face* face : mesh.faces) {
    face->ComputeCenter();
    face->state = (blockedMask & ZoneBit(face->zone)) ? 1u : 0u;
  }

  // An edge borders one or two faces; only its first two count as its sides.
  auto walkableSides = [](const base::cl_Mesh::Edge* e) {
    int count = 0;
    if (e->faces.Count() >= 1 && FaceWalkable(e->faces[0])) ++count;
    if (e->faces.Count() >= 2 && FaceWalkable(e->faces[1])) ++count;
    return count;
  };

  size_t nodeCount = 0;
  for (const base::cl_Mesh::Edge* e : mesh.edges)
    if (walkableSides(e) > 0) ++nodeCount;
  nodes.reserve(nodeCount);  // the graph holds pointers into the vector

  for (base::cl_Mesh::Edge* e : mesh.edges) {
    const int sides = walkableSides(e);
    if (sides == 0) continue;
    NavNode node;
    node.edge = e;
    node.position = e->center;
    if (sides == 1) {
      const Vector3& e0 = e->a->position;
      const Vector3& e1 = e->b->position;
      // The perpendicular of an edge can point either way; the centre of the walkable face
      // decides. Ends at x = 1 and x = 0 on z = 0 give n = (0, 0, 1). With the face's centre at z
      // = -1 the product is positive and n is kept; otherwise the ends are swapped along with the
      // sign, so a, b and the normal keep one orientation to each other.
      const Vector2 d(e0.x - e1.x, e0.z - e1.z);
      const float len = d.Length();
      Vector3 n;
      if (len != 0.0f) n = Vector3(-d.y / len, 0.0f, d.x / len);
      const base::cl_Mesh::Face* inside = FaceWalkable(e->faces[0]) ? e->faces[0] : e->faces[1];
      const Vector3& c = inside->center;
      NavBorderEdge border;
      if (n.x * (e->center.x - c.x) + n.z * (e->center.z - c.z) > 0.0f) {
        border = {e0, e1, n};
      } else {
        border = {e1, e0, -n};
      }
      borderEdges.push_back(border);
      // Moves the node one unit inwards, off the border itself. A zero-length edge has no normal,
      // so its node stays at the centre.
      node.position = e->center - border.normal;
    }
    nodes.push_back(std::move(node));
  }

  // Each edge's node found through a map; the links come out in the same order as
  // a search of the node list would give them.
  std::unordered_map<const base::cl_Mesh::Edge*, NavNode*> nodeOf;
  nodeOf.reserve(nodes.size());
  // Pointers are taken only now that the vector is complete; growing nodes later could leave the
  // neighbour links dangling.
  for (NavNode& n : nodes) nodeOf.emplace(n.edge, &n);
  for (NavNode& n : nodes) {
    const base::cl_Mesh::Edge* own = n.edge;
    const int faceCount = own->faces.Count() < 2 ? own->faces.Count() : 2;
    for (int f = 0; f < faceCount; ++f) {
      const base::cl_Mesh::Face* face = own->faces[f];
      if (!FaceWalkable(face)) continue;
      for (int i = 0; i < face->edges.Count(); ++i) {
        const base::cl_Mesh::Edge* other = face->edges[i];
        if (other == own) continue;
        // An edge with more than two faces can lack a node, when the first two are blocked and
        // this one comes third, so the lookup may find nothing.
        auto it = nodeOf.find(other);
        if (it != nodeOf.end()) n.neighbours.push_back(it->second);
      }
    }
  }
  // BuildNodeGrid asks PackedValid(), so the packed copy has to be made before it.
  BuildBorderGrid();
  BuildPacked();
  BuildNodeGrid();
}

// Copies the graph into flat arrays that link by index instead of by pointer. m_packedNodes and
// m_packedCount are set last, so an early return leaves them saying that there is no copy.
void cl_NavMesh::BuildPacked() {
  m_packedNodes = nullptr;
  m_packedCount = 0;
  m_packed.clear();
  m_links.clear();
  m_overflow.clear();
  m_weight.clear();
  const size_t n = nodes.size();
  if (n >= kNoNode) return;
  m_packed.reserve(n);
  m_overflow.reserve(n);
  m_weightsOne = true;
  for (const NavNode& node : nodes) {
    PackedNode packed = {node.position.x, node.position.y, node.position.z, 0, {}, 0.0f, kNoNode, 0, 0};
    if (node.neighbours.size() >= kNoNode) return;
    packed.linkCount = static_cast<uint32_t>(node.neighbours.size());
    // Where this node's links would start in m_links. The offset is recorded for each node, but
    // only one with more than kInlineLinks links stores any there, and then it stores all of them.
    m_overflow.push_back(static_cast<uint32_t>(m_links.size()));
    for (size_t k = 0; k < node.neighbours.size(); ++k) {
      const NavNode* other = node.neighbours[k];
      // A pointer below the array turns into a huge index, so one comparison covers both ends.
      const size_t to = static_cast<size_t>(other - nodes.data());
      if (to >= n) return;  // a link out of the graph: no packed copy
      // The length exactly as the search computes it from the two positions.
      const Link link = {static_cast<uint32_t>(to), (node.position - other->position).Length()};
      if (packed.linkCount <= kInlineLinks)
        packed.links[k] = link;
      else
        m_links.push_back(link);
    }
    m_packed.push_back(packed);
    if (node.weight != 1.0f) m_weightsOne = false;
  }
  // The offsets were cut to 32 bits above, so a link list too long for that voids the copy.
  if (m_links.size() >= kNoNode) return;
  m_search = 0;
  m_weight.reserve(n);
  for (const NavNode& node : nodes) m_weight.push_back(node.weight);
  m_packedNodes = nodes.data();
  m_packedCount = n;
}

void cl_NavMesh::BuildNodeGrid() {
  m_nodeCellStart.clear();
  m_nodeCells.clear();
  m_nodeGridW = m_nodeGridH = 0;
  // Small meshes scan; positions that are no numbers make the nearest node a
  // matter of the scan's order, so they scan too.
  if (!PackedValid() || nodes.size() < 64) return;
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Vector3& p = nodes[i].position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    if (i == 0 || p.x < x0) x0 = p.x;
    if (i == 0 || p.x > x1) x1 = p.x;
    if (i == 0 || p.z < z0) z0 = p.z;
    if (i == 0 || p.z > z1) z1 = p.z;
  }
  // About four nodes per square cell, at most 1024 cells a side.
  const double w = std::max<double>(static_cast<double>(x1) - x0, 1e-3);
  const double h = std::max<double>(static_cast<double>(z1) - z0, 1e-3);
  // For 256 nodes over 160 by 160 units this gives sqrt(25600 * 4 / 256) = 20, so 8 cells span a
  // side. The one added to each count below takes the nodes lying exactly on the far line.
  double size = std::sqrt(w * h * 4.0 / static_cast<double>(nodes.size()));
  size = std::max({size, w / 1024.0, h / 1024.0});
  if (!(size > 0.0) || !std::isfinite(size)) return;
  m_nodeCellSize = static_cast<float>(size);
  m_nodeGridX = x0;
  m_nodeGridZ = z0;
  m_nodeGridW = std::min(static_cast<int>(w / size) + 1, 1025);
  m_nodeGridH = std::min(static_cast<int>(h / size) + 1, 1025);
  const size_t cells = static_cast<size_t>(m_nodeGridW) * static_cast<size_t>(m_nodeGridH);
  std::vector<uint32_t> cellOf(nodes.size());
  // A counting sort: count the nodes per cell, sum the counts into starts, then place the nodes.
  // Counts of 2, 0 and 3 become starts 0, 2, 2, 5, and cell c owns the items from start c up to
  // start c + 1.
  m_nodeCellStart.assign(cells + 1, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int cx = NodeCell(nodes[i].position.x, m_nodeGridX, m_nodeGridW);
    const int cz = NodeCell(nodes[i].position.z, m_nodeGridZ, m_nodeGridH);
    cellOf[i] = static_cast<uint32_t>(cz * m_nodeGridW + cx);
    ++m_nodeCellStart[cellOf[i] + 1];
  }
  for (size_t c = 0; c < cells; ++c) m_nodeCellStart[c + 1] += m_nodeCellStart[c];
  m_nodeCells.resize(nodes.size());
  std::vector<uint32_t> fill(m_nodeCellStart.begin(), m_nodeCellStart.end() - 1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Vector3& p = nodes[i].position;
    m_nodeCells[fill[cellOf[i]]++] = {p.x, p.y, p.z, static_cast<uint32_t>(i)};
  }
}

// Clamps to the grid, so the search for a point outside begins at an edge cell. The negated test
// also sends a NaN to cell 0.
int cl_NavMesh::NodeCell(float v, float origin, int count) const {
  const double c = std::floor((static_cast<double>(v) - origin) / m_nodeCellSize);
  if (!(c >= 0.0)) return 0;
  if (c >= count - 1) return count - 1;
  return static_cast<int>(c);
}

// Searches square rings of cells outwards from the point's own cell. A result of -1 means the grid
// cannot tell, and FindNearestNode then scans all nodes.
int cl_NavMesh::NearestByGrid(const Vector3& point) const {
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return -1;
  const int cx = NodeCell(point.x, m_nodeGridX, m_nodeGridW);
  const int cz = NodeCell(point.z, m_nodeGridZ, m_nodeGridH);
  const double cs = m_nodeCellSize;
  int best = -1;
  float bestDist = 0.0f;
  auto scan = [&](int x, int z) {
    const size_t c = static_cast<size_t>(z) * static_cast<size_t>(m_nodeGridW) + static_cast<size_t>(x);
    for (uint32_t k = m_nodeCellStart[c]; k < m_nodeCellStart[c + 1]; ++k) {
      const CellNode& n = m_nodeCells[k];
      const float d = (Vector3(n.x, n.y, n.z) - point).LengthSquared();
      // Ties go to the lowest index, as in a scan in index order.
      if (best < 0 || d < bestDist || (d == bestDist && static_cast<int>(n.index) < best)) {
        best = static_cast<int>(n.index);
        bestDist = d;
      }
    }
  };
  // The farthest side of the grid sets the last ring, so all cells are covered if no ring ends the
  // search early.
  const int maxR = std::max({cx, m_nodeGridW - 1 - cx, cz, m_nodeGridH - 1 - cz});
  for (int r = 0; r <= maxR; ++r) {
    const int xa = std::max(cx - r, 0), xb = std::min(cx + r, m_nodeGridW - 1);
    for (int z = std::max(cz - r, 0); z <= std::min(cz + r, m_nodeGridH - 1); ++z) {
      if (z == cz - r || z == cz + r) {
        for (int x = xa; x <= xb; ++x) scan(x, z);
      } else {
        if (cx - r >= 0) scan(cx - r, z);
        if (r > 0 && cx + r < m_nodeGridW) scan(cx + r, z);
      }
    }
    if (best < 0) continue;
    // Nodes not scanned yet lie beyond the block of scanned cells; stop once the
    // nearest of them must be farther, with room for rounding.
    double bound = std::numeric_limits<double>::infinity();
    // Only sides with cells left to scan limit the bound; with none left it stays infinite and the
    // loop ends. For cells of 20 and a point in the middle of its cell, ring 0 reaches 10 to each
    // side and ring 1 reaches 30, so a best node 25 away is settled after ring 1. Height can only
    // add to a distance, so a planar bound is enough.
    if (cx - r > 0) bound = std::min(bound, point.x - (m_nodeGridX + (cx - r) * cs));
    if (cx + r < m_nodeGridW - 1) bound = std::min(bound, m_nodeGridX + (cx + r + 1) * cs - point.x);
    if (cz - r > 0) bound = std::min(bound, point.z - (m_nodeGridZ + (cz - r) * cs));
    if (cz + r < m_nodeGridH - 1) bound = std::min(bound, m_nodeGridZ + (cz + r + 1) * cs - point.z);
    bound -= cs * 1e-3;
    // For a point on a cell line the allowance can push the bound below zero, and its square alone
    // could then pass the test.
    if (bound > 0.0 && bound * bound * (1.0 - 1e-5) > bestDist) break;
  }
  // Distances beyond the float range tie; the scan settles those.
  if (best < 0 || !(bestDist < std::numeric_limits<float>::infinity())) return -1;
  return best;
}

int cl_NavMesh::FindNearestNode(const Vector3& point) const {
  if (m_nodeGridW > 0 && PackedValid()) {
    const int found = NearestByGrid(point);
    if (found >= 0) return found;
  }
  int best = -1;
  float bestDist = 0.0f;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const float d = (nodes[i].position - point).LengthSquared();
    // The strict comparison keeps the lowest index on a tie, matching the grid. An empty graph
    // gives -1.
    if (best < 0 || d < bestDist) {
      best = static_cast<int>(i);
      bestDist = d;
    }
  }
  return best;
}

bool cl_NavMesh::IsInside(const Vector3& point) const {
  // Crossings of the ray from the point along (1, 1). Each edge counts its end
  // points half-open (one side of the ray's line strictly, the other on or past it),
  // so a ray through a corner of the outline counts that corner once, not twice.
  const Vector2 o = PlanarXZ(point);
  bool inside = false;
  for (const NavBorderEdge& b : borderEdges) {
    const Vector2 a = PlanarXZ(b.a), c = PlanarXZ(b.b);
    // Signed offset from the ray's line, zero on it. For the point (0, 0) and an edge from (3, 0)
    // to (0, 3), sa = 3 and sc = -3, so u = 0.5 and the crossing is (1.5, 1.5). That lies ahead of
    // the point, and inside flips.
    const float sa = (a.x - o.x) - (a.y - o.y);
    const float sc = (c.x - o.x) - (c.y - o.y);
    if ((sa > 0.0f) == (sc > 0.0f)) continue;
    const float u = sa / (sa - sc);
    const float px = a.x + u * (c.x - a.x), py = a.y + u * (c.y - a.y);
    if ((px - o.x) + (py - o.y) >= 0.0f) inside = !inside;
  }
  return inside;
}

// The ray does not end at `to`, so a border beyond it counts as well. A miss returns the zero
// vector, which could also be a real position; only `hit` tells the two apart.
Vector3 cl_NavMesh::ProjectToBorder(const Vector3& from, const Vector3& to, bool* hit) const {
  const Vector2 o = PlanarXZ(from);
  const Vector2 d(to.x - from.x, to.z - from.z);
  float best = 1e29f;
  for (const NavBorderEdge& b : borderEdges) {
    const float t = RaySegmentHit2D(o, d, PlanarXZ(b.a), PlanarXZ(b.b));
    if (t >= 0.0f && t < best) best = t;
  }
  const bool met = best < 1e29f;
  if (hit) *hit = met;
  if (!met) return {};
  return {from.x + best * d.x, from.y, from.z + best * d.y};
}

// Files each border edge under all cells its bounding box covers, which can be more than it passes
// through but not fewer. With under 32 edges m_cellStart stays empty, which sends CrossesBorder to
// its plain scan.
void cl_NavMesh::BuildBorderGrid() {
  m_cells.clear();
  m_cellStart.clear();
  m_cellItems.clear();
  m_unplaced.clear();
  m_gridW = m_gridH = 0;
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  bool any = false;
  auto finite = [](const NavBorderEdge& e) {
    return std::isfinite(e.a.x) && std::isfinite(e.a.z) && std::isfinite(e.b.x) && std::isfinite(e.b.z);
  };
  for (const NavBorderEdge& e : borderEdges) {
    if (!finite(e)) continue;
    for (const Vector3* v : {&e.a, &e.b}) {
      if (!any || v->x < x0) x0 = v->x;
      if (!any || v->x > x1) x1 = v->x;
      if (!any || v->z < z0) z0 = v->z;
      if (!any || v->z > z1) z1 = v->z;
      any = true;
    }
  }
  // Edge i has its ends at 2i and 2i + 1; CrossesBorder checks the size before relying on this.
  m_borderEnds.clear();
  for (const NavBorderEdge& e : borderEdges) {
    m_borderEnds.push_back(PlanarXZ(e.a));
    m_borderEnds.push_back(PlanarXZ(e.b));
  }
  if (borderEdges.size() < 32 || !any) return;
  // About one cell per border edge, square cells, at most 512 a side.
  const double w = std::max<double>(x1 - x0, 1e-3), h = std::max<double>(z1 - z0, 1e-3);
  // 100 edges over 200 by 200 units give sqrt(40000 / 100) = 20, hence 11 cells a side with the
  // extra one. The minimum on the next line keeps a long, thin area from needing too many cells.
  double size = std::sqrt(w * h / static_cast<double>(borderEdges.size()));
  size = std::max({size, w / 512.0, h / 512.0});
  if (!(size > 0.0) || !std::isfinite(size)) return;
  m_cellSize = static_cast<float>(size);
  m_gridX = x0;
  m_gridZ = z0;
  m_gridW = static_cast<int>(w / size) + 1;
  m_gridH = static_cast<int>(h / size) + 1;
  m_cells.assign(static_cast<size_t>(m_gridW) * static_cast<size_t>(m_gridH), {});
  for (uint32_t i = 0; i < borderEdges.size(); ++i) {
    const NavBorderEdge& e = borderEdges[i];
    if (!finite(e)) {
      // An edge without finite ends fits no cell, so CrossesBorder tests it separately after the
      // cells.
      m_unplaced.push_back(i);
      continue;
    }
    int cx0, cz0, cx1, cz1;
    CellRange(std::min(e.a.x, e.b.x), std::min(e.a.z, e.b.z), std::max(e.a.x, e.b.x), std::max(e.a.z, e.b.z),
              0, cx0, cz0, cx1, cz1);
    for (int z = cz0; z <= cz1; ++z)
      for (int x = cx0; x <= cx1; ++x)
        m_cells[static_cast<size_t>(z) * static_cast<size_t>(m_gridW) + static_cast<size_t>(x)].push_back(i);
  }
  // The same lists end to end, for the queries.
  m_cellStart.assign(1, 0);
  m_cellItems.clear();
  for (const std::vector<uint32_t>& cell : m_cells) {
    m_cellItems.insert(m_cellItems.end(), cell.begin(), cell.end());
    m_cellStart.push_back(static_cast<uint32_t>(m_cellItems.size()));
  }
  m_cells.clear();
}

// Positions off the grid become -1 or count before the clamping. With no margin, a box wholly
// outside therefore gives a range that ends before it starts, and a loop over it does nothing.
void cl_NavMesh::CellRange(float x0, float z0, float x1, float z1, int margin, int& cx0, int& cz0, int& cx1,
                           int& cz1) const {
  auto cell = [this](float v, float origin, int count) {
    const double c = std::floor((static_cast<double>(v) - origin) / m_cellSize);
    if (c < 0) return -1;
    if (c >= count) return count;
    return static_cast<int>(c);
  };
  cx0 = std::max(cell(x0, m_gridX, m_gridW) - margin, 0);
  cz0 = std::max(cell(z0, m_gridZ, m_gridH) - margin, 0);
  cx1 = std::min(cell(x1, m_gridX, m_gridW) + margin, m_gridW - 1);
  cz1 = std::min(cell(z1, m_gridZ, m_gridH) + margin, m_gridH - 1);
}

// The grid only narrows down which edges get the exact test, so both ways through this function
// must agree. Heights are ignored.
bool cl_NavMesh::CrossesBorder(const Vector3& p, const Vector3& q) const {
  const Vector2 a = PlanarXZ(p), b = PlanarXZ(q);
  const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
  if (!m_cellStart.empty() && finite && m_borderEnds.size() == 2 * borderEdges.size()) {
    const Vector2* ends = m_borderEnds.data();
    auto crosses = [&](uint32_t i) { return SegmentsCross2D(a, b, ends[2 * i], ends[2 * i + 1]); };
    // A crossing lies on the segment and in a cell its border edge was filed
    // under: each row of cells is looked at where the segment passes it. The
    // slack covers the rounding of the float test and of the cell arithmetic.
    const double ax = a.x, az = a.y, dx = static_cast<double>(b.x) - ax, dz = static_cast<double>(b.y) - az;
    const double cs = m_cellSize, gx = m_gridX, gz = m_gridZ, inv = 1.0 / cs;
    const double slack = cs * 1e-3 + 1e-5 * (std::fabs(ax) + std::fabs(az) + std::fabs(dx) + std::fabs(dz) +
                                             std::fabs(gx) + std::fabs(gz) + cs * (m_gridW + m_gridH));
    // Multiplying by the inverse rounds differently from dividing, by far less
    // than the slack.
    auto cellOf = [inv](double v, double origin, int count) {
      const double c = (v - origin) * inv;
      return c < 0.0 ? 0 : c > count - 1 ? count - 1 : static_cast<int>(c);
    };
    const double zLo = std::min(az, az + dz), zHi = std::max(az, az + dz);
    const double zMin = zLo - slack, zMax = zHi + slack;
    const double xMin = std::min(ax, ax + dx) - slack, xMax = std::max(ax, ax + dx) + slack;
    if (zMax < gz || xMax < gx || zMin >= gz + m_gridH * cs || xMin >= gx + m_gridW * cs) {
      // Wholly outside the grid: only edges that were not filed can cross.
    } else {
      const int cz0 = cellOf(zMin, gz, m_gridH), cz1 = cellOf(zMax, gz, m_gridH);
      // Across a row the segment runs between the x at the row's lower and upper
      // lines (within the segment's own z range); a slope beyond the double range
      // takes the segment's whole x range.
      const double slope = dz != 0.0 ? dx / dz : 0.0;
      const bool sloped = dz != 0.0 && std::isfinite(slope);
      const int rowCells = m_gridW;
      for (int z = cz0; z <= cz1; ++z) {
        double lo = xMin, hi = xMax;
        if (sloped) {
          const double z0 = std::max(gz + z * cs - slack, zLo), z1 = std::min(gz + (z + 1) * cs + slack, zHi);
          if (z0 > z1) continue;
          const double xa = ax + (z0 - az) * slope, xb = ax + (z1 - az) * slope;
          lo = std::max(std::min(xa, xb) - slack, xMin);
          hi = std::min(std::max(xa, xb) + slack, xMax);
        }
        const int x0 = cellOf(lo, gx, rowCells), x1 = cellOf(hi, gx, rowCells);
        const size_t row = static_cast<size_t>(z) * static_cast<size_t>(rowCells);
        // The cells of a row lie end to end in m_cellItems, so one loop covers x0 to x1. An edge
        // filed in several cells may be tested more than once, which does not change the answer.
        for (uint32_t k = m_cellStart[row + static_cast<size_t>(x0)];
             k < m_cellStart[row + static_cast<size_t>(x1) + 1]; ++k)
          if (crosses(m_cellItems[k])) return true;
      }
    }
    for (uint32_t i : m_unplaced)
      if (crosses(i)) return true;
    return false;
  }
  // Reached when there is no grid or when an end of the segment is not finite.
  for (const NavBorderEdge& e : borderEdges)
    if (SegmentsCross2D(a, b, PlanarXZ(e.a), PlanarXZ(e.b))) return true;
  return false;
}

// Clears the parent of this node and of the nodes joined to it through others that still have one.
// A start node without a parent ends the call at once, even if its neighbours are marked.
void cl_NavMesh::ResetVisited(NavNode* node) {
  // An explicit stack: a search can reach far more nodes than the call stack holds.
  if (!node || !node->parent) return;
  node->parent = nullptr;
  std::vector<NavNode*> pending{node};
  while (!pending.empty()) {
    NavNode* n = pending.back();
    pending.pop_back();
    for (auto it = n->neighbours.rbegin(); it != n->neighbours.rend(); ++it) {
      if ((*it)->parent) {
        (*it)->parent = nullptr;
        // The parent is cleared on pushing, not on popping, so no node is pushed twice and cycles
        // in the graph come to an end.
        pending.push_back(*it);
      }
    }
  }
}

namespace {

// Falls with the squared distance from 5100 at the centre to 100 on the rim. Radius 10 and
// distance 5 give 75 / 100 * 5000 + 100 = 3850.
float CircleFactor(float dsq, float rsq) { return ((rsq - dsq) / rsq) * 5000.0f + 100.0f; }

}  // namespace

// Starts from 1 on each call, so earlier circles do not linger and a null list clears them. Where
// circles overlap, their factors multiply.
void cl_NavMesh::ApplyAvoidance(const AvoidCircleList* circles) {
  for (NavNode& n : nodes) n.weight = 1.0f;
  if (circles) {
    for (const AvoidCircle& c : *circles) {
      const float rsq = c.radius * c.radius;
      for (NavNode& n : nodes) {
        const float dx = n.position.x - c.x, dz = n.position.z - c.z;
        const float dsq = dx * dx + dz * dz;
        if (dsq <= rsq) n.weight = n.weight * CircleFactor(dsq, rsq);
      }
    }
  }
  if (!PackedValid()) return;
  // The packed copy holds weights of its own, which have to follow those in nodes; m_weightsOne
  // records that none differs from 1.
  m_weightsOne = true;
  for (size_t i = 0; i < nodes.size(); ++i) {
    m_weight[i] = nodes[i].weight;
    if (nodes[i].weight != 1.0f) m_weightsOne = false;
  }
}

// Gives a free point the weight that ApplyAvoidance would give a node there, so the two loops have
// to change together.
float AvoidanceFactorAt(const AvoidCircleList* circles, const Vector3& point) {
  float w = 1.0f;
  if (!circles) return w;
  for (const AvoidCircle& c : *circles) {
    const float rsq = c.radius * c.radius;
    const float dx = point.x - c.x, dz = point.z - c.z;
    const float dsq = dx * dx + dz * dz;
    if (dsq <= rsq) w = w * CircleFactor(dsq, rsq);
  }
  return w;
}

// The comparison is strict: a point exactly on the rim is outside here, though AvoidanceFactorAt
// still counts it.
bool IsInsideAnyCircle(const AvoidCircleList* circles, float x, float z) {
  if (!circles) return false;
  for (const AvoidCircle& c : *circles) {
    const float dx = x - c.x, dz = z - c.z;
    if (c.radius * c.radius > dx * dx + dz * dz) return true;
  }
  return false;
}

// Measures from the centre to the nearest point of the segment, so a segment passing through a
// circle counts even when both its ends lie outside.
bool SegmentTouchesAnyCircle(const AvoidCircleList* circles, const Vector3& p, const Vector3& q) {
  if (!circles) return false;
  for (const AvoidCircle& c : *circles) {
    const Segment2D s{PlanarXZ(p), PlanarXZ(q)};
    if (c.radius > s.DistanceToPoint({c.x, c.z})) return true;
  }
  return false;
}

// ---- debug drawing ----

void cl_NavMesh::DrawDebug(base::cl_Camera* camera) {
  grSet3DMode();
  grSetCamera(camera);
  grSetWorldTransform(base::Matrix4::kIdentity);
  grSetZEnable(false);
  g_lastDrawn = this;
  const Vector3 up(0.0f, 0.1f, 0.0f);
  for (const NavNode& n : nodes)
    for (const NavNode* m : n.neighbours) grDrawLine3D(n.position + up, m->position + up, 0xff00ff00);
  for (const NavNode& n : nodes) grDrawCross3D(n.position + up, 0xff00c0c0, 2.0f);
  for (const NavBorderEdge& b : borderEdges) {
    grDrawLine3D(b.a + up, b.b + up, 0x640000ff);
    const Vector3 mid = (b.a + b.b) * 0.5f + up;
    grDrawLine3D(mid, mid + b.normal * 10.0f, 0x640000ff);
  }
  grSetZEnable(true);
  grSet2DMode();
}

namespace {

// The table's own top byte is masked out and the caller's alpha put in its place. Zones past the
// end of the table wrap round to its start.
uint32_t RegionColour(uint32_t zone, uint32_t alpha) {
  return (kRegionColours[zone % kRegionColourCount] & 0x00ffffffu) | (alpha << 24);
}

}  // namespace

void DrawMeshRegions3D(const base::cl_Mesh& mesh, uint32_t blockedMask) {
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    const uint32_t colour = RegionColour(f->zone, (blockedMask & cl_NavMesh::ZoneBit(f->zone)) ? 0x40 : 0x80);
    const auto& v = f->vertices;
    // Splits the face into a fan around vertex 0, which suits convex faces: a quad gives the
    // triangles 0, 1, 2 and 0, 2, 3.
    for (int i = 2; i < v.Count(); ++i) {
      const Vector3& a = v[0]->position;
      const Vector3& b = v[i - 1]->position;
      const Vector3& c = v[i]->position;
      grDrawTriangle3D(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, colour);
    }
  }
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    const auto& v = f->vertices;
    for (int i = 0; i < v.Count(); ++i)
      grDrawLine3D(v[i]->position, v[(i + 1) % v.Count()]->position, 0x20000000);
  }
}

namespace {

using EditorVertex = win32dx9::DIFFBITMAPVERTEX;

bool FiniteView(const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void AddEditorVertex(std::vector<EditorVertex>& out, float x, float y, uint32_t colour) {
  // Depth and 1/w as the 2D batch sets them; the texture coordinates are not sampled.
  out.push_back({x, y, 0.5f, 0.5f, colour, 0.0f, 0.0f});
}

}  // namespace

void cl_NavMesh::DrawEditor(const base::cl_Mesh& mesh, const base::cl_Camera2D& view) {
  gpu::Device* device = grGetD3DDevice();
  if (!device) return;
  // Every fill and outline is one vertex array in one draw: all of them blend at the
  // same alpha, so the colour rides in the vertices, and a draw keeps its triangles'
  // order, so the pixels are those of one shape after another.
  static std::vector<EditorVertex> vertices;
  // The static array keeps its memory between calls, so it has to be emptied here, and two threads
  // must not draw at once.
  vertices.clear();
  auto toView = [&view](const base::cl_Mesh::Vertex* v) {
    Vector2 out;
    return view.WorldToView(out, v->position.x, v->position.z);
  };
  constexpr uint32_t kAlpha = 0x80, kOutline = 0x80000000u;
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    const uint32_t colour = RegionColour(f->zone, kAlpha);
    const auto& v = f->vertices;
    for (int i = 2; i < v.Count(); ++i) {
      const Vector2 a = toView(v[0]), b = toView(v[i - 1]), c = toView(v[i]);
      // A corner that does not map to finite view coordinates drops only its own triangle; the
      // rest of the face is still drawn.
      if (!FiniteView(a) || !FiniteView(b) || !FiniteView(c)) continue;
      AddEditorVertex(vertices, a.x, a.y, colour);
      AddEditorVertex(vertices, b.x, b.y, colour);
      AddEditorVertex(vertices, c.x, c.y, colour);
    }
  }
  // Outlines are added after all the fills so that they lie on top. A quad face adds 6 vertices
  // for its fill and 4 * 6 for its edges, 10 triangles in all.
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    const auto& v = f->vertices;
    for (int i = 0; i < v.Count(); ++i) {
      const Vector2 a = toView(v[i]), b = toView(v[(i + 1) % v.Count()]);
      if (!FiniteView(a) || !FiniteView(b)) continue;
      float x[4], y[4];
      grLineQuad(a.x, a.y, b.x, b.y, 1.0f, x, y);
      for (int k : {0, 1, 2, 0, 2, 3}) AddEditorVertex(vertices, x[k], y[k], kOutline);
    }
  }
  if (vertices.empty()) return;
  grSetAlphaBlendStates((kAlpha << 24) | 0x00ffffffu);
  device->SetFVF(EditorVertex::FVF);
  device->DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, uint32_t(vertices.size() / 3), vertices.data(),
                          sizeof(EditorVertex));
}

// Draws the path flat at height 1. Crossings are judged against the mesh drawn last, which may not
// be the one the path was planned on; without such a mesh no segment is marked.
void DrawPathDebug(const WayPointList& list) {
  const cl_NavMesh* nav = cl_NavMesh::LastDrawn();
  const WayPoint* prev = nullptr;
  for (const WayPoint& w : list) {
    const Vector3 p(w.position.x, 1.0f, w.position.z);
    if (prev) {
      const Vector3 q(prev->position.x, 1.0f, prev->position.z);
      const bool crosses = nav && nav->CrossesBorder(prev->position, w.position);
      grDrawLine3D(q, p, crosses ? 0xffffff00 : 0xffff00ff);
    }
    prev = &w;
  }
  for (const WayPoint& w : list) {
    const Vector3 p(w.position.x, 1.0f, w.position.z);
    // The first matching test wins, so a point with several of these bits shows one cross. A point
    // with none of them gets the larger cross.
    if (w.flags & 0x10)
      grDrawCross3D(p, 0xff00ff00, 4.0f);
    else if (w.flags & 0x08)
      grDrawCross3D(p, 0xffffff00, 4.0f);
    else if (w.flags & 0x06)
      grDrawCross3D(p, 0xff0000ff, 4.0f);
    else
      grDrawCross3D(p, 0xffff0000, 6.0f);
  }
}
