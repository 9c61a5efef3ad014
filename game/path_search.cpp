// Best-first search over the walk mesh's nodes and the way-point lists made from
// its result: reduction, subdivision, Hermite curves and their sampling.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/game_options.h"
#include "game/nav_geometry.h"
#include "game/nav_mesh.h"

namespace {

// Bounds for hostile coordinates: a segment gets at most this many inserted or
// sampled points, and a curve at most this many splitting rounds.
constexpr int kMaxPiecesPerSegment = 1 << 16;
// Samples one curve may test against the border over all its rounds.
constexpr int64_t kMaxCurveSamples = int64_t(1) << 22;
constexpr int kMaxCurveRounds = 4096;

WayPoint MakeWayPoint(const Vector3& position, float weight) {
  WayPoint w;
  w.position = position;
  w.weight = weight;
  return w;
}

// The open list as a binary heap. Its order is the ordered list's: cheapest
// first, and of equal costs the one inserted last. A node moved by a cheaper
// way leaves its old entry behind; entries whose stamp the node no longer
// carries are skipped when they come up.
struct OpenEntry {
  float cost;
  uint32_t stamp;
  NavNode* node;
};

bool ComesAfter(const OpenEntry& a, const OpenEntry& b) {
  if (a.cost != b.cost) return a.cost > b.cost;
  return a.stamp < b.stamp;
}

class OpenHeap {
 public:
  bool Empty() const { return m_items.empty(); }
  void Push(const OpenEntry& e) {
    m_items.push_back(e);
    size_t i = m_items.size() - 1;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!ComesAfter(m_items[parent], m_items[i])) break;
      std::swap(m_items[parent], m_items[i]);
      i = parent;
    }
  }
  OpenEntry Pop() {
    const OpenEntry top = m_items.front();
    m_items.front() = m_items.back();
    m_items.pop_back();
    size_t i = 0;
    const size_t n = m_items.size();
    for (;;) {
      const size_t l = 2 * i + 1, r = l + 1;
      size_t best = i;
      if (l < n && ComesAfter(m_items[best], m_items[l])) best = l;
      if (r < n && ComesAfter(m_items[best], m_items[r])) best = r;
      if (best == i) break;
      std::swap(m_items[best], m_items[i]);
      i = best;
    }
    return top;
  }
  const std::vector<OpenEntry>& Items() const { return m_items; }

 private:
  std::vector<OpenEntry> m_items;
};

float Distance(const Vector3& a, const Vector3& b) { return (a - b).Length(); }

}  // namespace

bool cl_NavMesh::Search(NavNode* start, NavNode* goal, float limit, bool allowSame) {
  costLimit = limit;
  pathCost = 0.0f;
  pathNodes.clear();
  if (!start) return false;
  start->parent = start;
  start->cost = 0.0f;
  if (!goal || (!allowSame && start == goal)) {
    ResetVisited(start);
    return false;
  }

  OpenHeap open;
  uint32_t stamp = 1;
  start->openStamp = stamp;
  open.Push({0.0f, stamp, start});
  bool found = false;
  while (!open.Empty()) {
    const OpenEntry top = open.Pop();
    NavNode* a = top.node;
    if (a->openStamp != top.stamp) continue;  // moved by a cheaper way since
    a->openStamp = 0;
    if (a == goal) {
      found = true;
      break;
    }
    const float toGoal = Distance(a->position, goal->position) * a->weight * goal->weight;
    for (auto it = a->neighbours.rbegin(); it != a->neighbours.rend(); ++it) {
      NavNode* b = *it;
      const float newCost = a->cost + Distance(a->position, b->position) * a->weight * b->weight + toGoal;
      // A cost that is no number (from broken geometry) would reopen nodes forever.
      if (std::isnan(newCost)) continue;
      if (b->parent && b->cost <= newCost) continue;
      b->cost = newCost;
      b->parent = a;
      b->openStamp = ++stamp;
      open.Push({newCost, stamp, b});
    }
  }
  for (const OpenEntry& e : open.Items()) e.node->openStamp = 0;

  if (found) {
    pathCost = goal->cost;
    if (start == goal) {
      pathNodes.push_front(goal);
    } else {
      size_t steps = 0;
      for (NavNode* n = goal; n != start && n && steps <= nodes.size(); n = n->parent, ++steps)
        pathNodes.push_front(n);
    }
  }
  ResetVisited(start);
  return found;
}

