#include "script/compile/snode.h"

#include <new>
#include <utility>
#include <vector>

namespace CSS {

#if CSS_SNODE_POOL
namespace {

constexpr size_t kChunkNodes = 4096;
// Blocks start after the chunk's link.
constexpr size_t kHeader = (sizeof(void*) + alignof(SNode) - 1) / alignof(SNode) * alignof(SNode);

}  // namespace

// A chunk's first bytes: the link to the next one.
struct SNodePool::Chunk {
  Chunk* next;
};

constinit SNodePool g_SNodePool;

SNodePool::Chunk*& SNodePool::NextLink() { return m_Current ? m_Current->next : m_First; }

void SNodePool::NewChunk() {
  // The chunks of earlier rounds come first, in order, so each compilation walks the
  // same memory from its start.
  Chunk*& link = NextLink();
  if (!link) {
    link = static_cast<Chunk*>(::operator new(kHeader + kBlock * kChunkNodes));
    link->next = nullptr;
  }
  m_Current = link;
  m_Bump = reinterpret_cast<char*>(m_Current) + kHeader;
  m_End = m_Bump + kBlock * kChunkNodes;
}

bool SNodePool::Rewind(const Mark& start, const Mark& end) {
  if (!start.chunk || start.chunk != m_Current || m_Bump != end.bump || m_Free != end.free ||
      m_Live != end.live)
    return false;
  // The blocks freed since the start are all carved since, and the live nodes are
  // the others carved since: no node from before the start was freed and made again.
  size_t freed = 0;
  for (const Block* b = m_Free; b; b = b->next) {
    const char* at = reinterpret_cast<const char*>(b);
    if (at < start.bump || at >= m_Bump) return false;
    ++freed;
  }
  const size_t carved = static_cast<size_t>(m_Bump - start.bump) / kBlock;
  if (m_Live < start.live || m_Live - start.live != carved - freed) return false;
  m_Free = nullptr;
  m_Bump = const_cast<char*>(start.bump);
  m_Live = start.live;
  if (m_Live == 0) Drain();
  return true;
}

void SNodePool::Drain() {
  // Every block is free again. The chunks this round used stay for the next one
  // (compilations of one program are much alike); those it did not need go back.
  Chunk* spare = std::exchange(NextLink(), nullptr);
  while (spare) {
    Chunk* next = spare->next;
    ::operator delete(spare);
    spare = next;
  }
  m_Free = nullptr;
  m_Current = nullptr;
  m_Bump = m_End = nullptr;
}
#endif

namespace {

// Hands over the reference `ref` holds as a plain pointer and leaves `ref` empty,
// without touching the count: teardown passes references along the chain this way.
inline SNode* TakeRef(SNodeRef& ref) {
  union Holder {
    SNodeRef ref;
    Holder() {}
    ~Holder() {}  // never run: the reference moves on to the caller
  } holder;
  new (&holder.ref) SNodeRef(std::move(ref));
  return holder.ref.Get();
}

}  // namespace

void SNode::ReleaseChain(SNode* node) {
  // Each node is taken off the chain together with its link to the next one before
  // it is released, so freeing a long sibling chain never recurses along it. A node
  // someone still holds is left without parent or siblings.
  [[maybe_unused]] size_t freed = 0;
  while (node) {
    // The reference the node's next link holds moves on to `following`.
    SNode* following = node->next.Get();
    if (--node->m_RefCount < 1) {
      // What the destructor would do, minus its writes to a block that goes back to the
      // pool anyway: the links' references move on without counting, and only a value
      // that holds an object has anything to release.
      // The children go next, ahead of the rest of this chain: their last one takes
      // over the link to it, so a deep tree is freed without recursing into it.
      if (SNode* children = node->firstChild.Get()) {
        if (following) SetLink(node->lastChild->next, following);
        following = children;
      }
      const uint32_t kind = node->value.Kind();
      if (kind == kObject || kind == kWeakObject || kind == kBind) node->value.~Var();
#if CSS_SNODE_POOL
      g_SNodePool.PutUncounted(node);
      ++freed;
#else
      SNode::operator delete(node, sizeof(SNode));
#endif
    } else {
      TakeRef(node->next);
      node->parent = nullptr;
      node->prev = nullptr;
    }
    node = following;
  }
#if CSS_SNODE_POOL
  if (freed) g_SNodePool.Released(freed);
#endif
}

SNode::~SNode() {
  lastChild = nullptr;
  if (firstChild) ReleaseChain(TakeRef(firstChild));
  // The value and a remaining next link go with the members.
}

struct TokenArena::Block {
  alignas(SNode) unsigned char bytes[kBlockNodes * sizeof(SNode)];
  SNode* At(size_t i) { return reinterpret_cast<SNode*>(bytes) + i; }
  bool Holds(const SNode* node) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(node);
    return p >= bytes && p < bytes + sizeof bytes;
  }
};

namespace {
// Blocks that an arena gave back, for the next compilation's arena: a compilation would
// otherwise take each block from the allocator afresh, a request large enough to make
// it sort its free lists first.
std::vector<void*> g_KeptBlocks;
constexpr size_t kKeptBlocks = CSS_SNODE_POOL ? 16 : 0;
}  // namespace

TokenArena::~TokenArena() {
  // The nodes need no destructor: their links count nothing that outlives them and
  // their values hold no objects.
  for (std::vector<Block*>* list : {&m_Blocks, &m_Spare})
    for (Block* b : *list)
      if (g_KeptBlocks.size() < kKeptBlocks)
        g_KeptBlocks.push_back(b);
      else
        delete b;
}

