// The operator table's searches and names, and the syntax-tree node: factory, links,
// copies and the dump the compiler writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "script/compile/operators.h"
#include "script/compile/snode.h"
#include "script/run/var_string.h"

namespace {

using CSS::SNode;
using CSS::SNodeRef;

int RowOf(const CSS::t_OpEntry* row) { return row ? static_cast<int>(row - CSS::g_OpTable) : -1; }

// ---- operator table ---------------------------------------------------------------------

TEST(OperatorTable, Searches) {
  struct Case {
    uint32_t type, subType;
    const char* text;
    int row;
  };
  const Case cases[] = {
      {0, 0, nullptr, 18},  // the first instruction template, "stop"
      {CSS::OT_BINARY, CSS::ST_ASSIGN, "+=", 80},
      {CSS::OT_BINARY, 0, nullptr, 57},  // first binary row: "*"
      {CSS::OT_PREFIX, 0, "++", 49},
      {CSS::OT_POSTFIX, 0, "++", 50},
      {CSS::OT_PREFIX, 0, "-", 56},
      {CSS::OT_BINARY, 0, "-", 61},
      {0, 0, "-", 56},  // any kind: the earlier row
      {CSS::OT_KEYWORD, CSS::ST_SCOPE, nullptr, 44},
      {CSS::OT_BINARY, 172, "~=", 70},
      {CSS::OT_REM, 0, nullptr, 2},
      {CSS::OT_VAL, 0, nullptr, 17},
      {CSS::OT_LABEL, 0, nullptr, -1},  // no row has kind 24
      {CSS::OT_KEYWORD, CSS::ST_IF, "while", -1},
      {0, 0, "If", -1},  // case-sensitive
  };
  for (const Case& c : cases)
    EXPECT_EQ(RowOf(CSS::FindOpEntry(c.type, c.subType, c.text)), c.row) << c.type << "/" << c.subType;
  EXPECT_EQ(RowOf(CSS::FindOpEntryByType(CSS::OT_VALUE)), 0);
  EXPECT_STREQ(CSS::FindOpEntryByType(CSS::OT_VALUE)->text, "d");
  EXPECT_EQ(RowOf(CSS::FindOpEntryByType(CSS::OT_NAME)), 1);
  EXPECT_EQ(RowOf(CSS::FindOpEntryByType(0)), 18);
  EXPECT_EQ(CSS::FindOpEntryByType(CSS::OT_LABEL), nullptr);

  const CSS::t_OpEntry* plusAssign = CSS::FindOpEntry(CSS::OT_BINARY, CSS::ST_ASSIGN, "+=");
  EXPECT_EQ(plusAssign->command, CSS::OP_ADD_ASSIGN);
  EXPECT_EQ(plusAssign->leftToRight, 0u);
  EXPECT_EQ(plusAssign->priority, 17);
}

TEST(OperatorTable, Invariants) {
  EXPECT_EQ(CSS::g_OpTable[CSS::kOpTableRows].text, nullptr);
  int rightAssociative = 0;
  for (int i = 0; i < CSS::kOpTableRows; ++i) {
    const CSS::t_OpEntry& row = CSS::g_OpTable[i];
    ASSERT_NE(row.text, nullptr) << i;
    if (!row.leftToRight) {
      ++rightAssociative;
      EXPECT_TRUE(i >= 76 && i <= 86) << i;
      EXPECT_EQ(row.subType, CSS::ST_ASSIGN) << i;
    }
    // Operator subtypes are the instruction that carries the operator out.
    if (row.subType >= 128) {
      EXPECT_EQ(static_cast<uint32_t>(row.command), static_cast<uint32_t>(row.subType)) << i;
    }
  }
  EXPECT_EQ(rightAssociative, 11);
}

TEST(OperatorTable, Names) {
  EXPECT_STREQ(CSS::GetOpSubTypeName(171), "==");
  EXPECT_STREQ(CSS::GetOpSubTypeName(16), "=");
  EXPECT_STREQ(CSS::GetOpSubTypeName(133), "u-");
  EXPECT_STREQ(CSS::GetOpSubTypeName(145), "X--");
  EXPECT_STREQ(CSS::GetOpSubTypeName(177), "l-or");
  EXPECT_STREQ(CSS::GetOpSubTypeName(0), "");
  for (uint32_t unnamed : {11u, 15u, 29u, 134u, 146u, 178u, 1000u})
    EXPECT_STREQ(CSS::GetOpSubTypeName(unnamed), "(unknown en_OpSubType)") << unnamed;
  EXPECT_STREQ(CSS::GetOpTypeName(24), "label");
  EXPECT_STREQ(CSS::GetOpTypeName(14), "=");
  EXPECT_STREQ(CSS::GetOpTypeName(21), "function header");
  EXPECT_STREQ(CSS::GetOpTypeName(0), "");
  EXPECT_STREQ(CSS::GetOpTypeName(25), "(unknown en_OpType)");
}

// ---- nodes ------------------------------------------------------------------------------

SNodeRef Node(uint32_t type = CSS::OT_CHUNK) { return SNodeRef(SNode::Create(type, 0, 1)); }

// Checks the link invariants of a node's children and returns them in order.
std::vector<SNode*> Children(const SNode* parent) {
  std::vector<SNode*> out;
  SNode* prev = nullptr;
  for (SNode* c = parent->firstChild.Get(); c; c = c->next.Get()) {
    EXPECT_EQ(c->parent, parent);
    EXPECT_EQ(c->prev, prev);
    out.push_back(c);
    prev = c;
  }
  EXPECT_EQ(parent->lastChild, prev);
  EXPECT_EQ(parent->ChildCount(), static_cast<int>(out.size()));
  return out;
}

TEST(SNode, Create) {
  EXPECT_EQ(SNode::Create(CSS::OT_KEYWORD, 11, 1), nullptr);
  EXPECT_EQ(SNode::Create(CSS::OT_LABEL, 0, 1), nullptr);
  SNodeRef times(SNode::Create(CSS::OT_BINARY, 0, 7));
  EXPECT_STREQ(times->text, "*");
  EXPECT_EQ(times->line, 7);
  EXPECT_EQ(times->priority, 6);
  EXPECT_EQ(times->command, CSS::OP_MUL);
  EXPECT_EQ(times->value.Kind(), CSS::kNil);

  SNode jump(CSS::OT_LABEL, CSS::OP_JUMP, 12);
  EXPECT_EQ(jump.type, CSS::OT_LABEL);
  EXPECT_EQ(jump.value.GetInt(), 12);
  EXPECT_EQ(jump.line, -1);
  SNode push(CSS::OP_PUSH_VALUE, CSS::ST_NONE, "text");
  EXPECT_EQ(push.type, CSS::OT_INSTRUCTION);
  EXPECT_STREQ(push.value.GetCString(), "text");
}

TEST(SNode, AddChildMovesBetweenParents) {
  SNodeRef p1 = Node(), p2 = Node();
  SNodeRef a = Node(), b = Node(), c = Node();
  p1->AddChild(a.Get());
  p1->AddChild(b.Get());
  p1->AddChild(c.Get());
  p2->AddChild(b.Get());
  EXPECT_EQ(Children(p1.Get()), (std::vector<SNode*>{a.Get(), c.Get()}));
  EXPECT_EQ(Children(p2.Get()), (std::vector<SNode*>{b.Get()}));
  p2->AddChild(a.Get());
  p2->AddChild(c.Get());
  EXPECT_TRUE(Children(p1.Get()).empty());
  EXPECT_EQ(p1->firstChild.Get(), nullptr);
  EXPECT_EQ(Children(p2.Get()), (std::vector<SNode*>{b.Get(), a.Get(), c.Get()}));
  // Appended again to its own parent (from the front) and the last one again: each
  // node is held by the test and by exactly one link all along.
  p2->AddChild(b.Get());
  p2->AddChild(b.Get());
  EXPECT_EQ(Children(p2.Get()), (std::vector<SNode*>{a.Get(), c.Get(), b.Get()}));
  EXPECT_EQ(p2->lastChild, b.Get());
  EXPECT_EQ(b->prev, c.Get());
  for (SNode* n : {a.Get(), b.Get(), c.Get()}) EXPECT_EQ(n->RefCount(), 2);
  p2 = nullptr;
  for (SNode* n : {a.Get(), b.Get(), c.Get()}) {
    EXPECT_EQ(n->RefCount(), 1);
    EXPECT_EQ(n->parent, nullptr);
  }
}

TEST(SNode, UnlinkKeepsLinksConsistent) {
  SNodeRef p = Node(), a = Node(), b = Node(), c = Node();
  p->AddChild(a.Get());
  a->Unlink();
  EXPECT_TRUE(Children(p.Get()).empty());
  EXPECT_EQ(a->parent, nullptr);

  p->AddChild(a.Get());
  p->AddChild(b.Get());
  a->Unlink();
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{b.Get()}));
  p->AddChild(c.Get());
  p->InsertBefore(a.Get(), c.Get());
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{b.Get(), a.Get(), c.Get()}));
  a->Unlink();  // from the middle
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{b.Get(), c.Get()}));
  c->Unlink();  // the last
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{b.Get()}));
  a->Unlink();  // without a parent: nothing happens
  EXPECT_EQ(a->parent, nullptr);
}

