// The walk mesh: a graph over the edges of a walk-area mesh (one node per edge
// that touches a walkable face) plus the outline of the walkable area, with the
// queries, the best-first path search and the path curves that characters walk.
// All planar tests work in the XZ plane (y is up).
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "foundation/vector.h"
#include "graphics/mesh.h"

namespace base {
class cl_Camera;
class cl_Camera2D;
}  // namespace base

struct NavNode {
  NavNode* parent = nullptr;  // null: the running search has not reached the node
  float cost = 0.0f;
  base::cl_Mesh::Edge* edge = nullptr;
  Vector3 position;
  std::vector<NavNode*> neighbours;
  float weight = 1.0f;
  // The search's open-list bookkeeping: the entry that is current for this node.
  uint32_t openStamp = 0;
};

struct NavBorderEdge {
  Vector3 a;
  Vector3 b;
  Vector3 normal;  // unit, outward, y = 0
};

struct AvoidCircle {
  float x = 0.0f;
  float z = 0.0f;
  float radius = 0.0f;
};
using AvoidCircleList = std::vector<AvoidCircle>;

struct WayPoint {
  // The motion used while heading for the point: exactly one of the first five
  // (0 = not chosen yet).
  static constexpr uint32_t FLAG_TURN = 0x01;
  static constexpr uint32_t FLAG_SIDESTEP_RIGHT = 0x02;
  static constexpr uint32_t FLAG_SIDESTEP_LEFT = 0x04;
  static constexpr uint32_t FLAG_WALK = 0x08;
  static constexpr uint32_t FLAG_RUN = 0x10;
  static constexpr uint32_t MODE_MASK = 0x1f;
  // The caller chose the mode; planning keeps it.
  static constexpr uint32_t FLAG_FIXED = 0x20;
  // The first point of one leg of a walk over several targets.
  static constexpr uint32_t FLAG_PINNED = 0x40;

  Vector3 position;
  Vector3 startTangent;
  Vector3 endTangent;
  float length = 0.0f;
  float turn = 0.0f;  // radians, the change of heading at the point (walk planning)
  float weight = 1.0f;
  uint32_t flags = 0;
};
// The way-point list the movement controller holds.
using WayPointList = std::list<WayPoint>;

// A point the walk planning can use: a number in every coordinate and within a
// million units of the origin. Far beyond any scene, floats no longer tell way points
// sampled 10 units apart from one another, and further out lengths overflow.
bool IsPlannablePoint(const Vector3& v);

// The product of the avoidance factors of every circle holding the point (1 when
// none does or there is no list).
float AvoidanceFactorAt(const AvoidCircleList* circles, const Vector3& point);
bool IsInsideAnyCircle(const AvoidCircleList* circles, float x, float z);
bool SegmentTouchesAnyCircle(const AvoidCircleList* circles, const Vector3& p, const Vector3& q);

Vector3 HermitePoint(const Vector3& p0, const Vector3& m0, const Vector3& p1, const Vector3& m1, float t);
float PathLength(const WayPointList& list);
// The index must be below the list's size.
WayPoint& WayPointAt(WayPointList& list, int index);

// Faces of the mesh as fans in their region's colour (fainter where blocked),
// then their outlines; drawn in 3D with the current camera.
void DrawMeshRegions3D(const base::cl_Mesh& mesh, uint32_t blockedMask);
// The way points as crosses and lines at height 1.
void DrawPathDebug(const WayPointList& list);

class cl_NavMesh {
 public:
  cl_NavMesh() = default;
  ~cl_NavMesh();
  cl_NavMesh(const cl_NavMesh&) = delete;
  cl_NavMesh& operator=(const cl_NavMesh&) = delete;

  static cl_NavMesh* Create(base::cl_Mesh& mesh, uint32_t blockedMask);
  // Prepares the mesh (normals, texture coordinates, welding, neighbours, edges),
  // marks the faces of blocked zones and builds nodes, links and border edges.
  void Build(base::cl_Mesh& mesh, uint32_t blockedMask);

  // A zone's bit in a blocked mask; zones alias modulo 32.
  static uint32_t ZoneBit(uint32_t zone) { return 1u << (zone & 31u); }

  int FindNearestNode(const Vector3& point) const;
  bool IsInside(const Vector3& point) const;
  // The first border edge met by the ray from `from` towards `to`, at from's
  // height; the zero vector (and *hit false) when the ray meets none.
  Vector3 ProjectToBorder(const Vector3& from, const Vector3& to, bool* hit = nullptr) const;
  bool CrossesBorder(const Vector3& p, const Vector3& q) const;
  // Clears the visit flags of the node and of every flagged node joined to it.
  void ResetVisited(NavNode* node);
  void ApplyAvoidance(const AvoidCircleList* circles);

  // Searches the links and positions as Build made them, weighted by the
  // circles through ApplyAvoidance (a weight set on a node by hand is not seen).
  bool FindPath(const Vector3& start, const Vector3& end, WayPointList& out, const AvoidCircleList* circles);
  bool Search(NavNode* start, NavNode* goal, float costLimit, bool allowSame);
  bool ReducePath(WayPointList& list, const AvoidCircleList* circles) const;
  void SubdividePath(WayPointList& list, int step, const AvoidCircleList* circles) const;
  // Corners are rounded by g_Movement_PathCurveFactor (game/game_options.h), the
  // tuning value "Movement_PathCurveFactor".
  void BuildCurve(WayPointList& list, const Vector3& startDir, const Vector3& endDir,
                  const AvoidCircleList* circles) const;
  static void SampleCurve(WayPointList& list);