namespace {

// The open list's order as one number: costs first (as floats compare, with -0
// equal to +0), then the later stamp first.
uint64_t OpenKey(float cost, uint32_t stamp) {
  const float c = cost + 0.0f;  // -0 becomes +0
  uint32_t bits;
  std::memcpy(&bits, &c, sizeof bits);
  bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
  return (static_cast<uint64_t>(bits) << 32) | (0xffffffffu - stamp);
}

}  // namespace

bool cl_NavMesh::SearchPacked(uint32_t start, uint32_t goal) {
  // Weights of 1 multiply exactly, so leaving them out changes no bit.
  return m_weightsOne ? SearchPackedAs<false>(start, goal) : SearchPackedAs<true>(start, goal);
}

template <bool kWeighted>
bool cl_NavMesh::SearchPackedAs(uint32_t start, uint32_t goal) {
  costLimit = 1000000.0f;
  pathCost = 0.0f;
  pathNodes.clear();
  m_pathScratch.clear();
  PackedNode* packed = m_packed.data();
  const Link* links = m_links.data();
  const float* weight = m_weight.data();
  // Records of earlier searches count as not reached; when the numbers run out
  // every record is cleared once.
  if (++m_search == 0) {
    for (PackedNode& s : m_packed) s.search = 0;
    m_search = 1;
  }
  const uint32_t search = m_search;

  // A binary heap of keys with each entry's node alongside; keys are unique, so
  // its pops follow the key order exactly.
  size_t openCount = 0;
  if (m_open.size() < 64) {
    m_open.resize(64);
    m_openNode.resize(64);
  }
  uint64_t* h = m_open.data();
  uint32_t* hn = m_openNode.data();
  auto push = [&](uint64_t key, uint32_t node) {
    if (openCount == m_open.size()) {
      m_open.resize(2 * openCount);
      m_openNode.resize(2 * openCount);
      h = m_open.data();
      hn = m_openNode.data();
    }
    size_t i = openCount++;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (h[parent] < key) break;
      h[i] = h[parent];
      hn[i] = hn[parent];
      i = parent;
    }
    h[i] = key;
    hn[i] = node;
  };
  // The hole left by the top goes down the lesser children to a leaf (no
  // compare against the moved key on the way), then the last key rises into it.
  // The slot after the last entry holds the largest key, which no entry has (a
  // stamp is never 0), so a lone left child needs no test of its own.
  auto pop = [&](uint32_t& node) {
    const uint64_t top = h[0];
    node = hn[0];
    const size_t n = --openCount;
    const uint64_t last = h[n];
    const uint32_t lastNode = hn[n];
    if (n == 0) return top;
    h[n] = ~uint64_t{0};
    size_t i = 0;
    for (size_t c = 1; c < n; c = 2 * i + 1) {
      const uint64_t l = h[c], r = h[c + 1];
      const bool right = r < l;
      const size_t j = c + static_cast<size_t>(right);
      h[i] = right ? r : l;  // the lesser without loading it again
      hn[i] = hn[j];
      i = j;
    }
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (h[parent] < last) break;
      h[i] = h[parent];
      hn[i] = hn[parent];
      i = parent;
    }
    h[i] = last;
    hn[i] = lastNode;
    return top;
  };

  uint32_t stamp = 1;
  packed[start].cost = 0.0f;
  packed[start].parent = start;
  packed[start].stamp = stamp;
  packed[start].search = search;
  push(OpenKey(0.0f, stamp), start);
  const Vector3 goalPos(packed[goal].x, packed[goal].y, packed[goal].z);
  const float goalWeight = weight[goal];
  bool found = false;
  while (openCount > 0) {
    uint32_t a;
    const uint32_t topStamp = 0xffffffffu - static_cast<uint32_t>(pop(a));
    // The next node taken is most often the one now on top: fetch its record
    // while this one is worked on.
    if (openCount > 0) __builtin_prefetch(&packed[hn[0]]);
    PackedNode& as = packed[a];
    if (as.stamp != topStamp) continue;  // moved by a cheaper way since
    as.stamp = 0;
    if (a == goal) {
      found = true;
      break;
    }
    const float aCost = as.cost;
    const PackedNode& pa = as;
    float toGoal = (Vector3(pa.x, pa.y, pa.z) - goalPos).Length();
    float aWeight = 1.0f;
    if constexpr (kWeighted) {
      aWeight = weight[a];
      toGoal = toGoal * aWeight * goalWeight;
    }
    const Link* aLinks = pa.linkCount <= kInlineLinks ? pa.links : links + m_overflow[a];
    for (uint32_t k = pa.linkCount; k > 0;) {
      const Link link = aLinks[--k];
      PackedNode& b = packed[link.to];
      float step = link.length;
      if constexpr (kWeighted) step = step * aWeight * weight[link.to];
      const float newCost = aCost + step + toGoal;
      if (std::isnan(newCost)) continue;
      if (b.search == search) {
        if (b.cost <= newCost) continue;
      } else {
        b.search = search;
      }
      b.cost = newCost;
      b.parent = a;
      b.stamp = ++stamp;
      push(OpenKey(newCost, stamp), link.to);
    }
  }

  if (found) {
    pathCost = packed[goal].cost;
    if (start == goal) {
      m_pathScratch.push_back(goal);
    } else {
      size_t steps = 0;
      for (uint32_t n = goal; n != start && steps <= nodes.size(); n = packed[n].parent, ++steps)
        m_pathScratch.push_back(n);
    }
    for (auto it = m_pathScratch.rbegin(); it != m_pathScratch.rend(); ++it) pathNodes.push_back(&nodes[*it]);
  }
  return found;
}

