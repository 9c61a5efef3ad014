#include "script/snode.h"

#include "script/var_string.h"

namespace CSS {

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
    : ahead::RefObj(),
      line(other.line),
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
  while (lastChild) lastChild->Unlink();
  value.Clear();
  next.Reset();
  firstChild.Reset();
}

SNode* SNode::Create(uint32_t type, uint32_t subType, int32_t line) {
  const t_OpEntry* row = FindOpEntry(type, subType, nullptr);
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
  SNodeRef hold(node);
  if (node->parent) node->Unlink();
  node->parent = this;
  if (!firstChild) {
    firstChild = node;
    lastChild = node;
  } else {
    lastChild->next = node;
    node->prev = lastChild;
    lastChild = node;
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

void SNode::Unlink() {
  if (!parent) return;
  SNodeRef self(this);
  if (!prev) {
    parent->firstChild = next;
    if (next) next->prev = nullptr;
    else parent->lastChild = nullptr;
  } else {
    prev->next = next;
    if (next) next->prev = prev;
    else parent->lastChild = prev;
  }
  next.Reset();
  prev = nullptr;
  parent = nullptr;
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
