/*
 * Builds a second walk mesh and path search as the yardstick for cl_NavMesh. The constructor makes
 * a node of each edge with a walkable face among its first two, and a border of each edge with
 * just one. FindPath joins the steps: nearest nodes, circle weights, Search, the end or its
 * projection onto the border, then reduction before and after subdivision. BuildCurve fills in the
 * lengths and tangents that Sample reads, so it must run first.
 */
#pragma once
// The walk mesh and path services written plainly, the way they read: linear
// searches, an ordered linked open list, recursive visit reset and recursive
// curve splitting. The fast versions must give the same bits.

#include <cmath>
#include <cstdio>
#include <iterator>
#include <list>
#include <vector>

#include "game/game_options.h"
#include "game/nav_geometry.h"
#include "game/nav_mesh.h"
#include "graphics/mesh.h"

namespace navtest {

struct RefNode {
  // Doubles as the visited mark of a search: null means not reached yet, and the start points to
  // itself. Search expects null in all nodes when it begins.
  RefNode* parent = nullptr;
  float cost = 0.0f;
  const base::cl_Mesh::Edge* edge = nullptr;
  Vector3 position;
  std::vector<RefNode*> neighbours;
  float weight = 1.0f;
};

class RefNav {
 public:
  // The mesh must already be prepared by a build with the same mask.
  RefNav(const base::cl_Mesh& mesh, uint32_t mask) {
    // Masking with 31 keeps the shift within 32 bits, so zone 33 shares the bit of zone 1.
    auto walkable = [mask](const base::cl_Mesh::Face* f) { return (mask & (1u << (f->zone & 31u))) == 0; };
    for (const base::cl_Mesh::Edge* e : mesh.edges) {
      int count = 0;
      if (e->faces.Count() >= 1 && walkable(e->faces[0])) ++count;
      if (e->faces.Count() >= 2 && walkable(e->faces[1])) ++count;
      if (count == 0) continue;
      RefNode n;
      n.edge = e;
      n.position = e->center;
      if (count == 1) {
        const Vector3 e0 = e->a->position, e1 = e->b->position;
        const float dx = e0.x - e1.x, dz = e0.z - e1.z;
        const float len = std::sqrt(dx * dx + dz * dz);
        Vector3 nrm;
        if (len != 0.0f) nrm = Vector3(-dz / len, 0.0f, dx / len);
        const base::cl_Mesh::Face* f = walkable(e->faces[0]) ? e->faces[0] : e->faces[1];
        const Vector3 c = f->center;
        // The normal must point away from the face. For an edge from (0, 0) to (10, 0) it starts
        // as (0, 0, -1); with the face's centre at z = 3 the product is 3 and it stays. Otherwise
        // the ends swap along with the sign, because SegmentsCross2D treats a and b differently.
        if (nrm.x * (e->center.x - c.x) + nrm.z * (e->center.z - c.z) > 0.0f)
          borders.push_back({e0, e1, nrm});
        else
          borders.push_back({e1, e0, -nrm});
        n.position = e->center - borders.back().normal;
      }
      nodes.push_back(n);
    }
    // Linking waits until all nodes exist, because push_back may move the vector's elements and
    // the neighbours are pointers into it.
    for (RefNode& n : nodes) {
      const int fc = n.edge->faces.Count() < 2 ? n.edge->faces.Count() : 2;
      for (int fi = 0; fi < fc; ++fi) {
        const base::cl_Mesh::Face* f = n.edge->faces[fi];
        if (!walkable(f)) continue;
        for (int i = 0; i < f->edges.Count(); ++i) {
          if (f->edges[i] == n.edge) continue;
          for (RefNode& m : nodes)
            if (m.edge == f->edges[i]) {
              n.neighbours.push_back(&m);
              break;
            }
        }
      }
    }
  }