bool cl_NavMesh::FindPath(const Vector3& start, const Vector3& end, WayPointList& out,
                          const AvoidCircleList* circles) {
  out.clear();
  pathNodes.clear();
  const int s = FindNearestNode(start);
  const int g = FindNearestNode(end);
  if (s < 0 || g < 0) return false;
  const bool packed = PackedValid();
  // Weights already all 1 stay so without circles (an empty list has none either:
  // walkers pass theirs every time, and resetting every node's weight is no small
  // part of a search).
  const bool avoid = circles && !circles->empty();
  if (!packed || avoid || !m_weightsOne) ApplyAvoidance(avoid ? circles : nullptr);
  NavNode* S = &nodes[static_cast<size_t>(s)];
  NavNode* G = &nodes[static_cast<size_t>(g)];
  const bool found = packed ? SearchPacked(static_cast<uint32_t>(s), static_cast<uint32_t>(g))
                            : Search(S, G, 1000000.0f, true);
  if (!found) {
    out.clear();
    return false;
  }
  auto weightOf = [&](const NavNode* n) {
    return packed ? m_weight[static_cast<size_t>(n - nodes.data())] : n->weight;
  };
  // The way points are worked on in an array, which the list receives at the
  // end: the same passes as ReducePath and SubdividePath, without a list node
  // for every point that subdivision makes and reduction takes away again.
  std::vector<WayPoint>& points = m_points;
  points.clear();
  points.push_back(MakeWayPoint(start, weightOf(S)));
  for (const NavNode* n : pathNodes) points.push_back(MakeWayPoint(n->position, weightOf(n)));
  if (IsInside(end)) {
    points.push_back(MakeWayPoint(end, weightOf(G)));
  } else {
    // A target beyond the outline ends where the way towards it leaves the mesh;
    // when that way meets no border the path ends at its last point.
    bool hit = false;
    const Vector3 p = ProjectToBorder(points.back().position, end, &hit);
    if (hit) points.push_back(MakeWayPoint(p, weightOf(G)));
  }
  while (ReducePoints(points, circles)) {
  }
  std::reverse(points.begin(), points.end());
  SubdividePoints(points, m_pointsSpare, 5, circles);
  while (ReducePoints(points, circles)) {
  }
  out.assign(points.rbegin(), points.rend());
  return true;
}