TEST(SNode, UnlinkedNodeKeepsChildrenAndIsFreedWhenUnheld) {
  SNodeRef root = Node();
  SNode* mid = SNode::Create(CSS::OT_EXP, 0, 1);
  root->AddChild(mid);
  SNodeRef x = Node(), y = Node();
  mid->AddChild(x.Get());
  mid->AddChild(y.Get());
  SNodeRef held(mid);
  mid->Unlink();
  EXPECT_EQ(Children(mid), (std::vector<SNode*>{x.Get(), y.Get()}));
  EXPECT_EQ(held->RefCount(), 1);
  held.Reset();  // freed; its children survive through their own holders
  EXPECT_EQ(x->parent, nullptr);
  EXPECT_EQ(x->RefCount(), 1);
}

// The compiler drops each finished statement's tokens this way: the run before `keep`
// goes, the rest stays linked; a `keep` that is no child (or none) drops them all.
TEST(SNode, DropChildrenBeforeKeepsTheRest) {
  const int kNoChild = -1, kNone = -2;
  const struct {
    int keep;  // child index, kNoChild or kNone
    std::vector<int> left;
  } cases[] = {
      {0, {0, 1, 2, 3}}, {1, {1, 2, 3}}, {3, {3}}, {kNone, {}}, {kNoChild, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    SNodeRef p = Node(), stranger = Node(), other = Node();
    other->AddChild(stranger.Get());
    SNodeRef kids[4];
    for (SNodeRef& k : kids) {
      k = Node();
      p->AddChild(k.Get());
    }
    SNode* keep = c.keep >= 0 ? kids[c.keep].Get() : c.keep == kNoChild ? stranger.Get() : nullptr;
    p->DropChildrenBefore(keep);
    std::vector<SNode*> expected;
    for (int i : c.left) expected.push_back(kids[i].Get());
    EXPECT_EQ(Children(p.Get()), expected);
    for (int i = 0; i < 4; ++i) {
      const bool kept = std::find(c.left.begin(), c.left.end(), i) != c.left.end();
      EXPECT_EQ(kids[i]->RefCount(), kept ? 2 : 1) << i;  // a dropped one only by the test
      if (!kept) {
        EXPECT_EQ(kids[i]->parent, nullptr) << i;
        EXPECT_EQ(kids[i]->next.Get(), nullptr) << i;
      }
    }
    EXPECT_EQ(Children(other.Get()), (std::vector<SNode*>{stranger.Get()}));
  }
}

// Tokens made in blocks: dropping a run before a token keeps every later token whole,
// also while later tokens reuse the blocks the dropped ones were in.
TEST(TokenArena, DroppedBlocksAreReusedWithoutTouchingLiveTokens) {
  const CSS::t_OpEntry& nameRow = *CSS::FindOpEntryByType(CSS::OT_NAME);
  auto arena = std::make_unique<CSS::TokenArena>();
  SNodeRef root = Node(CSS::OT_REM);
  std::vector<SNode*> made;
  auto make = [&](int count) {
    for (int i = 0; i < count; ++i) {
      CSS::Var value;
      value.SetInt(static_cast<int32_t>(made.size()));
      SNode* token = arena->New(nameRow, value, static_cast<int32_t>(made.size()) + 1);
      ASSERT_NE(token, nullptr);
      EXPECT_EQ(value.Kind(), CSS::kNil) << "the value moves into the token";
      root->AddChild(token);
      made.push_back(token);
    }
  };
  auto expectLive = [&](size_t from) {
    std::vector<SNode*> expected(made.begin() + static_cast<std::ptrdiff_t>(from), made.end());
    EXPECT_EQ(Children(root.Get()), expected);
    for (size_t i = from; i < made.size(); ++i) {
      EXPECT_EQ(made[i]->value.GetInt(), static_cast<int32_t>(i));
      EXPECT_EQ(made[i]->line, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(made[i]->type, CSS::OT_NAME);
    }
  };
  make(700);
  arena->DropBefore(root.Get(), made[650]);  // the blocks before the one holding 650 go back
  expectLive(650);
  make(1200);  // partly in the blocks given back
  expectLive(650);
  arena->DropBefore(root.Get(), made[650]);  // already first: nothing changes
  expectLive(650);
  arena->DropBefore(root.Get(), nullptr);
  EXPECT_TRUE(Children(root.Get()).empty());
  const size_t restart = made.size();
  make(300);
  expectLive(restart);

  // A value holding an object is no token of the arena's: the caller makes it the
  // ordinary way, and dropping then releases each token as any node.
  CSS::Var object = CSS::VarString::Make("text");
  EXPECT_EQ(arena->New(nameRow, object, 1), nullptr);
  EXPECT_EQ(object.Kind(), CSS::kObject);
  SNode* ordinary = new SNode(nameRow);
  ordinary->value.Swap(object);
  arena->NoteOrdinary();
  root->AddChild(ordinary);
  SNodeRef held(ordinary);
  arena->DropBefore(root.Get(), nullptr);
  EXPECT_TRUE(Children(root.Get()).empty());
  EXPECT_EQ(held->RefCount(), 1) << "released by the list";
  EXPECT_STREQ(held->value.GetCString(), "text");
  root.Reset();  // the tokens' links go before the arena does
  arena.reset();
}

TEST(SNode, InsertAfterAndBefore) {
  SNodeRef p = Node(), other = Node(), a = Node(), b = Node(), n = Node();
  p->AddChild(a.Get());
  p->AddChild(b.Get());
  p->InsertAfter(n.Get(), other.Get());  // not a child: nothing changes
  EXPECT_EQ(n->parent, nullptr);
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{a.Get(), b.Get()}));
  p->InsertAfter(n.Get(), b.Get());
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{a.Get(), b.Get(), n.Get()}));
  p->InsertAfter(n.Get(), a.Get());
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{a.Get(), n.Get(), b.Get()}));
  p->InsertBefore(n.Get(), a.Get());
  EXPECT_EQ(Children(p.Get()), (std::vector<SNode*>{n.Get(), a.Get(), b.Get()}));
}