  int Nearest(const Vector3& p) const {
    int best = -1;
    float bd = 0.0f;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const float d = (nodes[i].position - p).LengthSquared();
      // The strict comparison keeps the lowest index on a tie, and a NaN distance never replaces
      // the best so far.
      if (best < 0 || d < bd) best = static_cast<int>(i), bd = d;
    }
    return best;
  }
  bool Inside(const Vector3& p) const {
    bool in = false;
    for (const NavBorderEdge& b : borders)
      if (RaySegmentHit2D({p.x, p.z}, {1.0f, 1.0f}, {b.a.x, b.a.z}, {b.b.x, b.b.z}) >= 0.0f) in = !in;
    return in;
  }
  // Lengths t are multiples of the way from one point to the other and may exceed 1, so a border
  // beyond the target counts too. From (15, 29) towards (15, 100) the border z = 30 gives t =
  // 1/71.
  Vector3 Project(const Vector3& from, const Vector3& to, bool& hit) const {
    float best = 1e29f;
    const Vector2 d(to.x - from.x, to.z - from.z);
    for (const NavBorderEdge& b : borders) {
      const float t = RaySegmentHit2D({from.x, from.z}, d, {b.a.x, b.a.z}, {b.b.x, b.b.z});
      if (t >= 0.0f && t < best) best = t;
    }
    hit = best < 1e29f;
    return hit ? Vector3(from.x + best * d.x, from.y, from.z + best * d.y) : Vector3();
  }
  bool Crosses(const Vector3& p, const Vector3& q) const {
    for (const NavBorderEdge& b : borders)
      if (SegmentsCross2D({p.x, p.z}, {q.x, q.z}, {b.a.x, b.a.z}, {b.b.x, b.b.z})) return true;
    return false;
  }
  void Reset(RefNode* n) {
    if (!n->parent) return;
    // Cleared before going on to the neighbours, so that the recursion enters each reached node
    // once and ends on cycles. It can nest as deep as there are reached nodes.
    n->parent = nullptr;
    for (auto it = n->neighbours.rbegin(); it != n->neighbours.rend(); ++it) Reset(*it);
  }

  bool Search(RefNode* s, RefNode* g) {
    path.clear();
    s->parent = s;
    s->cost = 0.0f;
    std::list<RefNode*> open{s};
    bool found = false;
    while (!open.empty()) {
      RefNode* a = open.front();
      open.pop_front();
      if (a == g) {
        found = true;
        break;
      }
      for (auto it = a->neighbours.rbegin(); it != a->neighbours.rend(); ++it) {
        RefNode* b = *it;
        // The last term is the distance from a to the goal, not from b, and it stays in the cost,
        // so it adds up along the path. With weights of 1, a step of 11.18 from a start 20 away
        // from the goal costs 31.18.
        const float nc = a->cost + (a->position - b->position).Length() * a->weight * b->weight +
                         (a->position - g->position).Length() * a->weight * g->weight;
        if (b->parent && b->cost <= nc) continue;
        // A cheaper way also reopens a node that was taken out before. Removing it first keeps it
        // in the list once, and the loop below puts it ahead of nodes with equal cost.
        open.remove(b);
        b->cost = nc;
        b->parent = a;
        auto pos = open.begin();
        while (pos != open.end() && (*pos)->cost < nc) ++pos;
        open.insert(pos, b);
      }
    }
    if (found) {
      // The loop below leaves out the start, so without this line a search from a node to itself
      // would give an empty path.
      if (s == g) path.push_front(g);
      for (RefNode* n = g; n != s; n = n->parent) path.push_front(n);
    }
    Reset(s);
    return found;
  }

  bool Reduce(WayPointList& l, const AvoidCircleList* c) const {
    if (l.size() < 3) return false;
    auto p = l.begin(), m = std::next(p), n = std::next(m);
    // While p lies inside a circle the circle test is waived, or a path starting there could not
    // be shortened. It is worked out again whenever p moves on.
    bool inP = c && IsInsideAnyCircle(c, p->position.x, p->position.z);
    bool removed = false;
    while (n != l.end()) {
      const float pw = p->weight, mw = m->weight, nw = n->weight;
      const bool cand = (mw >= pw && mw >= nw) || (pw < mw && mw < nw) || (pw > mw && mw > nw);
      if (cand && !(m->flags & 0x40) && !Crosses(p->position, n->position) &&
          (inP || !c || !SegmentTouchesAnyCircle(c, p->position, n->position))) {
        l.erase(m);
        m = n++;
        removed = true;
      } else {
        p = m;
        m = n++;
        inP = c && IsInsideAnyCircle(c, p->position.x, p->position.z);
      }
    }
    return removed;
  }

  static WayPoint Point(const Vector3& p, float w) {
    WayPoint x;
    x.position = p;
    x.weight = w;
    return x;
  }

  void Subdivide(WayPointList& l, int step, const AvoidCircleList* c) const {
    for (auto a = l.begin(); a != l.end() && std::next(a) != l.end();) {
      auto b = std::next(a);
      const float len = (b->position - a->position).Length();
      // The limit lies a little above 1 so that rounding does not drop a point at the end itself.
      // A length of 12 gives f = 0.417 and 0.833, then 1.25 stops; a length of 0 gives infinity
      // and adds nothing.
      for (float f = static_cast<float>(step) / len; f <= 1.001f; f += static_cast<float>(step) / len) {
        const Vector3 p = Vector3::Lerp(a->position, b->position, f);
        l.insert(b, Point(p, AvoidanceFactorAt(c, p)));
      }
      a = b;
    }
  }