bool cl_NavMesh::ReducePoints(std::vector<WayPoint>& v, const AvoidCircleList* circles) const {
  if (v.size() < 3) return false;
  // v[0..p] holds the points kept so far; m and n read ahead of it.
  size_t p = 0, m = 1, n = 2;
  bool inP = circles && IsInsideAnyCircle(circles, v[0].position.x, v[0].position.z);
  bool removed = false;
  while (n < v.size()) {
    const WayPoint &P = v[p], &M = v[m], &N = v[n];
    const float pw = P.weight, mw = M.weight, nw = N.weight;
    const bool candidate = (mw >= pw && mw >= nw) || (pw < mw && mw < nw) || (pw > mw && mw > nw);
    if (candidate && !(M.flags & WayPoint::FLAG_PINNED) && !CrossesBorder(P.position, N.position) &&
        (inP || !circles || !SegmentTouchesAnyCircle(circles, P.position, N.position))) {
      m = n;
      ++n;
      removed = true;
    } else {
      v[++p] = v[m];
      m = n;
      ++n;
      inP = circles && IsInsideAnyCircle(circles, v[p].position.x, v[p].position.z);
    }
  }
  v[++p] = v[m];
  v.resize(p + 1);
  return removed;
}

void cl_NavMesh::SubdividePoints(std::vector<WayPoint>& v, std::vector<WayPoint>& spare, int step,
                                 const AvoidCircleList* circles) const {
  if (step <= 0) return;
  spare.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    spare.push_back(v[i]);
    if (i + 1 == v.size()) break;
    const Vector3 from = v[i].position, to = v[i + 1].position;
    const float inc = static_cast<float>(step) / (to - from).Length();
    float f = inc;
    for (int count = 0; f <= 1.001f && count < kMaxPiecesPerSegment; ++count) {
      const Vector3 p = Vector3::Lerp(from, to, f);
      spare.push_back(MakeWayPoint(p, AvoidanceFactorAt(circles, p)));
      const float next = f + inc;
      if (!(next > f)) break;  // the step is below the float's resolution
      f = next;
    }
  }
  v.swap(spare);
}

bool cl_NavMesh::ReducePath(WayPointList& list, const AvoidCircleList* circles) const {
  if (list.size() < 3) return false;
  auto p = list.begin();
  auto m = std::next(p);
  auto n = std::next(m);
  bool inP = circles && IsInsideAnyCircle(circles, p->position.x, p->position.z);
  bool removed = false;
  while (n != list.end()) {
    const float pw = p->weight, mw = m->weight, nw = n->weight;
    const bool candidate = (mw >= pw && mw >= nw) || (pw < mw && mw < nw) || (pw > mw && mw > nw);
    if (candidate && !(m->flags & WayPoint::FLAG_PINNED) && !CrossesBorder(p->position, n->position) &&
        (inP || !circles || !SegmentTouchesAnyCircle(circles, p->position, n->position))) {
      list.erase(m);
      m = n;
      ++n;
      removed = true;
    } else {
      p = m;
      m = n;
      ++n;
      inP = circles && IsInsideAnyCircle(circles, p->position.x, p->position.z);
    }
  }
  return removed;
}

void cl_NavMesh::SubdividePath(WayPointList& list, int step, const AvoidCircleList* circles) const {
  if (step <= 0) return;
  for (auto a = list.begin(); a != list.end();) {
    const auto b = std::next(a);
    if (b == list.end()) break;
    const Vector3 from = a->position, to = b->position;
    const float inc = static_cast<float>(step) / (to - from).Length();
    float f = inc;
    for (int count = 0; f <= 1.001f && count < kMaxPiecesPerSegment; ++count) {
      const Vector3 p = Vector3::Lerp(from, to, f);
      list.insert(b, MakeWayPoint(p, AvoidanceFactorAt(circles, p)));
      const float next = f + inc;
      if (!(next > f)) break;  // the step is below the float's resolution
      f = next;
    }
    a = b;
  }
}

Vector3 HermitePoint(const Vector3& p0, const Vector3& m0, const Vector3& p1, const Vector3& m1, float t) {
  const float t2 = t * t, t3 = t2 * t;
  const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  const float h10 = t3 - 2.0f * t2 + t;
  const float h01 = 3.0f * t2 - 2.0f * t3;
  const float h11 = t3 - t2;
  return p0 * h00 + m0 * h10 + p1 * h01 + m1 * h11;
}

