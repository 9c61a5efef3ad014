#include "script/snode.h"

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "script/var_string.h"

namespace CSS {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define CSS_SNODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CSS_SNODE_POOL 0
#endif
#endif
#ifndef CSS_SNODE_POOL
#define CSS_SNODE_POOL 1
#endif

#if CSS_SNODE_POOL
// Blocks of one node size, carved from large chunks and reused through a free list.
// Nodes live on the script thread only, like every reference count of the engine.
// When the last node is gone the chunks go back, so a large compilation does not
// keep its peak memory.
class NodePool {
 public:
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
    Block* b = static_cast<Block*>(p);
    b->next = m_Free;
    m_Free = b;
    if (--m_Live == 0) Drain();
  }

 private:
  struct Block {
    Block* next;
  };
  static constexpr size_t kBlock = (sizeof(SNode) + alignof(SNode) - 1) / alignof(SNode) * alignof(SNode);
  static_assert(kBlock >= sizeof(Block) && alignof(SNode) >= alignof(Block), "a free block holds a link");
  static constexpr size_t kChunkNodes = 4096;

  void NewChunk() {
    char* chunk;
    if (!m_Spare.empty()) {
      chunk = m_Spare.back();
      m_Spare.pop_back();
    } else {
      chunk = static_cast<char*>(::operator new(kBlock * kChunkNodes));
    }
    m_Chunks.push_back(chunk);
    m_Bump = chunk;
    m_End = chunk + kBlock * kChunkNodes;
  }
  // Every block is free again: start over from the first chunk, so the next
  // compilation walks memory in order. The chunks this round used stay for the next
  // (compilations of one program are much alike); spares it did not need go back.
  void Drain() {
    m_Free = nullptr;
    for (char* chunk : m_Spare) ::operator delete(chunk);
    m_Spare.assign(m_Chunks.rbegin(), m_Chunks.rend());
    m_Chunks.clear();
    m_Bump = m_End = nullptr;
  }

  Block* m_Free = nullptr;
  char* m_Bump = nullptr;
  char* m_End = nullptr;
  size_t m_Live = 0;
  std::vector<char*> m_Chunks;
  std::vector<char*> m_Spare;
};

NodePool& Pool() {
  // Never destroyed: nodes may still be dropped by other objects' destructors at exit.
  static NodePool* pool = new NodePool;
  return *pool;
}
#endif

}  // namespace

void* SNode::operator new(size_t size) {
#if CSS_SNODE_POOL
  if (size == sizeof(SNode)) return Pool().Get();
#endif
  return ::operator new(size);
}

void SNode::operator delete(void* block, size_t size) {
  if (!block) return;
#if CSS_SNODE_POOL
  if (size == sizeof(SNode)) {
    Pool().Put(block);
    return;
  }
#endif
  ::operator delete(block);
}

SNode::SNode(const t_OpEntry& row) {
  Reset();
  type = row.type;
  subType = row.subType;
  command = row.command;
  leftToRight = row.leftToRight;
  priority = row.priority;
  text = row.text;
}

SNode::SNode(const SNode& other)
    : line(other.line),
      type(other.type),
      subType(other.subType),
      command(other.command),
      leftToRight(other.leftToRight),
      priority(other.priority),
      text(other.text),
      value(other.value) {}

SNode::SNode(en_OpType type_, en_Command command_, int32_t value_) {
  Reset();
  type = type_;
  command = command_;
  value.SetInt(value_);
}

SNode::SNode(en_Command command_, en_OpSubType subType_, const char* text_) {
  Reset();
  command = command_;
  subType = subType_;
  if (text_) value.SetString(text_);
}

SNode::~SNode() {
  // Children go last first, so freeing a long sibling chain never recurses along it.
  // (What Unlink does for a last child, without holding it meanwhile.)
  while (SNode* child = lastChild) {
    SNode* before = child->prev;
    lastChild = before;
    child->parent = nullptr;
    child->prev = nullptr;
    if (before) before->next.Reset();
    else firstChild.Reset();
  }
  value.Clear();
  next.Reset();
  firstChild.Reset();
}

namespace {

// The row of a kind and subtype as FindOpEntry finds it, looked up once per pair:
// the parser and code generation make nodes of a handful of kinds by the thousand.
const t_OpEntry* CachedRow(uint32_t type, uint32_t subType) {
  if (type >= 32 || subType >= 256) return FindOpEntry(type, subType, nullptr);
  // 0: not looked up yet; otherwise row index + 2, or 1 for no row.
  static uint8_t cache[32][256];
  static_assert(kOpTableRows + 2 <= 256, "row index must fit the cache");
  uint8_t& slot = cache[type][subType];
  if (slot == 0) {
    const t_OpEntry* row = FindOpEntry(type, subType, nullptr);
    slot = static_cast<uint8_t>(row ? row - g_OpTable + 2 : 1);
  }
  return slot == 1 ? nullptr : &g_OpTable[slot - 2];
}

}  // namespace

