// The compiler's one tree node. Tokens, syntax trees and instruction lists are all
// trees of it: a node is a copy of one operator-table row plus a value, a source line
// and tree links. A parent owns its first child and each child owns its next sibling;
// the back links (parent, prev, lastChild) hold no reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/refobj.h"
#include "script/compile/operators.h"
#include "script/run/free_blocks.h"
#include "script/run/var.h"

namespace CSS {

class SNode;
using SNodeRef = ahead::tRefPtr<SNode>;

class SNode {
 public:
  // Reference counting for SNodeRef, like the engine's counted objects but without
  // their virtual destructor and weak links: nodes are many, small and short-lived.
  void AddRef() { ++m_RefCount; }
  // Destroys the node when the count drops below 1.
  void Release() {
    if (--m_RefCount < 1) delete this;
  }
  int32_t RefCount() const { return m_RefCount; }

  // A node from a table row: the six row fields, nil value, no line.
  explicit SNode(const t_OpEntry& row) { SetRow(row); }
  // A detached copy: line, row fields and a copy of the value; no links.
  SNode(const SNode& other);
  // A jump, label or jump-table entry: kind, instruction and an int value.
  SNode(en_OpType type, en_Command command, int32_t value);
  // An instruction of kind 0; a non-null text becomes a new string object value.
  SNode(en_Command command, en_OpSubType subType, const char* text);
  ~SNode();
  SNode& operator=(const SNode&) = delete;

  // Nodes come from a pool of fixed-size blocks (SNodePool): a compilation makes and
  // drops hundreds of thousands of them.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  // A new node from the first row of `type` (0: any) and `subType` (0: any), or null
  // when no row has them.
  static SNode* Create(uint32_t type, uint32_t subType, int32_t line);
  // Create for a pair not looked up yet, outside the row cache or without a row.
  static SNode* CreateSlow(uint32_t type, uint32_t subType, int32_t line);

  // Appends `node` as last child, taking it from a former parent first.
  void AddChild(SNode* node);
  // Links `node` directly after `after`, which must be a child of this node.
  void InsertAfter(SNode* node, SNode* after);
  // Links `node` directly before `before`, which must be a child of this node.
  void InsertBefore(SNode* node, SNode* before);
  // Appends `node`, which has no parent, as last child; the link takes over a reference
  // to it that the caller holds.
  void AdoptChild(SNode* node) {
    SNodeRef& link = firstChild ? lastChild->next : firstChild;
    node->parent = this;
    node->prev = lastChild;
    lastChild = node;
    SetLink(link, node);  // the caller's reference is the one the link now holds
  }
  // Unlinks every child, leaving each without parent and siblings; the reference its
  // link held goes to the caller (for AdoptChild).
  void DetachChildren();
  // Forgets the children without releasing them: for a subtree whose blocks the pool
  // takes back at once (SNodePool::Rewind).
  void AbandonChildren() {
    lastChild = nullptr;
    SetLink(firstChild, nullptr);
  }
  // Takes the node out of its parent's chain; it is freed unless someone holds it.
  void Unlink();
  // Drops the children before `keep` (a child; null: all of them), first to last.
  void DropChildrenBefore(SNode* keep);

  int ChildCount() const;
  // First child of the kind; the first child at all for kind 0.
  SNode* FindChild(uint32_t type) const;
  SNode* FindChildBySubType(uint32_t subType) const;
  // A detached copy, with copies of all children when `deep` is set.
  void Clone(SNodeRef& out, bool deep) const;
  // Takes the six fields of a table row.
  void SetRow(const t_OpEntry& row) {
    type = row.type;
    subType = row.subType;
    command = row.command;
    leftToRight = row.leftToRight;
    priority = row.priority;
    text = row.text;
  }

  // One line per node of this node's sibling chain, children indented by two more:
  // "%*s%s %s (%s) %s" (indent, kind, subtype, instruction, text), then " (%s)" with the
  // value's printable text unless that is empty.
  void DumpToString(std::string& out, int indent) const;
  // Writes the chain from indent 0 to a text file; nothing when it cannot be opened.
  void DumpToFile(const char* path) const;

  SNode* parent = nullptr;
  SNode* prev = nullptr;
  SNode* lastChild = nullptr;
  SNodeRef firstChild;
  SNodeRef next;
  int32_t line = -1;
  en_OpType type = OT_INSTRUCTION;
  en_OpSubType subType = ST_NONE;
  en_Command command = OP_NONE;
  uint32_t leftToRight = 1;
  int32_t priority = -1;
  const char* text = nullptr;  // points into the operator table, never owned
  Var value;