float PathLength(const WayPointList& list) {
  float sum = 0.0f;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const auto next = std::next(it);
    if (next == list.end()) break;
    sum += (next->position - it->position).Length();
  }
  return sum;
}

WayPoint& WayPointAt(WayPointList& list, int index) { return *std::next(list.begin(), index); }

bool IsPlannablePoint(const Vector3& v) {
  constexpr float kFar = 1e6f;
  return std::fabs(v.x) < kFar && std::fabs(v.y) < kFar && std::fabs(v.z) < kFar;  // false for NaN too
}

void cl_NavMesh::BuildCurve(WayPointList& list, const Vector3& startDir, const Vector3& endDir,
                            const AvoidCircleList*) const {
  // Points far beyond any scene (or not numbers) stay a straight path: sampled every 10
  // units, their segments would take minutes, and the planners refuse them anyway.
  for (const WayPoint& w : list)
    if (!IsPlannablePoint(w.position)) return;
  // Splitting a segment and starting again, as rounds of a loop rather than nested calls.
  int64_t budget = kMaxCurveSamples;
  for (int round = 0; round < kMaxCurveRounds; ++round)
    if (BuildCurveOnce(list, startDir, endDir, budget)) return;
}

bool cl_NavMesh::BuildCurveOnce(WayPointList& list, const Vector3& startDir, const Vector3& endDir,
                                int64_t& budget) const {
  if (list.empty()) return true;
  if (list.size() == 1) {
    list.front().startTangent = Vector3();
    list.front().endTangent = Vector3();
    return true;
  }
  const float k = g_Movement_PathCurveFactor;
  for (auto it = list.begin(); std::next(it) != list.end(); ++it)
    it->length = (std::next(it)->position - it->position).Length();
  list.back().length = std::prev(std::prev(list.end()))->length;

  WayPoint e;
  e.position = list.back().position + endDir * list.back().length;
  e.length = list.back().length;
  WayPoint f;
  f.position = list.front().position - startDir * list.front().length;
  f.length = list.front().length;
  list.push_back(e);
  list.push_front(f);

  for (auto q = list.begin(); std::next(q, 2) != list.end(); ++q) {
    const auto c = std::next(q);
    const auto r = std::next(c);
    const Vector3 t = (r->position - q->position) * k / (q->length + c->length);
    q->endTangent = t * q->length;
    c->startTangent = t * c->length;
  }
  const auto beforeEnd = std::prev(list.end(), 2);
  beforeEnd->endTangent = (list.back().position - beforeEnd->position) * k;
  list.pop_front();
  list.pop_back();

  for (auto a = list.begin(); std::next(a) != list.end(); ++a) {
    const auto b = std::next(a);
    const float step = 10.0f / a->length;
    Vector3 previous = a->position;
    bool crossed = false;
    float t = 0.0f;
    for (int count = 0; t <= 1.001f && count < kMaxPiecesPerSegment; ++count) {
      if (--budget < 0) return true;
      const Vector3 sample = HermitePoint(a->position, a->startTangent, b->position, a->endTangent, t);
      if (CrossesBorder(previous, sample)) {
        crossed = true;
        break;
      }
      previous = sample;
      const float next = t + step;
      if (!(next > t)) break;
      t = next;
    }
    if (!crossed) continue;
    const float chord = (b->position - a->position).LengthSquared();
    if (chord > 10.0f) {
      list.insert(b, MakeWayPoint((a->position + b->position) * 0.5f, 1.0f));
      return false;
    }
    std::printf("%.2f\n", chord);
    return true;
  }
  return true;
}

void cl_NavMesh::SampleCurve(WayPointList& list) {
  for (auto a = list.begin(); a != list.end();) {
    const auto b = std::next(a);
    if (b == list.end()) break;
    const float step = 10.0f / a->length;
    float t = step;
    for (int count = 0; t <= 1.001f && count < kMaxPiecesPerSegment; ++count) {
      list.insert(
          b, MakeWayPoint(HermitePoint(a->position, a->startTangent, b->position, a->endTangent, t), 0.0f));
      const float next = t + step;
      if (!(next > t)) break;
      t = next;
    }
    a = b;
  }
  for (WayPoint& w : list) {
    w.startTangent = Vector3();
    w.endTangent = Vector3();
  }
}
