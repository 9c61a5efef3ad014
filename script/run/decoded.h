// The decoded form of a function's code: built in memory the first time the code runs
// and never stored, one record per instruction with its operands read once (local
// slots, constants as ready values, jump targets as record numbers, member look-up
// memories), run by jumping from handler to handler.
//
// Common runs of instructions (a local's reference, `local op constant`, a comparison
// and the jump that reads it, a structure member, an array element, ...) share one
// record. So do a loop's int step, its jump back and its condition; a loop whose whole
// body is one array element's store or sum runs its rounds in that record, and one whose
// body is a few int assignments to locals runs them as register steps with no dispatch
// per statement.
//
// A script run is one loop (Exec): a record holds its handler's address, its operands
// and the record that follows it (and a jump's target), and each handler jumps to the
// next record's. Each handler checks everything its instructions could stumble on
// before it changes anything; when a check fails (BACK), or at an instruction no handler
// covers (calls of other kinds, switches, ...: the general handler h_plain), the plain
// path (RunPlain, below) takes over up to the next record start; so every result, error
// text, line and thread state is the plain path's.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace CSS {

struct CallSite;
struct Frame;
struct TypeRecord;
class Var;
class VarBinary;
class i_NamePool;
class IDebugger;

namespace ScriptVM {

class DecodedCode {
 public:
  struct Rec;
  struct Step;
  struct Typed;
  struct NativeSite;

  // Built from the blob's bytes and instruction layout; member names are read from
  // `pool` (the vocabulary of the function that runs the blob).
  DecodedCode(const VarBinary& blob, i_NamePool* pool);
  ~DecodedCode();
  DecodedCode(const DecodedCode&) = delete;
  DecodedCode& operator=(const DecodedCode&) = delete;

  // Nonzero where a handler covers the instruction at offset `pc` (0 past the code's end):
  // only there does the plain path hand over to the records. It is kCoversTaking where
  // the record there is one TakeReturned may take a call's result into, kCoversNumber
  // where it is one TakeNumber may take a number into.
  uint8_t CoverAt(uint32_t pc) const { return pc < m_Covers.size() ? m_Covers[pc] : 0; }
  static constexpr uint8_t kCoversTaking = 3;
  static constexpr uint8_t kCoversNumber = 4;
  // The record that starts at `pc`; null where none does.
  const Rec* RecordAt(uint32_t pc) const;

  // The run's state, which the records and the plain path share: `rounds` is the loop
  // budget left in the current slice, as the plain jumps count it (the jump that would
  // use the last round is left to the plain path), `reserve` the budget beyond it, `slice`
  // a slice's size (an idle debugger hears at the end of each); the debuggers as the
  // context had them when the run began or a native last returned (`debugger` the one
  // following the lines, `hooks` any, `plain` the one hearing of native calls, `guard`
  // an idle one); `lines` while the current frame runs line by line (a debugger followed
  // the lines when it was entered); `fresh` until the run's first frame is entered;
  // `running` the decoded form running the current frame.
  struct RunState {
    uint64_t rounds = 0;
    uint64_t reserve = 0;
    uint64_t slice = 0;
    IDebugger* debugger = nullptr;
    IDebugger* hooks = nullptr;
    IDebugger* plain = nullptr;
    IDebugger* guard = nullptr;
    const DecodedCode* running = nullptr;
    bool lines = false;
    bool fresh = true;
  };

  // Runs the thread's current frame `frame` from `pc` until the run stops: the plain
  // path's checks at `pc` first (see RunPlain), then records from each record start, the
  // plain path at the instructions they do not cover or hand back, in whichever frame
  // calls and returns make current. Returns kDecodedLeave where the run ends (the thread
  // waits, is suspended, finished, or ran off its code), kDecodedFailed where a record's
  // step failed (its error for the caller to report: DecodedCallError) or kPlainFailed
  // (the error reported).
  uint32_t Run(Frame& frame, uint32_t pc, RunState& state) const;

