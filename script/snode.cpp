#include "script/snode.h"

#include <new>
#include <utility>
#include <vector>

#include "script/var_string.h"

namespace CSS {

#if CSS_SNODE_POOL
namespace {

// Chunks are linked through their first bytes; blocks start after that header.
struct ChunkHeader {
  ChunkHeader* next;
};
constexpr size_t kChunkNodes = 4096;
constexpr size_t kHeader = (sizeof(ChunkHeader) + alignof(SNode) - 1) / alignof(SNode) * alignof(SNode);

}  // namespace

constinit SNodePool g_SNodePool;

void SNodePool::NewChunk() {
  // The chunks of earlier rounds come first, in order, so each compilation walks the
  // same memory from its start.
  ChunkHeader* chunk = m_Current ? static_cast<ChunkHeader*>(m_Current)->next : static_cast<ChunkHeader*>(m_First);
  if (!chunk) {
    chunk = static_cast<ChunkHeader*>(::operator new(kHeader + kBlock * kChunkNodes));
    chunk->next = nullptr;
    if (m_Current) static_cast<ChunkHeader*>(m_Current)->next = chunk;
    else m_First = chunk;
  }
  m_Current = chunk;
  m_Bump = reinterpret_cast<char*>(chunk) + kHeader;
  m_End = m_Bump + kBlock * kChunkNodes;
}

void SNodePool::Drain() {
  // Every block is free again. The chunks this round used stay for the next one
  // (compilations of one program are much alike); those it did not need go back.
  ChunkHeader* spare = m_Current ? static_cast<ChunkHeader*>(m_Current)->next : static_cast<ChunkHeader*>(m_First);
  if (m_Current) static_cast<ChunkHeader*>(m_Current)->next = nullptr;
  else m_First = nullptr;
  while (spare) {
    ChunkHeader* next = spare->next;
    ::operator delete(spare);
    spare = next;
  }
  m_Free = nullptr;
  m_Current = nullptr;
  m_Bump = m_End = nullptr;
}
#endif

SNode::SNode(const t_OpEntry& row)
    : type(row.type),
      subType(row.subType),
      command(row.command),
      leftToRight(row.leftToRight),
      priority(row.priority),
      text(row.text) {}

SNode::SNode(const SNode& other)
    : line(other.line),
      type(other.type),
      subType(other.subType),
      command(other.command),
      leftToRight(other.leftToRight),
      priority(other.priority),
      text(other.text),
      value(other.value) {}

SNode::SNode(en_OpType type_, en_Command command_, int32_t value_) : type(type_), command(command_) {
  value.SetInt(value_);
}

SNode::SNode(en_Command command_, en_OpSubType subType_, const char* text_) : subType(subType_), command(command_) {
  if (text_) value.SetString(text_);
}

SNode::~SNode() {
  // Each child is taken off the chain together with its link to the next one before
  // it is released, so freeing a long sibling chain never recurses along it. A child
  // someone still holds is left without parent or siblings.
  lastChild = nullptr;
  SNodeRef child = std::move(firstChild);
  while (child) {
    SNodeRef following = std::move(child->next);
    child->parent = nullptr;
    child->prev = nullptr;
    child = std::move(following);
  }
  // The value and a remaining next link go with the members.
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