  void DrawDebug(base::cl_Camera* camera);
  // The mesh from above through the view, faces in their zone colours under their
  // outlines, in one draw.
  static void DrawEditor(const base::cl_Mesh& mesh, const base::cl_Camera2D& view);
  // The walk mesh DrawDebug drew last, or null (cleared when it is destroyed).
  static const cl_NavMesh* LastDrawn();

  std::vector<NavNode> nodes;
  std::vector<NavBorderEdge> borderEdges;
  std::list<NavNode*> pathNodes;
  float costLimit = 0.0f;
  float pathCost = 0.0f;

 private:
  // One pass of the curve; false when it split a segment and must run again.
  // `budget`: the curve samples left for the whole curve; a round that runs out of them
  // ends the curve as it stands.
  bool BuildCurveOnce(WayPointList& list, const Vector3& startDir, const Vector3& endDir,
                      int64_t& budget) const;

  // Packed copies of the graph as Build leaves it, which FindPath searches and
  // its nearest-node queries use: positions, links with their lengths, the
  // search's per-node state in one small record, and nodes by grid cell. Edits
  // to `nodes` after Build reach Search and the linear scans but not these.
  struct Link {
    uint32_t to;
    float length;
  };
  // A node's position with its links, up to four in place (a triangle edge has
  // at most four, more are in m_links from m_overflow[node]), and the search's
  // state for it, in one cache line. The state holds for the search whose
  // number is in `search`; for any other the node is not reached yet, so no
  // pass clears the records.
  static constexpr uint32_t kInlineLinks = 4;
  struct alignas(64) PackedNode {
    float x, y, z;
    uint32_t linkCount;
    Link links[kInlineLinks];
    float cost;
    uint32_t parent;
    uint32_t stamp;   // of the node's current open-list entry
    uint32_t search;  // the search that last reached the node
  };
  struct CellNode {
    float x, y, z;
    uint32_t index;
  };
  static constexpr uint32_t kNoNode = 0xffffffffu;

  // ReducePath and SubdividePath over an array (SubdividePath's result through spare).
  bool ReducePoints(std::vector<WayPoint>& points, const AvoidCircleList* circles) const;
  void SubdividePoints(std::vector<WayPoint>& points, std::vector<WayPoint>& spare, int step,
                       const AvoidCircleList* circles) const;
  std::vector<WayPoint> m_points, m_pointsSpare;

  void BuildPacked();
  void BuildNodeGrid();
  bool PackedValid() const { return m_packedNodes == nodes.data() && m_packedCount == nodes.size(); }
  // Search over the packed graph; the same order and result as Search.
  bool SearchPacked(uint32_t start, uint32_t goal);
  template <bool kWeighted>
  bool SearchPackedAs(uint32_t start, uint32_t goal);
  // The nearest node through the grid, or -1 where the linear scan must decide.
  int NearestByGrid(const Vector3& point) const;
  int NodeCell(float v, float origin, int count) const;

  std::vector<PackedNode> m_packed;
  std::vector<Link> m_links;
  std::vector<uint32_t> m_overflow;
  std::vector<float> m_weight;  // each node's weight as the packed search reads it
  uint32_t m_search = 0;        // the number of the running or last search
  // The open list: keys (the cost's order, then the later entry first) and the
  // node of each entry, side by side.
  std::vector<uint64_t> m_open;
  std::vector<uint32_t> m_openNode;
  std::vector<uint32_t> m_pathScratch;
  const NavNode* m_packedNodes = nullptr;
  size_t m_packedCount = 0;
  bool m_weightsOne = true;  // every node's weight is 1 (as ApplyAvoidance left it)

  std::vector<uint32_t> m_nodeCellStart;  // cell c's nodes: [start[c], start[c + 1])
  std::vector<CellNode> m_nodeCells;
  float m_nodeGridX = 0.0f, m_nodeGridZ = 0.0f, m_nodeCellSize = 1.0f;
  int m_nodeGridW = 0, m_nodeGridH = 0;

  void BuildBorderGrid();
  // The cells covering a box, widened by margin cells and clamped to the grid.
  void CellRange(float x0, float z0, float x1, float z1, int margin, int& cx0, int& cz0, int& cx1,
                 int& cz1) const;

  // Border edges by grid cell, so that crossing tests look only near the segment;
  // edges whose ends are no numbers are tested always. Empty: every test scans.
  std::vector<std::vector<uint32_t>> m_cells;  // while building
  std::vector<uint32_t> m_cellStart;           // cell c's edges: m_cellItems[start[c], start[c + 1])
  std::vector<uint32_t> m_cellItems;
  std::vector<uint32_t> m_unplaced;
  std::vector<Vector2> m_borderEnds;  // each border edge's ends in the plane
  float m_gridX = 0.0f, m_gridZ = 0.0f, m_cellSize = 1.0f;
  int m_gridW = 0, m_gridH = 0;
};

// The 20 region colours of the walk-mesh views and the zone editor (alpha 0x80).
constexpr int kRegionColourCount = 20;
extern const uint32_t kRegionColours[kRegionColourCount];
