#include "foundation/refobj.h"

#include <gtest/gtest.h>

namespace ahead {

namespace refobj_test {
namespace {

struct Probe : RefObj {
  explicit Probe(int* deaths) : deaths(deaths) {}
  ~Probe() override { ++*deaths; }
  int* deaths;
};

TEST(RefObjTest, LastStrongHolderDeletes) {
  int deaths = 0;
  Probe* p = new Probe(&deaths);
  EXPECT_EQ(p->RefCount(), 0);
  {
    RefPtr a(p);
    tRefPtr<Probe> b(p);
    EXPECT_EQ(p->RefCount(), 2);
    a = p;  // same object: no change, even at count 1 later
    b.Reset();
    EXPECT_EQ(p->RefCount(), 1);
    a = p;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->RefCount(), 1);
  }
  EXPECT_EQ(deaths, 1);

  Probe* never = new Probe(&deaths);  // created, never held: nothing deletes it
  EXPECT_EQ(deaths, 1);
  delete never;
}

TEST(RefObjTest, MovesKeepCounts) {
  int deaths = 0;
  tRefPtr<Probe> a(new Probe(&deaths));
  tRefPtr<Probe> b(std::move(a));
  EXPECT_EQ(b->RefCount(), 1);
  tRefPtr<Probe> c(b);
  c = std::move(b);  // same object moved onto itself
  EXPECT_EQ(c->RefCount(), 1);
  c.Reset();
  EXPECT_EQ(deaths, 1);
}

TEST(RefObjTest, WeakReferencesShareOneBlockAndSeeDeath) {
  int deaths = 0;
  auto* p = new Probe(&deaths);
  RefPtr strong(p);
  WeakRef w1(p);
  WeakRef w2;
  w2 = p;
  ASSERT_NE(w1.Link(), nullptr);
  EXPECT_EQ(w1.Link(), w2.Link());
  EXPECT_EQ(w1.Link()->count, 2);
  EXPECT_TRUE(w1.IsAlive());
  EXPECT_EQ(w2.GetAs<Probe>(), p);

  strong.Reset();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(w1.IsAlive());
  EXPECT_EQ(w2.Get(), nullptr);
  w1 = static_cast<RefObj*>(nullptr);  // frees nothing yet: w2 still holds the block
  EXPECT_EQ(w1.Link(), nullptr);
  EXPECT_EQ(w2.Link()->count, 1);
}  // w2 frees the block without touching the dead object (ASan checks)

TEST(RefObjTest, BlockReleasedWhileObjectLivesIsRecreated) {
  int deaths = 0;
  RefPtr strong(new Probe(&deaths));
  const WeakLink* first;
  {
    WeakRef w(strong.Get());
    first = w.Link();
    WeakRef copy;
    copy = w;
    EXPECT_EQ(first->count, 2);
  }
  WeakRef again(strong.Get());
  EXPECT_EQ(again.Link()->count, 1);
  EXPECT_TRUE(again.IsAlive());
}

TEST(RefObjTest, LockHoldsUntilReassigned) {
  int deaths = 0;
  auto* p = new Probe(&deaths);
  WeakRef w;
  {
    RefPtr strong(p);
    w = p;
    EXPECT_EQ(w.Lock(), p);
  }
  EXPECT_EQ(deaths, 0);  // the weak reference's strong slot keeps it
  w = static_cast<RefObj*>(nullptr);
  EXPECT_EQ(deaths, 1);
  WeakRef self(nullptr);
  WeakRef& alias = self;
  self = alias;
  EXPECT_FALSE(self.IsAlive());
}

}  // namespace
}  // namespace refobj_test

}  // namespace ahead
