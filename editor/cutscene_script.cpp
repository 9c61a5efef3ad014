/*
 * Edits cutscene scripts as plain text, without parsing the language: a function is the stretch
 * from one "function " at a line start to the next. The text operations find, list, remove and
 * replace such blocks, and the file class wraps them in a read, change and write of the whole
 * file. Saving a cast goes from the stage through CastFromStage, CheckCast and GenerateSetup into
 * ReplaceSetup; ReadSetupCharacters takes the characters back out of the generated lines.
 * CheckCast has to pass before generation, since GenerateSetup writes labels without escaping
 * them.
 */
#include "editor/cutscene_script.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "backend/sys/files.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/stage.h"
#include "graphics/skeleton.h"
#include "script/compile/operators.h"
#include "script/run/var.h"
#include "tinyxml.h"

namespace cutscene_script {

namespace {

constexpr std::string_view kHeader = "function ";

// Accepting either character covers files with LF, CR or CRLF line ends.
bool IsLineStart(std::string_view text, size_t at) {
  return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// The next header at or after `from`: its offset and its name (the text after
// "function " up to "(", on that line, blanks trimmed). npos when there is none.
size_t NextHeader(std::string_view text, size_t from, std::string_view* name) {
  // An indented or commented-out "function " is passed over, because the character before it is
  // not a line break. `name` is left untouched when no header is found.
  for (size_t at = text.find(kHeader, from); at != std::string_view::npos; at = text.find(kHeader, at + 1)) {
    if (!IsLineStart(text, at)) continue;
    if (name) {
      const size_t begin = at + kHeader.size();
      // For "function  Foo ()" the name runs from offset 9 to the "(" at 14; trimming moves the
      // ends to 10 and 13, which leaves "Foo".
      size_t end = begin;
      while (end < text.size() && text[end] != '(' && text[end] != '\n' && text[end] != '\r') ++end;
      size_t first = begin, last = end;
      while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
      while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
      *name = text.substr(first, last - first);
    }
    return at;
  }
  return std::string_view::npos;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The words are matched anywhere in the name, so "MyInitValues2" is not counted as a cutscene
// either.
bool IsCutsceneFunction(std::string_view name) {
  return !Contains(name, "InitCharacter") && !Contains(name, "InitValues");
}

std::string Cat(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

// Removes the first block of that name. `start` is written only on success and then gives the
// offset where the block stood, which ReplaceSetup uses to insert at the same place.
bool RemoveBlock(std::string& text, std::string_view name, size_t* start = nullptr) {
  const std::optional<Block> block = FindBlock(text, name);
  if (!block) return false;
  text.erase(block->start, block->end - block->start);
  if (start) *start = block->start;
  return true;
}

// printf into a std::string (generated lines are short, labels are bounded by the file).
template <class... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
  // The first call only measures. The buffer then gets one extra byte for the terminator that the
  // second call writes, and the last resize drops it again. An empty result or a format error
  // appends nothing.
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return;
  const size_t at = out.size();
  out.resize(at + size_t(n) + 1);
  std::snprintf(out.data() + at, size_t(n) + 1, format, args...);
  out.resize(at + size_t(n));
}

void AppendParticles(std::string& out, const std::string& owner, const std::vector<ParticleLine>& particles) {
  for (const ParticleLine& p : particles)
    AppendFormat(out, "\tAttachParticle(\"%s\",\"%s\",\"%s\",\"%s\",%i)\n", owner.c_str(), p.bone.c_str(),
                 p.file.c_str(), p.label.c_str(), p.mode);
}

// Null when the actor, the skeleton or the bone is missing; callers leave out whatever hangs on
// such a bone.
const char* BoneName(const cl_Character& character, int index) {
  base::cl_Skeleton* skeleton = character.actor ? character.actor->GetSkeleton() : nullptr;
  const base::Bone* bone = skeleton ? skeleton->GetBone(index) : nullptr;
  return bone ? bone->name.CStr() : nullptr;
}

// The character's particles on bones of its own skeleton, with the file each was
// attached from (kept in its "AttachedParticle" element).
std::vector<ParticleLine> ParticlesOf(const cl_Character& character) {
  std::vector<ParticleLine> out;
  const TiXmlElement* properties = character.GetProperties();
  for (const auto& record : character.attachedParticles) {
    const char* bone = BoneName(character, record->boneIndex);
    if (!bone) continue;
    ParticleLine line;
    line.bone = bone;
    line.label = record->label.CStr();
    line.mode = record->mode == 1 ? 1 : 0;
    // The last element with a matching label wins. Without a match the file stays empty, and
    // CheckCast later refuses the cast instead of letting a particle without a file be written.
    for (const TiXmlElement* e = properties ? properties->FirstChildElement("AttachedParticle") : nullptr; e;
         e = e->NextSiblingElement("AttachedParticle")) {
      const char* label = e->Attribute("particle_label");
      const char* file = e->Attribute("particle_filename");
      if (label && file && line.label == label) line.file = file;
    }
    out.push_back(std::move(line));
  }
  return out;
}

// One quoted argument of a generated line: `"text"` followed by ',' or ')'.
bool ReadQuoted(std::string_view line, size_t& at, std::string& out) {
  // On success `at` ends just past the closing quote: for `"Bob","x"` read from 0, `out` is Bob
  // and `at` is 5. On failure neither changes. Escapes are not understood, which fits IsSafeLabel
  // refusing quotes and backslashes.
  if (at >= line.size() || line[at] != '"') return false;
  const size_t end = line.find('"', at + 1);
  if (end == std::string_view::npos) return false;
  out.assign(line.substr(at + 1, end - at - 1));
  at = end + 1;
  return true;
}

// ASCII only and independent of the locale: "Hero_2" passes, "2Hero" and the empty name do not.
bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

bool IsReservedWord(const std::string& name) {
  // Type names the compiler knows without a registration, and the literal words.
  static const char* const kTypes[] = {"void",   "auto",    "int",   "float",  "bool", "bind",
                                       "string", "unicode", "array", "struct", "code", "func",
                                       "thread", "true",    "false", "NULL"};
  for (const char* type : kTypes)
    if (name == type) return true;
  // Operator words and registered types are looked up rather than listed, so the answer follows
  // what is registered at the time of the call.
  return CSS::FindOpEntry(0, 0, name.c_str()) != nullptr || CSS::FindType(name.c_str()) != nullptr;
}

}  // namespace

// ---- text operations -------------------------------------------------------------------

std::optional<Block> FindBlock(std::string_view text, std::string_view name) {
  // With duplicate names the first one wins. In "function A()\n{\n}\nfunction B()" the block of A
  // is 0 to 17, where B's header begins. Comments between two functions therefore belong to the
  // upper one and are removed with it.
  std::string_view found;
  for (size_t at = NextHeader(text, 0, &found); at != std::string_view::npos;
       at = NextHeader(text, at + 1, &found)) {
    if (found != name) continue;
    const size_t next = NextHeader(text, at + 1, nullptr);
    return Block{at, next == std::string_view::npos ? text.size() : next};
  }
  return std::nullopt;
}

// Names come in file order, and duplicates are kept.
std::vector<std::string> ListFunctions(std::string_view text) {
  std::vector<std::string> out;
  std::string_view name;
  for (size_t at = NextHeader(text, 0, &name); at != std::string_view::npos;
       at = NextHeader(text, at + 1, &name))
    out.emplace_back(name);
  return out;
}

std::vector<std::string> ListCutscenes(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& name : ListFunctions(text))
    if (IsCutsceneFunction(name)) out.push_back(std::move(name));
  return out;
}

std::string NewCutsceneText(std::string_view name) {
  const std::string n(name);
  std::string out;
  // The leading line break puts the header at a line start even when the file's last line has no
  // end; otherwise NextHeader would not find the new function.
  AppendFormat(out, "\nfunction %s%s()\n{\n}\n", n.c_str(), kSetupSuffix);
  AppendFormat(out, "\nfunction %s%s()\n{\n}\n", n.c_str(), kValuesSuffix);
  AppendFormat(out, "\nfunction %s()\n{\n}\n", n.c_str());
  return out;
}

bool RemoveCutscene(std::string& text, std::string_view name) {
  bool removed = RemoveBlock(text, name);
  // The call stands left of "||" so that it runs even after an earlier removal; the other way
  // round, short-circuiting would leave the companion functions in the file.
  removed = RemoveBlock(text, Cat(name, kSetupSuffix)) || removed;
  removed = RemoveBlock(text, Cat(name, kValuesSuffix)) || removed;
  return removed;
}

void ReplaceSetup(std::string& text, std::string_view name, std::string_view setup) {
  size_t at = 0;
  if (!RemoveBlock(text, Cat(name, kSetupSuffix), &at)) {
    // A set-up the file lacks goes to the end, on a line of its own.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
    at = text.size();
  }
  // An existing set-up is replaced in place, so the order of functions stays. The inserted text
  // has to end with a line break, as GenerateSetup's does, or the following header would no longer
  // stand at a line start.
  text.insert(at, setup);
}

// ---- the cast ----------------------------------------------------------------------------

std::vector<CastMember> CastFromStage(const cl_Stage& stage, const std::vector<CastEntry>& entries) {
  std::vector<CastMember> cast;
  for (const cl_Character* character : stage.characters) {
    // Attached characters are written as props of their carrier below, so listing them here would
    // add them twice.
    if (!character || stage.IsAttachment(character)) continue;
    CastMember member;
    member.label = character->label.CStr();
    member.actor = character->actor ? character->actor->label.CStr() : "";
    // The stage supplies label and actor, while locator and player flag come from the entry of the
    // same label. The last matching entry wins; without one the member keeps its defaults.
    for (const CastEntry& entry : entries)
      if (entry.label == member.label) {
        member.locator = entry.locator;
        member.player = entry.player;
      }
    for (const AttachedObject& object : character->attachedObjects) {
      const char* bone = BoneName(*character, object.boneIndex);
      if (!bone || !object.character) continue;
      PropLine prop;
      prop.bone = bone;
      prop.label = object.label.CStr();
      // A prop without an actor gets an empty name, which CheckCast refuses, so the save fails as
      // a whole rather than dropping the prop.
      prop.actor = object.character->actor ? object.character->actor->label.CStr() : "";
      prop.scale = object.scale;
      prop.particles = ParticlesOf(*object.character);
      member.props.push_back(std::move(prop));
    }
    member.particles = ParticlesOf(*character);
    cast.push_back(std::move(member));
  }
  return cast;
}

// The order of lines matters: a character is added before it is made the player or given objects,
// and a prop is attached before particles name it as their owner. ReadSetupCharacters also needs
// the AddCharacter line first to place the player flag.
std::string GenerateSetup(std::string_view functionName, const std::vector<CastMember>& cast) {
  std::string out;
  AppendFormat(out, "function %s()\n{\n", std::string(functionName).c_str());
  for (const CastMember& c : cast) {
    if (c.locator.empty())
      AppendFormat(out, "\tAddCharacter(\"%s\",\"%s\")\n", c.label.c_str(), c.actor.c_str());
    else
      AppendFormat(out, "\tAddCharacter(\"%s\",\"%s\",\"%s\")\n", c.label.c_str(), c.actor.c_str(),
                   c.locator.c_str());
    if (c.player) AppendFormat(out, "\tSetPlayerCharacter(\"%s\")\n", c.label.c_str());
    for (const PropLine& p : c.props) {
      // "%f" writes six decimals, so a scale of 1.5 becomes 1.500000 and anything finer is rounded
      // away.
      AppendFormat(out, "\tAttachObject(\"%s\",\"%s\",\"%s\",\"%s\",%f)\n", c.label.c_str(), p.bone.c_str(),
                   p.label.c_str(), p.actor.c_str(), double(p.scale));
      AppendParticles(out, p.label, p.particles);
    }
    AppendParticles(out, c.label, c.particles);
  }
  // The blank line keeps the next header at a line start when this text is inserted before it.
  out += "}\n\n";
  return out;
}

bool IsSafeLabel(std::string_view label) {
  if (label.empty()) return false;
  // The bytes are taken as unsigned so that UTF-8 text passes; as signed values, bytes from 0x80
  // up would be negative and fail the test for control characters.
  for (unsigned char c : label)
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ')') return false;
  return true;
}

// `why` must be empty on entry, because the result is simply whether it still is.
bool CheckCutsceneName(std::string_view name, const std::vector<std::string>& listed, std::string& why) {
  const std::string n(name);
  if (!IsIdentifier(name))
    why = "a cutscene name is a letter or '_' followed by letters, digits and '_'";
  else if (IsReservedWord(n))
    why = "a cutscene name cannot be a word of the script language";
  else if (!IsCutsceneFunction(name))
    why = "a cutscene name cannot hold \"InitCharacter\" or \"InitValues\"";
  else
    for (const std::string& other : listed)
      if (other == name) why = "the file holds a cutscene of that name already";
  return why.empty();
}

// Stops at the first label that cannot be written and names it in `why`; a cast that passes leaves
// `why` alone. Bones, files and actors must not be empty either, since IsSafeLabel refuses empty
// text.
bool CheckCast(const std::vector<CastMember>& cast, std::string& why) {
  auto label = [&why](const std::string& text, const char* what) {
    if (IsSafeLabel(text)) return true;
    why = std::string("the ") + what + " \"" + text + "\" cannot be written into a script string";
    return false;
  };
  auto particles = [&label](const std::vector<ParticleLine>& list) {
    for (const ParticleLine& p : list)
      if (!label(p.bone, "bone") || !label(p.file, "particle file") || !label(p.label, "particle label"))
        return false;
    return true;
  };
  for (const CastMember& c : cast) {
    if (!label(c.label, "character label") || !label(c.actor, "actor")) return false;
    // An empty locator is allowed: GenerateSetup then writes AddCharacter with two arguments.
    if (!c.locator.empty() && !label(c.locator, "locator")) return false;
    if (!particles(c.particles)) return false;
    for (const PropLine& p : c.props) {
      if (!label(p.bone, "bone") || !label(p.label, "prop label") || !label(p.actor, "prop actor") ||
          !particles(p.particles))
        return false;
      // "%f" would print an infinite or undefined scale as a word such as "inf" or "nan" instead
      // of a number.
      if (!std::isfinite(p.scale)) {
        why = "the scale of \"" + p.label + "\" is not a number";
        return false;
      }
    }
  }
  return true;
}

// Reads the form GenerateSetup writes, one call per line with no blanks between arguments. Other
// lines, such as attachments, are ignored, and a malformed call is skipped without ending the
// read. A missing function gives an empty list.
std::vector<ReadCharacter> ReadSetupCharacters(std::string_view text, std::string_view functionName) {
  std::vector<ReadCharacter> out;
  const std::optional<Block> block = FindBlock(text, functionName);
  if (!block) return out;
  std::string_view body = text.substr(block->start, block->end - block->start);
  static constexpr std::string_view kAdd = "AddCharacter(", kPlayer = "SetPlayerCharacter(";
  size_t lineStart = 0;
  while (lineStart < body.size()) {
    size_t lineEnd = body.find_first_of("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = body.size();
    std::string_view line = body.substr(lineStart, lineEnd - lineStart);
    // With CRLF the "\n" left over forms an empty line, which the blank test below skips.
    lineStart = lineEnd + 1;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) continue;
    if (line.compare(at, kAdd.size(), kAdd) == 0) {
      at += kAdd.size();
      ReadCharacter c;
      // `at` steps from the label over the comma to the actor. The bounds test comes first, so a
      // line cut off after the label is skipped rather than read past its end.
      if (!ReadQuoted(line, at, c.label) || at >= line.size() || line[at++] != ',' ||
          !ReadQuoted(line, at, c.actor))
        continue;
      if (at < line.size() && line[at] == ',') {
        ++at;
        if (!ReadQuoted(line, at, c.locator)) continue;
      }
      out.push_back(std::move(c));
    } else if (line.compare(at, kPlayer.size(), kPlayer) == 0) {
      at += kPlayer.size();
      std::string label;
      if (!ReadQuoted(line, at, label)) continue;
      // Marks only characters read so far, so a player line above its AddCharacter has no effect.
      for (ReadCharacter& c : out)
        if (c.label == label) c.player = true;
    }
  }
  return out;
}

// ---- the file ------------------------------------------------------------------------------

bool cl_CutsceneScriptFile::Read(std::string& text) const {
  // After a failure the text is empty, whatever the read left in it; List and Add go on with it as
  // an empty script.
  if (sys::ReadWholeFile(m_path, text)) return true;
  text.clear();
  return false;
}

bool cl_CutsceneScriptFile::Write(std::string_view text) const {
  if (sys::WriteFileAtomic(m_path, text)) return true;
  base::Trace("ERROR: the cutscene script \"%s\" could not be written; it is as it was", m_path.c_str());
  return false;
}

std::vector<std::string> cl_CutsceneScriptFile::List() {
  std::string text;
  Read(text);
  m_listed = true;
  uint64_t time = 0;
  // A file without a readable time leaves this unset, which Changed later compares with whether
  // the file has one.
  m_listedTime.reset();
  if (base::GetFileTime(m_path.c_str(), time)) m_listedTime = time;
  return ListCutscenes(text);
}

bool cl_CutsceneScriptFile::Changed() const {
  if (!m_listed) return true;
  uint64_t time = 0;
  const bool exists = base::GetFileTime(m_path.c_str(), time);
  // A file that appeared or vanished counts as changed, and so does any different time, even an
  // older one from a restored copy.
  return exists != m_listedTime.has_value() || (exists && time != *m_listedTime);
}

bool cl_CutsceneScriptFile::Add(std::string_view name) {
  std::string text, why;
  // A missing file starts empty; one that is there but cannot be read is never replaced.
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as present and is not
  // overwritten. A status that cannot be determined also stops the add.
  if (!Read(text) &&
      std::filesystem::symlink_status(m_path, ec).type() != std::filesystem::file_type::not_found) {
    base::Trace("ERROR: cutscene \"%s\" not added: \"%s\" cannot be read", std::string(name).c_str(),
                m_path.c_str());
    return false;
  }
  if (!CheckCutsceneName(name, ListCutscenes(text), why)) {
    base::Trace("ERROR: cutscene \"%s\" not added: %s", std::string(name).c_str(), why.c_str());
    return false;
  }
  return Write(text + NewCutsceneText(name));
}

bool cl_CutsceneScriptFile::Remove(std::string_view name) {
  std::string text;
  if (!Read(text)) return false;
  // When no block of that cutscene exists the result is false and the file is not written.
  return RemoveCutscene(text, name) && Write(text);
}

bool cl_CutsceneScriptFile::SaveSetup(std::string_view name, const std::vector<CastMember>& cast) {
  std::string why;
  // The cast is checked before the file is touched, so a refused label leaves the old set-up in
  // place.
  if (!CheckCast(cast, why)) {
    base::Trace("ERROR: the cast of \"%s\" was not saved: %s", std::string(name).c_str(), why.c_str());
    return false;
  }
  std::string text;
  // Unlike Add, this does not create a missing file.
  if (!Read(text)) return false;
  ReplaceSetup(text, name, GenerateSetup(Cat(name, kSetupSuffix), cast));
  return Write(text);
}

}  // namespace cutscene_script
