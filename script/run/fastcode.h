// The fused int segments of a function's stack code, built with its decoded form
// (decoded.h) and never stored: runs of straight-line instructions over int locals, int
// constants and the elements of arrays in locals or module variables ("segments"), and
// the statements' ends and jumps between them, each become one fused operation, which a
// segment record of the decoded form runs.
//
// A fused operation first checks everything the plain instructions could stumble on
// (each local read is an int cell, indexes are in range, the target cell takes a plain
// int store, no division by zero, the loop budget is not used up, ...) while computing
// into scratch registers, with no side effect. Only when all of that holds does it make
// its changes, and then the frame (stack, locals, pc) is exactly what running the
// instructions one by one would have left (the cells a statement leaves on the stack
// for its block's end to take away are pushed only where anything else would see them). When a check fails it changes nothing and
// the plain interpreter runs the instructions instead, so errors, their texts and lines
// always come from the plain path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/run/bincode.h"
#include "script/run/thread.h"

namespace CSS {
namespace ScriptVM {

// The cell a by-name look-up kept (VarBinary::NameSlot) for the name pushed at
// `namePush`, where the frame `f` may still use it (the names and the function are as
// then, and the thread holds no values of its own that could stand for it); null
// otherwise.
[[gnu::always_inline]] inline Var* KeptCell(const VarBinary::NameSlot& slot, int32_t namePush,
                                            const Frame& f) {
  if (slot.prev != namePush || slot.epoch != g_NameEpoch || slot.function != f.function ||
      f.thread->HasValues())
    return nullptr;
  return slot.found;
}

// The fused form of one code blob.
class FastCode {
 public:
  struct MOp;
  struct Item;
  struct Segment;
  struct Module;

  // Built from the blob's bytes and its instruction layout (operands already decoded).
  explicit FastCode(const VarBinary& blob);
  ~FastCode();
  FastCode(const FastCode&) = delete;
  FastCode& operator=(const FastCode&) = delete;

  // Runs segment after segment from `pc` while one starts there and its checks hold;
  // returns the pc reached (`pc` itself when none ran). The instruction there is left
  // to the plain interpreter. `rounds` is the loop budget left, as the plain jumps
  // count it.
  uint32_t Run(Frame& frame, uint32_t pc, uint64_t& rounds) const { return Exec(&frame, pc, rounds); }

  // Number of segments (for tests and listings).
  size_t SegmentCount() const;
  // Whether a segment starts at `pc`.
  bool StartsSegment(uint32_t pc) const { return pc < m_At.size() && m_At[pc] != nullptr; }
  // Whether the run loop should hand over to the segments at `pc`: one hand-over then
  // serves many rounds (see Entered).
  bool Enters(uint32_t pc) const;

 private:
  // Run; the constructor's call (no frame, pc kLinkPc) tells each segment where the
  // segment loop runs it.
  uint32_t Exec(Frame* frame, uint32_t pc, uint64_t& rounds) const;
  // Whether the segments run from `pc` on can come back to one they ran.
  bool Loops(uint32_t pc) const;

  std::vector<MOp> m_Ops;
  std::vector<Item> m_Items;
  std::vector<Segment> m_Segments;
  std::vector<Segment> m_Stops;      // where a segment hands over and none starts
  std::vector<const Segment*> m_At;  // by code offset; null where no segment starts
  std::vector<Module> m_Modules;     // the module variables whose elements segments use
  int32_t m_MaxSlot = -1;            // the highest local slot any segment uses
};

}  // namespace ScriptVM
}  // namespace CSS
