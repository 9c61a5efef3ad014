#include "foundation/refobj.h"

namespace ahead {

RefObj::~RefObj() {
  if (m_weak) m_weak->target = nullptr;
}

void RefObj::Release() {
  if (--m_count < 1) delete this;
}

void RefObj::Destroy() { delete this; }

WeakLink* RefObj::AcquireWeakLink() {
  if (!m_weak) {
    m_weak = new WeakLink;
    m_weak->target = this;
  }
  ++m_weak->count;
  return m_weak;
}

void RefObj::ReleaseWeakLink(WeakLink* link) {
  if (!link) return;
  if (--link->count < 1) {
    if (link->target) link->target->m_weak = nullptr;
    delete link;
  }
}

WeakRef::WeakRef(RefObj* object) {
  if (object) m_link = object->AcquireWeakLink();
}

WeakRef::WeakRef(const WeakRef& other) : m_link(other.m_link) {
  if (m_link) ++m_link->count;
}

WeakRef::~WeakRef() {
  RefObj::ReleaseWeakLink(m_link);
  m_link = nullptr;
  m_strong.Reset();
}

void WeakRef::Drop() {
  m_strong.Reset();
  RefObj::ReleaseWeakLink(m_link);
  m_link = nullptr;
}

WeakRef& WeakRef::operator=(RefObj* object) {
  if (m_link && object && m_link->target == object) return *this;
  if (!m_link && !object) return *this;
  Drop();
  if (object) m_link = object->AcquireWeakLink();
  return *this;
}

WeakRef& WeakRef::operator=(const WeakRef& other) {
  if (m_link == other.m_link) return *this;
  WeakLink* link = other.m_link;
  if (link) ++link->count;  // before dropping ours: it may be the only holder
  Drop();
  m_link = link;
  return *this;
}

RefObj* WeakRef::Lock() {
  m_strong = Get();
  return m_strong.Get();
}

}  // namespace ahead