void TokenArena::NextBlock() {
  if (!m_Spare.empty()) {
    m_Blocks.push_back(m_Spare.back());
    m_Spare.pop_back();
  } else if (!g_KeptBlocks.empty()) {
    m_Blocks.push_back(static_cast<Block*>(g_KeptBlocks.back()));
    g_KeptBlocks.pop_back();
  } else {
    m_Blocks.push_back(new Block);
  }
  m_Next = m_Blocks.back()->At(0);
  m_End = m_Next + kBlockNodes;
}

void TokenArena::DropBefore(SNode* root, SNode* keep) {
  if (m_Ordinary) return root->DropChildrenBefore(keep);
  SNode* first = root->firstChild.Get();
  if (!first || first == keep) return;
  if (keep && keep->parent != root) keep = nullptr;
  // The links among the dropped tokens stay as they are: nothing reads them again, and
  // their blocks are written over without running destructors.
  root->firstChild = keep;
  if (keep)
    keep->prev = nullptr;
  else
    root->lastChild = nullptr;
  // Blocks before the one holding `keep` hold dropped tokens only. Without `keep`
  // every block but the one being filled is done.
  size_t done = 0;
  while (done + 1 < m_Blocks.size() && !(keep && m_Blocks[done]->Holds(keep))) ++done;
  if (!done) return;
  m_Spare.insert(m_Spare.end(), m_Blocks.begin(), m_Blocks.begin() + static_cast<std::ptrdiff_t>(done));
  m_Blocks.erase(m_Blocks.begin(), m_Blocks.begin() + static_cast<std::ptrdiff_t>(done));
}

// 0: not looked up yet; otherwise row index + 2, or 1 for no row.
uint8_t g_SNodeRows[32][256];
static_assert(kOpTableRows + 2 <= 256, "row index must fit the cache");

SNode* SNode::CreateSlow(uint32_t type, uint32_t subType, int32_t line) {
  const t_OpEntry* row;
  if (type >= 32 || subType >= 256) {
    row = FindOpEntry(type, subType, nullptr);
  } else {
    uint8_t& slot = g_SNodeRows[type][subType];
    if (slot == 0) {
      const t_OpEntry* found = FindOpEntry(type, subType, nullptr);
      slot = static_cast<uint8_t>(found ? found - g_OpTable + 2 : 1);
    }
    row = slot == 1 ? nullptr : &g_OpTable[slot - 2];
  }
  if (!row) return nullptr;
  SNode* node = new SNode(*row);
  node->line = line;
  return node;
}

void SNode::InsertAfter(SNode* node, SNode* after) {
  if (!node || !after || after->parent != this || node == after) return;
  SNodeRef hold(node);
  if (node->parent) node->Unlink();
  node->parent = this;
  node->next = after->next;
  node->prev = after;
  after->next = node;
  if (node->next)
    node->next->prev = node;
  else
    lastChild = node;
}

void SNode::InsertBefore(SNode* node, SNode* before) {
  if (!node || !before || before->parent != this || node == before) return;
  if (before->prev) return InsertAfter(node, before->prev);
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
  if (slot)
    slot->prev = prev;
  else
    parent->lastChild = prev;
  prev = nullptr;
  parent = nullptr;
  return self;
}

void SNode::Unlink() {
  if (parent) Detach();
}

void SNode::DropChildrenBefore(SNode* keep) {
  SNode* first = firstChild.Get();
  if (!first || first == keep) return;
  // The dropped run comes off in one piece, then goes first to last.
  // The run ends just before `keep`, or with the last child.
  SNode* last = keep && keep->parent == this ? keep->prev : lastChild;
  SNode* run = TakeRef(firstChild);
  firstChild = std::move(last->next);
  if (firstChild)
    firstChild->prev = nullptr;
  else
    lastChild = nullptr;
  ReleaseChain(run);
}

void SNode::DetachChildren() {
  lastChild = nullptr;
  for (SNode* c = TakeRef(firstChild); c;) {
    SNode* next = TakeRef(c->next);
    c->parent = nullptr;
    c->prev = nullptr;
    c = next;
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

void DumpLine(std::string& out, size_t indent, uint32_t type, uint32_t subType, int command, const char* text,
              const Var& value) {
  out.append(indent, ' ').append(GetOpTypeName(type)).append(" ").append(GetOpSubTypeName(subType));
  out.append(" (").append(GetCommandName(command)).append(") ").append(text ? text : "");
  const std::string shown = value.ToText();
  if (!shown.empty()) {
    out += " (";
    out += shown;
    out += ')';
  }
  out += '\n';
}

void SNode::DumpToString(std::string& out, int indent) const {
  for (const SNode* n = this; n; n = n->next.Get()) {
    DumpLine(out, static_cast<size_t>(indent > 0 ? indent : 0), n->type, n->subType, n->command, n->text,
             n->value);
    if (n->firstChild) n->firstChild->DumpToString(out, indent + 2);
  }
}

void WriteDumpFile(const char* path, const std::string& text) {
  if (FILE* file = std::fopen(path, "w")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

void SNode::DumpToFile(const char* path) const {
  std::string text_;
  DumpToString(text_, 0);
  WriteDumpFile(path, text_);
}

}  // namespace CSS