  // The return of a call whose caller runs this form and lacks the call's cell (see
  // Frame::pendingCallee), the caller to go on at `pc`: where the record there is an
  // assignment `=` to the reference on top of the caller's stack or the statement's end,
  // its step is taken with `result` for the value the call's cell would hold, and the
  // offset after the record is returned; 0 where nothing changed (the cell is then for
  // the caller to take). `text`, where given, is a text returned into a string result of
  // `type`, `result` let go: its string is made there first (see Var::ShareNewString).
  uint32_t TakeReturned(Frame& caller, uint32_t pc, Var& result, const TypeRecord* type = nullptr,
                        std::string_view text = {}) const;
  // (the same, inlined into the returns that the run loop makes; `held` where `result`
  // holds an object under its class's record, no array)
  [[gnu::always_inline]] inline uint32_t TakeReturnedHere(Frame& caller, uint32_t pc, Var& result,
                                                          const TypeRecord* type, std::string_view text,
                                                          bool held) const;

  // The same for a number the call returns (`tag`: kind kInt or kFloat and the auto
  // flag the call's cell would carry; `payload`: the int, or the float's bits), where the
  // record at `pc` reads the call's value at once: a binary operator over the cell on top
  // and it, it and a constant, or a comparison of either kind and the conditional jump
  // that pops it. The record's step is taken with the value (the cell is never made) and
  // the offset of the record to go on at is returned; 0 where nothing changed.
  uint32_t TakeNumber(Frame& caller, uint32_t pc, uint32_t tag, uint32_t payload) const;

  // Number of records whose handler is not the plain path's (for tests).
  uint32_t CoveredCount() const;

 private:
  // Run's loop; with no code, it only hands out its table of handlers.
  static uint32_t Exec(const DecodedCode* self, Frame* frame, uint32_t pc, RunState* state);
  // A record's checks failed with `rounds` of the whole loop budget left (slices and
  // reserve: the end of a slice is no miss in quick succession): the offset of its
  // instruction, for the plain path.
  uint32_t Missed(const Rec* r, uint64_t rounds) const;
  // The same for an int loop record's own checks: one that fails in most rounds (a float
  // loop variable, say) becomes its step's or body's record for good.
  void LoopMissed(const Rec* r, uint64_t rounds) const;
  // Counts a miss of record `r` with `rounds` of the whole loop budget left: the record,
  // to change, at the kMaxMisses-th one in quick succession (within 2 * kMaxMisses rounds;
  // the end of a slice is no miss in quick succession), else null.
  Rec* ManyMisses(const Rec* r, uint64_t rounds) const;

  mutable std::vector<Rec> m_Recs;
  std::vector<Step> m_Steps;  // the steps of the expression records, one run each
  // Room for the expression records' typed steps (made for the operand kinds met).
  mutable std::vector<Typed> m_Typed;
  // The simple call sites, read once; their records point into them.
  std::vector<CallSite> m_CallSites;
  // The native call records' sites (arguments computed by the records themselves).
  std::vector<NativeSite> m_NativeSites;
  std::vector<uint32_t> m_Index;  // offset -> record; only at instruction starts
  mutable std::vector<uint8_t> m_Covers;
};

// The plain path (interpreter.cpp): runs the instruction at `pc` of the thread's current
// frame `frame` the general way, and the ones after it up to an instruction where a
// record of state.running starts (none while state.lines), entering the frames its calls
// and returns make current. Returns that record's offset (the frame then current), or
// kDecodedLeave or kPlainFailed as Run does. `handed`: a record handed the instruction
// back, so the checks before it (the thread's state, the end of the code, the line, a
// record there) are not made again.
uint32_t RunPlain(Frame& frame, uint32_t pc, bool handed, DecodedCode::RunState& state);

}  // namespace ScriptVM
}  // namespace CSS