TEST(SNode, FindAndClone) {
  SNodeRef p = Node();
  SNode* name = SNode::Create(CSS::OT_NAME, 0, 2);
  name->value.SetInt(5);
  SNode* scope = SNode::Create(CSS::OT_KEYWORD, CSS::ST_SCOPE, 3);
  p->AddChild(name);
  p->AddChild(scope);
  name->AddChild(SNode::Create(CSS::OT_VALUE, 0, 4));
  EXPECT_EQ(p->FindChild(0), name);
  EXPECT_EQ(p->FindChild(CSS::OT_KEYWORD), scope);
  EXPECT_EQ(p->FindChild(CSS::OT_EXP), nullptr);
  EXPECT_EQ(p->FindChildBySubType(CSS::ST_SCOPE), scope);
  EXPECT_EQ(p->FindChildBySubType(CSS::ST_IF), nullptr);

  SNodeRef shallow, deep;
  p->Clone(shallow, false);
  p->Clone(deep, true);
  EXPECT_EQ(shallow->ChildCount(), 0);
  EXPECT_EQ(shallow->parent, nullptr);
  std::string a, b;
  p->DumpToString(a, 0);
  deep->DumpToString(b, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(deep->firstChild.Get(), name);
  EXPECT_EQ(deep->firstChild->value.GetInt(), 5);
  EXPECT_EQ(deep->firstChild->line, 2);
  EXPECT_EQ(deep->firstChild->ChildCount(), 1);
}

TEST(SNode, DumpFormat) {
  SNodeRef root(SNode::Create(CSS::OT_REM, 0, 1));
  std::string text;
  root->DumpToString(text, 0);
  EXPECT_EQ(text, "rem  () rem (NULL)\n");

  SNode* exp = SNode::Create(CSS::OT_EXP, 0, 1);
  root->AddChild(exp);
  SNode* op = SNode::Create(CSS::OT_BINARY, 0, 1);
  exp->AddChild(op);
  SNode* empty = SNode::Create(CSS::OT_VALUE, 0, 1);
  empty->value.SetCString("");  // an empty printable text leaves the value out
  exp->AddChild(empty);
  SNode* number = SNode::Create(CSS::OT_VALUE, 0, 1);
  number->value.SetInt(-3);
  root->AddChild(number);
  SNode label(CSS::OT_LABEL, CSS::OP_LABEL, 4);
  text.clear();
  root->DumpToString(text, 0);
  EXPECT_EQ(text,
            "rem  () rem (NULL)\n"
            "  exp  () exp (NULL)\n"
            "    binary * (*) * (NULL)\n"
            "    value  () d\n"
            "  value  () d (-3)\n");
  text.clear();
  label.DumpToString(text, 3);
  EXPECT_EQ(text, "   label  (label)  (4)\n");

  std::string path = ::testing::TempDir() + "snode_dump.txt";
  root->DumpToFile(path.c_str());
  std::ifstream in(path);
  std::stringstream file;
  file << in.rdbuf();
  std::string expected;
  root->DumpToString(expected, 0);
  EXPECT_EQ(file.str(), expected);
  std::remove(path.c_str());
  root->DumpToFile("/nonexistent-folder/x/dump.txt");  // skipped silently
}

// The token list is one long sibling chain: freeing it must not recurse along it.
TEST(SNode, LongChainFreesWithoutRecursion) {
  SNodeRef root = Node(CSS::OT_REM);
  for (int i = 0; i < 300000; ++i) root->AddChild(SNode::Create(CSS::OT_NAME, 0, i));
  EXPECT_EQ(root->ChildCount(), 300000);
  root.Reset();
}

#if CSS_SNODE_POOL
// A run of nodes goes back to the pool at once only when nothing but the run itself
// changed the pool since it began, and nothing after it ended.
TEST(SNodePool, RewindTakesBackOnlyAnUntouchedRun) {
  CSS::SNodePool& pool = CSS::g_SNodePool;
  SNodeRef keeper = Node(CSS::OT_REM);  // the pool has a chunk and a live node
  std::vector<SNodeRef> held;           // takes up freed blocks, so that a run can start
  enum Disturb { kNone, kMadeAfterEnd, kFreedFromBefore };
  for (Disturb disturb : {kNone, kMadeAfterEnd, kFreedFromBefore}) {
    SCOPED_TRACE(static_cast<int>(disturb));
    for (int attempt = 0; attempt < 2; ++attempt) {
      SNodeRef before = Node(CSS::OT_REM);
      SNodeRef owner = Node(CSS::OT_FUNCDEF);
      CSS::SNodePool::Mark start, end;
      while (!pool.Start(start)) held.push_back(Node(CSS::OT_REM));
      owner->AddChild(SNode::Create(CSS::OT_CHUNK, 0, 1));
      SNode* first = owner->firstChild.Get();
      first->AddChild(SNode::Create(CSS::OT_NAME, 0, 2));
      SNode::Create(CSS::OT_NAME, 0, 3)->Release();  // a scratch node, freed in the run
      if (disturb == kFreedFromBefore) before.Reset();
      pool.Note(end);
      if (end.chunk != start.chunk) continue;  // the run crossed into a new chunk: again
      SNodeRef late;
      if (disturb == kMadeAfterEnd) late = Node(CSS::OT_REM);
      const bool rewound = pool.Rewind(start, end);
      EXPECT_EQ(rewound, disturb == kNone);
      if (rewound) {
        owner->AbandonChildren();
        // The next node takes the run's first block again.
        EXPECT_EQ(Node(CSS::OT_REM).Get(), first);
      }
      break;
    }
  }
}
#endif

}  // namespace
