/*
 * Gives script objects their printable text, default identity comparison, class test and weak-link
 * handling on top of the engine's reference-counted base. Each object takes its number from a
 * block held by its thread, which goes back to the shared counter only when that block runs out.
 */
#include "script/run/var_extension.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "script/run/var.h"

namespace CSS {

const ClassInfo VarExtension::s_Class = {"VarExtension", nullptr, nullptr};

namespace {
std::atomic<uint32_t> g_NextNumber{1};
constexpr uint32_t kNumberBlock = 256;
}  // namespace

void VarExtension::TakeNumberBlock() {
  // Relaxed ordering is enough: only the add itself must be indivisible, so that two threads
  // cannot get the same block. The first caller gets 1 to 256, the next 257 to 512.
  t_NextNumber = g_NextNumber.fetch_add(kNumberBlock, std::memory_order_relaxed);
  t_NumbersLeft = kNumberBlock;
}

VarExtension::VarExtension(Shape shape)
    : m_Number(NextNumber()),
      m_Shape(shape),
      m_Ring(shape == Shape::kStruct || shape == Shape::kArray || shape == Shape::kFunction ? Ring::kCandidate
                                                                                            : Ring::kNever) {}

std::string VarExtension::ToString() const {
  // The type name and the object's number.
  const char* name = GetTypeName();
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "(%08" PRIX32 ")", m_Number);
  return std::string(name ? name : "") + buffer;
}

bool VarExtension::Equal(Var& result, const Var& other) {
  bool same = other.GetExtension() == this;
  result.SetBool(same);
  return true;
}

VarExtension* VarExtension::IsKindOf(const VarExtension* object, const ClassInfo* info) {
  if (!object) return nullptr;
  // Compares record addresses, not names, from the object's own class up to the root, whose null
  // parent ends the loop.
  for (const ClassInfo* c = object->GetClassInfo(); c; c = c->parent)
    if (c == info) return const_cast<VarExtension*>(object);
  return nullptr;
}

void* VarExtension::AcquireWeak(VarExtension* object) { return object ? object->AcquireWeakLink() : nullptr; }

void VarExtension::ReleaseWeak(void* block) {
  ahead::RefObj::ReleaseWeakLink(static_cast<ahead::WeakLink*>(block));
}

VarExtension* VarExtension::WeakTarget(const void* block) {
  // Only VarExtension objects are ever stored weakly in a cell.
  ahead::RefObj* target = block ? static_cast<const ahead::WeakLink*>(block)->target : nullptr;
  return static_cast<VarExtension*>(target);
}

}  // namespace CSS