 private:
  // Unlink for a node that has a parent, handing out the reference its chain held.
  SNodeRef Detach();
  // Releases a sibling chain whose every link's reference the caller hands over.
  static void ReleaseChain(SNode* node);
  // Makes the empty `link` hold `node` with a reference the caller hands over, without
  // counting. A holder is a lone pointer, reached through the holder itself.
  static void SetLink(SNodeRef& link, SNode* node) { reinterpret_cast<SNode*&>(link) = node; }

  int32_t m_RefCount = 0;
  friend class TokenArena;
};

// Appending is the tree builders' most frequent operation.
inline void SNode::AddChild(SNode* node) {
  if (!node) return;
  // The new link counts its own reference; the one the node's former chain held goes
  // when `held` does, with the new one already counted.
  SNodeRef held;
  if (node->parent) [[unlikely]]
    held = node->Detach();
  ++node->m_RefCount;
  node->parent = this;
  if (!firstChild) {
    lastChild = node;
    SetLink(firstChild, node);
  } else {
    node->prev = lastChild;
    SNode* before = lastChild;
    lastChild = node;
    SetLink(before->next, node);
  }
}

// One line of a tree dump (see SNode::DumpToString).
void DumpLine(std::string& out, size_t indent, uint32_t type, uint32_t subType, int command, const char* text,
              const Var& value);
// Writes a dump's text to a file; nothing when it cannot be opened.
void WriteDumpFile(const char* path, const std::string& text);

// Where the tokenizer's nodes live: blocks of nodes handed out in order and taken back
// a block at a time once the parser has moved past them. Tokens come and go by the
// hundred thousand and in order, each read once by the parser and copied into the
// syntax tree, so they skip the per-node pool and count: a token's count starts
// high enough never to reach 0, and links to it and from it count as for any node.
// Token values hold no counted objects (texts are pooled by the compile state).
class TokenArena {
 public:
  TokenArena() = default;
  ~TokenArena();
  TokenArena(const TokenArena&) = delete;
  TokenArena& operator=(const TokenArena&) = delete;

  // A new token node of the row, its value taken from `value` (left nil), or null
  // when `value` holds a counted object (such a token is made the ordinary way).
  SNode* New(const t_OpEntry& row, Var& value, int32_t line);
  // A token was made the ordinary way: from now on dropping visits each token.
  void NoteOrdinary() { m_Ordinary = true; }
  // Whether a token was made the ordinary way (its value may hold an object).
  bool Ordinary() const { return m_Ordinary; }
  // Unlinks the tokens of `root` before `keep` (a child of it; null: all) without
  // visiting them, and takes back the blocks that hold only such tokens.
  void DropBefore(SNode* root, SNode* keep);

 private:
  static constexpr size_t kBlockNodes = 256;
  struct Block;
  // Starts filling a new last block.
  void NextBlock();

  std::vector<Block*> m_Blocks;  // in use, oldest first; the last one is being filled
  std::vector<Block*> m_Spare;
  SNode* m_Next = nullptr;  // where the next token goes in the last block
  SNode* m_End = nullptr;
  bool m_Ordinary = false;
};

// The row of a kind and subtype as FindOpEntry finds it, looked up once per pair
// (see CreateSlow): the parser and code generation make nodes of a handful of kinds
// by the thousand.
extern uint8_t g_SNodeRows[32][256];

static_assert(std::is_standard_layout_v<SNodeRef> && sizeof(SNodeRef) == sizeof(SNode*),
              "SetLink writes a holder's one pointer");

// Made by the hundred thousand per compilation: defined here so it folds into its
// callers.
inline SNode::SNode(const SNode& other) : line(other.line) {
  SetRow({other.type, other.subType, other.command, other.leftToRight, other.priority, other.text});
  // Most copies are of operators (no value) and number literals: what Assign makes of
  // them, without the call.
  const uint32_t tag = other.value.Tag();
  if (tag == kInt)
    value.SetInt(other.value.IntPayload());
  else if (tag != kNil)
    value.Assign(other.value);
}

inline SNode::SNode(en_OpType type_, en_Command command_, int32_t value_) : type(type_), command(command_) {
  value.SetInt(value_);
}

inline SNode::SNode(en_Command command_, en_OpSubType subType_, const char* text_)
    : subType(subType_), command(command_) {
  if (text_) value.SetString(text_);
}

#define CSS_SNODE_POOL CSS_KEEP_FREED_BLOCKS

#if CSS_SNODE_POOL
// Blocks of the node size, carved from large chunks and reused through a free list.
// Nodes live on the script thread only, like every reference count of the engine.
// When the last node is gone the pool starts over at its first chunk, so each
// compilation walks memory in order. Constant-initialized and never torn down:
// nodes may still be dropped by other objects' destructors at exit.
class SNodePool {
 public:
  static constexpr size_t kBlock = (sizeof(SNode) + alignof(SNode) - 1) / alignof(SNode) * alignof(SNode);