SNode* SNode::Create(uint32_t type, uint32_t subType, int32_t line) {
  const t_OpEntry* row = CachedRow(type, subType);
  if (!row) return nullptr;
  SNode* node = new SNode(*row);
  node->line = line;
  return node;
}

void SNode::Reset() {
  parent = nullptr;
  prev = nullptr;
  lastChild = nullptr;
  firstChild.Reset();
  next.Reset();
  type = OT_INSTRUCTION;
  subType = ST_NONE;
  text = nullptr;
  line = -1;
  priority = -1;
  command = OP_NONE;
}

void SNode::AddChild(SNode* node) {
  if (!node) return;
  // The reference the node's former chain held moves over; a new node gets its first.
  SNodeRef hold = node->parent ? node->Detach() : SNodeRef(node);
  node->parent = this;
  if (!firstChild) {
    lastChild = node;
    firstChild = std::move(hold);
  } else {
    node->prev = lastChild;
    SNode* before = lastChild;
    lastChild = node;
    before->next = std::move(hold);
  }
}

void SNode::InsertAfter(SNode* node, SNode* after) {
  if (!node || !after || after->parent != this || node == after) return;
  SNodeRef hold(node);
  if (node->parent) node->Unlink();
  node->parent = this;
  node->next = after->next;
  node->prev = after;
  after->next = node;
  if (node->next) node->next->prev = node;
  else lastChild = node;
}

void SNode::InsertBefore(SNode* node, SNode* before) {
  if (!node || !before || before->parent != this || node == before) return;
  if (before->prev) {
    InsertAfter(node, before->prev);
    return;
  }
  SNodeRef hold(node);
  if (node->parent) node->Unlink();
  node->parent = this;
  node->next = firstChild;  // takes over the reference to `before`
  before->prev = node;
  firstChild = node;
}

SNodeRef SNode::Detach() {
  SNodeRef& slot = prev ? prev->next : parent->firstChild;  // the link that holds this node
  SNodeRef self = std::move(slot);
  slot = std::move(next);
  if (slot) slot->prev = prev;
  else parent->lastChild = prev;
  prev = nullptr;
  parent = nullptr;
  return self;
}

void SNode::Unlink() {
  if (!parent) return;
  Detach();
}

void SNode::DropChildrenBefore(SNode* keep) {
  while (firstChild && firstChild.Get() != keep) {
    SNodeRef node = std::move(firstChild);
    firstChild = std::move(node->next);
    if (firstChild) firstChild->prev = nullptr;
    else lastChild = nullptr;
    node->parent = nullptr;
  }
}

int SNode::ChildCount() const {
  int count = 0;
  for (const SNode* c = firstChild.Get(); c; c = c->next.Get()) ++count;
  return count;
}

SNode* SNode::FindChild(uint32_t type_) const {
  for (SNode* c = firstChild.Get(); c; c = c->next.Get())
    if (type_ == 0 || c->type == type_) return c;
  return nullptr;
}

SNode* SNode::FindChildBySubType(uint32_t subType_) const {
  for (SNode* c = firstChild.Get(); c; c = c->next.Get())
    if (c->subType == subType_) return c;
  return nullptr;
}

void SNode::Clone(SNodeRef& out, bool deep) const {
  SNodeRef copy(new SNode(*this));
  if (deep) {
    for (const SNode* c = firstChild.Get(); c; c = c->next.Get()) {
      SNodeRef child;
      c->Clone(child, true);
      copy->AddChild(child.Get());
    }
  }
  out = copy;
}

void SNode::DumpToString(std::string& out, int indent) const {
  for (const SNode* n = this; n; n = n->next.Get()) {
    out.append(static_cast<size_t>(indent > 0 ? indent : 0), ' ');
    out += GetOpTypeName(n->type);
    out += ' ';
    out += GetOpSubTypeName(n->subType);
    out += " (";
    out += GetCommandName(n->command);
    out += ") ";
    if (n->text) out += n->text;
    std::string shown = n->value.ToText();
    if (!shown.empty()) {
      out += " (";
      out += shown;
      out += ')';
    }
    out += '\n';
    if (n->firstChild) n->firstChild->DumpToString(out, indent + 2);
  }
}

void SNode::Dump(FILE* file, int indent) const {
  std::string text_;
  DumpToString(text_, indent);
  std::fwrite(text_.data(), 1, text_.size(), file);
}

void SNode::DumpToFile(const char* path) const {
  FILE* file = std::fopen(path, "w");
  if (!file) return;
  Dump(file, 0);
  std::fclose(file);
}

}  // namespace CSS
