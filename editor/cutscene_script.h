#pragma once
// The cutscene editor's script file, "scripts/System/editor_cutscenes.cis": plain
// script source that the editor reads and writes by text search, never by parsing the
// language. A cutscene N owns three functions, N_InitCharacter (the cast), N_InitValues
// and N, each a block from its header to the next header or the end of the text.
//
// A header is "function " at the start of a line, the name, then "(" on the same line,
// so a call, a comment or a string that mentions a function never starts or ends a
// block. Every operation reads either line end; generated lines end in a line feed.
// Writes rebuild the text from a fresh read and go through a temporary file renamed
// into place, so a failed write leaves the file as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class cl_Stage;

namespace cutscene_script {

inline constexpr const char* kScriptPath = "scripts/System/editor_cutscenes.cis";
inline constexpr const char* kSetupSuffix = "_InitCharacter";
inline constexpr const char* kValuesSuffix = "_InitValues";
inline constexpr const char* kModuleName = "editor_cutscenes";

// ---- text operations -------------------------------------------------------------------

// [start, end) of a function's block in the text.
struct Block {
  size_t start = 0;
  size_t end = 0;
};

// The first block whose header names exactly `name`.
std::optional<Block> FindBlock(std::string_view text, std::string_view name);
// The names of every header, in file order.
std::vector<std::string> ListFunctions(std::string_view text);
// The cutscenes: every function whose name holds neither "InitCharacter" nor
// "InitValues".
std::vector<std::string> ListCutscenes(std::string_view text);
// The three empty blocks of a new cutscene, as appended to the file.
std::string NewCutsceneText(std::string_view name);
// Cuts N's main, set-up and values blocks out; false when none was there.
bool RemoveCutscene(std::string& text, std::string_view name);
// Puts `setup` where N's set-up block was; a text without one gets it at the end.
void ReplaceSetup(std::string& text, std::string_view name, std::string_view setup);

// ---- the cast ----------------------------------------------------------------------------

struct ParticleLine {
  std::string bone, file, label;
  int mode = 0;  // 1: moves with the character
};
struct PropLine {
  std::string bone, label, actor;
  float scale = 1.0f;
  std::vector<ParticleLine> particles;  // the prop's own
};
struct CastMember {
  std::string label, actor, locator;
  bool player = false;
  std::vector<PropLine> props;
  std::vector<ParticleLine> particles;
};

// What the character list keeps per character: its start locator and player flag.
struct CastEntry {
  std::string label, locator;
  bool player = false;
};

// The stage's characters in stage order, props aside; a character without an entry
// has no locator and is no player. Props and particles on a bone the carrier's
// skeleton lacks are left out, with the prop's own particles.
std::vector<CastMember> CastFromStage(const cl_Stage& stage, const std::vector<CastEntry>& entries);
// The set-up function, from "function <name>()" to the empty line after its "}".
std::string GenerateSetup(std::string_view functionName, const std::vector<CastMember>& cast);

// A name the file can hold as a new cutscene: an identifier of the script language,
// no keyword or type name, free of "InitCharacter"/"InitValues", not listed yet.
// False with the reason in `why`.
bool CheckCutsceneName(std::string_view name, const std::vector<std::string>& listed, std::string& why);
// A label a script string can hold and the reader can read back: not empty, no '"',
// '\\', ')' and no control characters.
bool IsSafeLabel(std::string_view label);
// Every label of the cast safe and every scale finite; false with the reason.
bool CheckCast(const std::vector<CastMember>& cast, std::string& why);

// What the reader takes back from a set-up block: the AddCharacter lines written as
// generated and the SetPlayerCharacter calls.
struct ReadCharacter {
  std::string label, actor, locator;
  bool player = false;
};
std::vector<ReadCharacter> ReadSetupCharacters(std::string_view text, std::string_view functionName);

// ---- the file ------------------------------------------------------------------------------

// Each operation reads the file anew. Writes fail (false, a trace line, the file as it
// was) on a read-only file or any write error.
class cl_CutsceneScriptFile {
 public:
  explicit cl_CutsceneScriptFile(std::string path = kScriptPath) : m_path(std::move(path)) {}

  const std::string& Path() const { return m_path; }
  // The whole file; false (text empty) when it cannot be read.
  bool Read(std::string& text) const;
  bool Write(std::string_view text) const;

  // The cutscenes, remembering the file's time for Changed.
  std::vector<std::string> List();
  // True when the file's last-write time differs from the last listing's.
  bool Changed() const;
  // A new cutscene (refused, traced, when CheckCutsceneName refuses it).
  bool Add(std::string_view name);
  bool Remove(std::string_view name);
  // Writes the cast into N's set-up function (refused, traced, when CheckCast refuses).
  bool SaveSetup(std::string_view name, const std::vector<CastMember>& cast);

 private:
  std::string m_path;
  std::optional<uint64_t> m_listedTime;  // none: never listed, or the file was missing
  bool m_listed = false;
};

}  // namespace cutscene_script