  void* Get() {
    ++m_Live;
    if (Block* b = m_Free) {
      m_Free = b->next;
      return b;
    }
    if (m_Bump == m_End) NewChunk();
    void* p = m_Bump;
    m_Bump += kBlock;
    return p;
  }
  void Put(void* p) {
    PutUncounted(p);
    Released(1);
  }
  // Put for a run of blocks, counted at its end by Released: a tree's teardown.
  void PutUncounted(void* p) {
    Block* b = static_cast<Block*>(p);
    b->next = m_Free;
    m_Free = b;
  }
  void Released(size_t count) {
    m_Live -= count;
    if (m_Live == 0) Drain();
  }

  // A point in the pool's history. Taken while no freed block waits for reuse, it
  // starts a run of nodes that can all be given back at once (Rewind), without visiting
  // them, once none of them is needed any more.
  struct Mark {
    const char* bump = nullptr;
    const void* chunk = nullptr;
    const void* free = nullptr;
    size_t live = 0;
  };
  void Note(Mark& mark) const { mark = {m_Bump, m_Current, m_Free, m_Live}; }
  // Note for the start of a run; false when freed blocks wait for reuse.
  bool Start(Mark& mark) const {
    Note(mark);
    return m_Free == nullptr;
  }
  // Takes back every block carved since `start` (from Start): the nodes in them are
  // dead, or unlinked and not needed (their values hold no objects). `end` is where the
  // run ended; false, with nothing changed, when the pool moved on since (a node made
  // or freed), when the blocks carved since `start` span chunks, or when a freed block
  // or a live node lies outside the run.
  bool Rewind(const Mark& start, const Mark& end);

 private:
  struct Block {
    Block* next;
  };
  static_assert(kBlock >= sizeof(Block) && alignof(SNode) >= alignof(Block), "a free block holds a link");
  struct Chunk;  // linked through its first bytes
  void NewChunk();
  void Drain();
  // The link to the chunk after the one being carved (to the first before any).
  Chunk*& NextLink();

  Block* m_Free = nullptr;
  char* m_Bump = nullptr;
  char* m_End = nullptr;
  size_t m_Live = 0;
  Chunk* m_First = nullptr;    // the chunk list
  Chunk* m_Current = nullptr;  // the chunk being carved
};
extern SNodePool g_SNodePool;

inline void* SNode::operator new(size_t size) {
  if (size == sizeof(SNode)) return g_SNodePool.Get();
  return ::operator new(size);
}

inline void SNode::operator delete(void* block, size_t size) {
  if (!block) return;
  if (size == sizeof(SNode))
    g_SNodePool.Put(block);
  else
    ::operator delete(block);
}
#else
inline void* SNode::operator new(size_t size) { return ::operator new(size); }
inline void SNode::operator delete(void* block, size_t) { ::operator delete(block); }
#endif

inline SNode* SNode::Create(uint32_t type, uint32_t subType, int32_t line) {
  if (type < 32 && subType < 256) {
    const uint8_t slot = g_SNodeRows[type][subType];
    if (slot >= 2) {
      SNode* node = new SNode(g_OpTable[slot - 2]);
      node->line = line;
      return node;
    }
  }
  return CreateSlow(type, subType, line);
}

inline SNode* TokenArena::New(const t_OpEntry& row, Var& value, int32_t line) {
  const uint32_t kind = value.Kind();
  if (kind == kObject || kind == kWeakObject || kind == kBind) return nullptr;
  if (m_Next == m_End) NextBlock();
  SNode* node = ::new (m_Next++) SNode(row);
  node->m_RefCount = 1 << 30;
  node->line = line;
  node->value.Swap(value);
  return node;
}

}  // namespace CSS
