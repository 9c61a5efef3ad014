// The base of every object value a script cell can hold, its class records, and the
// strong and weak holding of objects by cells.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/refobj.h"

namespace CSS {

class Var;
class VarExtension;
class ScriptIO;

// One static record per class: identifies the class, links its parent and makes new
// objects of it (reference count 0) where a class can be created without arguments.
struct ClassInfo {
  const char* name;
  const ClassInfo* parent;
  VarExtension* (*creator)();
};

class VarExtension : public ahead::RefObj {
 public:
  static const ClassInfo s_Class;  // "VarExtension": root, no parent, no creator

  // Which of the value classes that cells ask about on every operation an object is:
  // strings, arrays and structures say so in a byte of their own, so that asking needs
  // no virtual call. Those classes are final: the shape names the exact class. Script
  // functions say so too, for the calls that ask (see AsFunction).
  enum class Shape : uint8_t { kOther, kString, kUnicode, kArray, kStruct, kFunction };

  VarExtension() : VarExtension(Shape::kOther) {}
  // A copy is a new object: it takes a number of its own.
  VarExtension(const VarExtension& other) : VarExtension(other.m_Shape) {}
  VarExtension& operator=(const VarExtension&) { return *this; }
  ~VarExtension() override {
    if (m_Ring == Ring::kNoted) [[unlikely]]
      ForgetRingRoot(this);
  }

  Shape GetShape() const { return m_Shape; }

  // Sequential from the object's creation (32-bit): texts and the debugger show it
  // where an address would say nothing useful and tell too much.
  uint32_t GetObjectNumber() const { return m_Number; }
  // Takes the number a new object made now would take (one remade in place of a new one).
  void Renumber() { m_Number = NextNumber(); }

  virtual const ClassInfo* GetClassInfo() const { return &s_Class; }
  virtual const char* GetTypeName() const = 0;
  // Printable text; the default is the type name and the object's address.
  virtual std::string ToString() const;
  virtual int32_t Count() const { return 0; }
  virtual bool Assign(const Var& source) { return false; }
  virtual Var* GetMember(const char* name) { return nullptr; }
  virtual Var* GetElement(int32_t index) { return nullptr; }
  virtual Var* GetOrCreateMember(const char* name) { return nullptr; }
  virtual Var* GetOrCreateElement(int32_t index) { return nullptr; }
  // Two-operand operations: `result` is the left operand's cell (it usually holds this
  // very object, so an override builds its new value completely before storing it);
  // `other` is the right operand, already unwrapped.
  virtual bool Add(Var& result, const Var& other) { return false; }
  virtual bool Sub(Var& result, const Var& other) { return false; }
  virtual bool Mul(Var& result, const Var& other) { return false; }
  virtual bool Div(Var& result, const Var& other) { return false; }
  virtual bool Mod(Var& result, const Var& other) { return false; }
  virtual bool BitAnd(Var& result, const Var& other) { return false; }
  virtual bool BitOr(Var& result, const Var& other) { return false; }
  virtual bool BitXor(Var& result, const Var& other) { return false; }
  virtual bool ToBool(bool& out) const { return false; }
  virtual bool ToInt(int32_t& out) const { return false; }
  virtual bool ToFloat(float& out) const { return false; }
  // Text owned by the object, or null.
  virtual const char* CStr() const { return nullptr; }
  virtual bool Less(Var& result, const Var& other) { return false; }
  virtual bool LessEqual(Var& result, const Var& other) { return false; }
  // Identity: equal only to a cell that holds this very object.
  virtual bool Equal(Var& result, const Var& other);
  virtual bool Serialize(ScriptIO& stream) { return false; }

  // The object (as a VarExtension) when its class or an ancestor is `info`, else null.
  static VarExtension* IsKindOf(const VarExtension* object, const ClassInfo* info);

  // ---- holding, on top of the engine's reference count ------------------------------
  // A structure, an array or a script function whose count drops and stays above zero may be left in a
  // ring that nothing else holds: it is noted, once, for the collector of rings
  // (cycles.h). These hide the engine's own drops, so every holder that knows the
  // object as a script value (cells, tRefPtr of a script class) notes it; a drop
  // through a plain RefObj pointer does not (the ring is then only found from another
  // object of it).
  void Release() {
    const int32_t left = RefCount() - 1;
    RefObj::Release();
    if (left > 0 && m_Ring == Ring::kCandidate) [[unlikely]]
      NoteRingRoot(this);
  }
  [[gnu::always_inline]] void ReleaseInline() {
    const int32_t left = RefCount() - 1;
    RefObj::ReleaseInline();
    if (left > 0 && m_Ring == Ring::kCandidate) [[unlikely]]
      NoteRingRoot(this);
  }
  static void HoldObject(ahead::RefObj* object) {
    if (object) object->AddRef();
  }
  static void ReleaseObject(ahead::RefObj* object) {
    if (object) object->Release();
  }
  static void ReleaseObject(VarExtension* object) {
    if (object) object->Release();
  }
  // The object's weak-link block with one more weak holder (created on first use).
  static void* AcquireWeak(VarExtension* object);
  // One weak holder fewer; the last one unlinks and frees the block.
  static void ReleaseWeak(void* block);
  // The live object a weak-link block names, or null once it died.
  static VarExtension* WeakTarget(const void* block);

 protected:
  explicit VarExtension(Shape shape);

 private:
  friend class RingRoots;
  // Where the object stands with the collector of rings: not a structure, an array or a function
  // (never noted), one that is not noted, or one noted at `RingSlot()` of the roots;
  // while a collection walks, found (`RingSlot()` counting its holders found) and found
  // held from outside.
  enum class Ring : uint8_t { kNever, kCandidate, kNoted, kWalked, kAlive };
  // Numbers are taken from a shared counter a block at a time per OS thread, so making an
  // object touches no shared memory: one thread alone numbers its objects 1, 2, 3, ... and
  // numbers stay unique across threads. (Inline: a string remade in place takes one.)
  static uint32_t NextNumber() {
    if (t_NumbersLeft == 0) [[unlikely]]
      TakeNumberBlock();
    --t_NumbersLeft;
    return t_NextNumber++;
  }
  static void TakeNumberBlock();
  static inline thread_local constinit uint32_t t_NextNumber = 0;
  static inline thread_local constinit uint32_t t_NumbersLeft = 0;
  [[gnu::cold]] static void NoteRingRoot(VarExtension* object);
  [[gnu::cold]] static void ForgetRingRoot(VarExtension* object);
  // The object's place among the noted roots, or during a walk its holders found: the
  // engine's spare word (read only as the ring state says).
  uint32_t& RingSlot() { return m_aside; }

  uint32_t m_Number;
  Shape m_Shape;
  Ring m_Ring;
};

// Keeps an object alive for a scope (while an operation may replace the cell that
// held it).
class ExtensionHold {
 public:
  explicit ExtensionHold(VarExtension* object) : m_Object(object) { VarExtension::HoldObject(object); }
  ~ExtensionHold() { VarExtension::ReleaseObject(m_Object); }
  ExtensionHold(const ExtensionHold&) = delete;
  ExtensionHold& operator=(const ExtensionHold&) = delete;

 private:
  VarExtension* m_Object;
};

}  // namespace CSS