  bool FindPath(const Vector3& start, const Vector3& end, WayPointList& out, const AvoidCircleList* c) {
    out.clear();
    const int si = Nearest(start), gi = Nearest(end);
    // Checking one index is enough: both are -1 exactly when there are no nodes.
    if (si < 0) return false;
    for (RefNode& n : nodes) n.weight = 1.0f;
    if (c)
      for (const AvoidCircle& k : *c)
        for (RefNode& n : nodes) {
          const float dx = n.position.x - k.x, dz = n.position.z - k.z;
          const float dsq = dx * dx + dz * dz, rsq = k.radius * k.radius;
          if (dsq <= rsq) n.weight = n.weight * (((rsq - dsq) / rsq) * 5000.0f + 100.0f);
        }
    RefNode* s = &nodes[static_cast<size_t>(si)];
    RefNode* g = &nodes[static_cast<size_t>(gi)];
    if (!Search(s, g)) return false;
    out.push_back(Point(start, s->weight));
    for (RefNode* n : path) out.push_back(Point(n->position, n->weight));
    if (Inside(end)) {
      out.push_back(Point(end, g->weight));
    } else {
      bool hit;
      const Vector3 p = Project(out.back().position, end, hit);
      if (hit) out.push_back(Point(p, g->weight));
    }
    while (Reduce(out, c)) {
    }
    // Reversed, the steps of 5 are counted from the goal, and the points are reduced from that
    // side.
    out.reverse();
    Subdivide(out, 5, c);
    while (Reduce(out, c)) {
    }
    out.reverse();
    return true;
  }

  void BuildCurve(WayPointList& l, const Vector3& sd, const Vector3& ed) const {
    const float k = g_Movement_PathCurveFactor;
    if (l.size() == 1) {
      l.front().startTangent = l.front().endTangent = Vector3();
      return;
    }
    std::vector<WayPoint> v(l.begin(), l.end());
    for (size_t i = 0; i + 1 < v.size(); ++i) v[i].length = (v[i + 1].position - v[i].position).Length();
    v.back().length = v[v.size() - 2].length;
    WayPoint e, f;
    e.position = v.back().position + ed * v.back().length;
    e.length = v.back().length;
    f.position = v.front().position - sd * v.front().length;
    f.length = v.front().length;
    v.push_back(e);
    v.insert(v.begin(), f);
    // Each point gets one direction from its two neighbours, scaled by the length of the segment
    // before it and of the one after it, so the curve passes through without a kink. A segment's
    // two tangents both live in its first point.
    for (size_t i = 0; i + 2 < v.size(); ++i) {
      const Vector3 t = (v[i + 2].position - v[i].position) * k / (v[i].length + v[i + 1].length);
      v[i].endTangent = t * v[i].length;
      v[i + 1].startTangent = t * v[i + 1].length;
    }
    v[v.size() - 2].endTangent = (v.back().position - v[v.size() - 2].position) * k;
    v.pop_back();
    v.erase(v.begin());
    l.assign(v.begin(), v.end());
    for (size_t i = 0; i + 1 < v.size(); ++i) {
      const WayPoint &a = v[i], &b = v[i + 1];
      Vector3 prev = a.position;
      bool crossed = false;
      for (float t = 0.0f; t <= 1.001f; t += 10.0f / a.length) {
        const Vector3 s = HermitePoint(a.position, a.startTangent, b.position, a.endTangent, t);
        if (Crosses(prev, s)) {
          crossed = true;
          break;
        }
        prev = s;
      }
      if (!crossed) continue;
      const float sq = (b.position - a.position).LengthSquared();
      // Segments up to about 3.16 long are not split, which ends the recursion. A new midpoint
      // changes the tangents around it, so the whole list is built and checked again.
      if (sq > 10.0f) {
        WayPointList copy(l);
        copy.insert(std::next(copy.begin(), static_cast<long>(i + 1)),
                    Point((a.position + b.position) * 0.5f, 1.0f));
        BuildCurve(copy, sd, ed);
        l = copy;
      }
      return;
    }
  }

  static void Sample(WayPointList& l) {
    for (auto a = l.begin(); a != l.end() && std::next(a) != l.end();) {
      auto b = std::next(a);
      // The samples go in before b, and a then jumps to b, so they are not sampled again. A length
      // of 25 gives t = 0.4 and 0.8.
      for (float t = 10.0f / a->length; t <= 1.001f; t += 10.0f / a->length)
        l.insert(b, Point(HermitePoint(a->position, a->startTangent, b->position, a->endTangent, t), 0.0f));
      a = b;
    }
    for (WayPoint& w : l) w.startTangent = w.endTangent = Vector3();
  }

  std::vector<RefNode> nodes;
  std::vector<NavBorderEdge> borders;
  std::list<RefNode*> path;
};

}  // namespace navtest
