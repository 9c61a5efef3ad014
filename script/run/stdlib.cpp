/*
 * Implements the native functions scripts call by name: values and members, assertions and output,
 * threads, modules and inclusion, maths and strings. RegisterStandardLibrary binds them to a
 * context and has to run before scripts can find them. Natives that take the call itself check
 * their arguments and report misuse through Refuse or ReportCallError, while the others take typed
 * parameters and treat null as a quiet nil, zero or false. State lives in the calling Thread, in
 * other Thread objects and in the root module, which stands in wherever a global lookup is given
 * no module. The only state kept here is the pair of case tables.
 */
#include "script/run/stdlib.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/vector.h"
#include "script/run/natives.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"
#include "script/run/var_string.h"

namespace CSS {

namespace {

// ---- case tables -------------------------------------------------------------------------

struct CaseTables {
  // Both tables are indexed by the unsigned byte value. A byte with no counterpart maps to itself,
  // so callers can map any byte without testing it first.
  std::array<unsigned char, 256> lower{};
  std::array<unsigned char, 256> upper{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) lower[i] = upper[i] = static_cast<unsigned char>(i);
    // Enters one letter in both directions: pair(0xC4, 0xE4) makes lower[0xC4] 0xE4 and
    // upper[0xE4] 0xC4. The identity fill above has to come first, or it would undo these entries.
    auto pair = [this](int capital, int small) {
      lower[capital] = static_cast<unsigned char>(small);
      upper[small] = static_cast<unsigned char>(capital);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    pair(0x8A, 0x9A);
    pair(0x8C, 0x9C);
    pair(0x8E, 0x9E);
    pair(0x9F, 0xFF);
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) pair(c, c + 32);  // 0xD7 and 0xF7 are signs, 0xDF has no capital
  }
};

const CaseTables& Tables() {
  // Built on the first call, so the tables are ready even for a caller that runs during static
  // initialisation.
  static const CaseTables tables;
  return tables;
}

// ---- helpers -------------------------------------------------------------------------------

std::string JoinTexts(const t_Interface& call, int32_t from) {
  std::string text;
  // Texts are joined with no separator, and an argument without a cell is skipped.
  for (int32_t i = from; i < call.argc; ++i)
    if (const Var* arg = call.GetArg(i)) text += arg->ToText();
  return text;
}

BinCode* GlobalModule() { return GetContext().GetRoot(); }

// A copy of the cell's value; nil for none.
Var CopyOf(const Var* cell) {
  Var out;
  if (cell) out.Assign(*cell);
  return out;
}

// The cell set to `value` (nil for none).
void SetCell(Var& cell, const Var* value) {
  cell.Reset();
  if (value) cell.Assign(*value);
}

// Reports a misuse of a native; stands for the false, 0 or null the native returns.
struct Refused {
  // Converts to whatever the native returns, so one "return Refuse(...)" serves bool, int and
  // pointer results alike: T{} is false, 0 or null.
  template <class T>
  operator T() const {
    return T{};
  }
};
Refused Refuse(const t_Interface& call, const char* message) {
  ReportCallError(call, message);
  return {};
}

// The one text argument of an include; null, reported, for anything else.
const char* IncludeName(t_Interface& call) {
  // Any count other than one is treated like a missing text, so both misuses give the same report.
  const Var* arg = call.argc == 1 ? call.GetArg(0) : nullptr;
  const char* text = arg ? arg->GetCString() : nullptr;
  if (!text) ReportCallError(call, "Include must be called with one parameter");
  return text;
}

// ---- values and members --------------------------------------------------------------------

const char* TypeName(t_Interface& call) {
  const Var* arg = call.GetArg(0);
  if (!arg) return "(null)";
  const char* name = arg->GetTypeName();
  return name ? name : "(internal)";
}

bool IsNil(t_Interface& call) {
  const Var* arg = call.GetArg(0);
  // A missing argument counts as nil, so IsNil() without arguments is true.
  return !arg || arg->IsNil();
}

// The member cell itself, still owned by the object, or null when an argument is missing, the
// first holds no object, the second no text, or the object has no such member. GetMember copies
// the cell before it reaches the script; HasMember only asks whether there is one, so a member
// holding nil still counts.
Var* FindObjectMember(t_Interface& call) {
  if (call.argc < 2) return nullptr;
  const Var* object = call.GetArg(0);
  const Var* name = call.GetArg(1);
  VarExtension* extension = object ? object->GetExtension() : nullptr;
  const char* text = name ? name->GetCString() : nullptr;
  if (!extension || !text) return nullptr;
  return extension->GetMember(text);
}

Var GetMember(t_Interface& call) { return CopyOf(FindObjectMember(call)); }

bool HasMember(t_Interface& call) { return FindObjectMember(call) != nullptr; }

TextResult ToStringNative(Var* value) {
  if (!value) return TextResult::Nil();
  if (value->Kind() == kInt) {
    // The text "%d" gives, without the formatter.
    char digits[16];
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room.
    // to_chars writes no terminator, hence the length taken from its end pointer.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value->IntPayload());
    return TextResult(std::string(digits, static_cast<size_t>(end.ptr - digits)));
  }
  // Text that can be borrowed is passed on by pointer and length; other values have their text
  // built as a new string.
  if (const char* text = value->BorrowedText()) return {text, std::strlen(text)};
  return TextResult(value->ToText());
}
int ToIntNative(Var* value) { return value ? value->GetInt() : 0; }
float ToFloatNative(Var* value) { return value ? value->GetFloat() : 0.0f; }
bool ToBoolNative(Var* value) { return value ? value->GetBool() : false; }

int GetSize(t_Interface& call) {
  if (call.argc != 1) return Refuse(call, "GetSize must be called with an array");
  const Var* arg = call.GetArg(0);
  if (!arg) return 0;
  // Measures what a reference refers to. Nil has size 0, a plain value such as the number 7 has
  // size 1, and an object gives its own count, or 0 when the cell no longer leads to one.
  const Var& v = arg->Target();
  if (v.Kind() == kNil) return 0;
  if (v.Kind() != kObject && v.Kind() != kWeakObject) return 1;
  VarExtension* object = v.GetExtension();
  return object ? object->Count() : 0;
}

// The array a cell holds when it is exactly a VarArray, else null.
VarArray* PlainArray(const Var& cell) {
  VarExtension* object = cell.Kind() == kObject ? cell.GetExtension() : nullptr;
  // The exact type is compared, so a class derived from VarArray is not taken for a plain array
  // and SetSize does not empty it in place.
  return object && typeid(*object) == typeid(VarArray) ? static_cast<VarArray*>(object) : nullptr;
}

bool SetSize(t_Interface& call) {
  if (call.argc < 2) return Refuse(call, "SetSize must be called at least with two parameters");
  // The raw argument is needed because the variable itself may be given a new array; a plain value
  // would leave nothing of the caller's to change.
  Var* raw = call.GetArgRaw(0);
  if (!raw || !raw->IsReference()) return Refuse(call, "SetSize: LValue expected as first parameter");
  Var& variable = raw->Target();
  if (variable.IsAuto()) {
    // An auto variable starts over with an empty array. When it alone holds a plain one,
    // that array is emptied in place instead of replaced: an argument of a running call
    // may refer to one of its elements, and must not be left pointing into a freed array.
    VarArray* own = PlainArray(variable);
    // A count of 1 means that this variable is the only holder. Emptying a shared array would also
    // empty it for its other holders, so in that case, or with weak links to it, the variable gets
    // a new array instead.
    if (own && own->RefCount() == 1 && !own->HasWeakLinks())
      own->Resize(0);
    else
      variable.SetExtension(new VarArray);
  }
  // A variable that is not auto must already hold an array, since none is made for it here.
  VarArray* array = variable.GetExtension<VarArray>();
  if (!array) return Refuse(call, "SetSize expected an array as first argument");
  const Var* size = call.GetArg(1);
  if (!size || !size->IsNumber()) return Refuse(call, "SetSize expected a size value as second argument");
  // New elements take whatever is assigned first, like those of a list literal.
  return array->Resize(size->GetInt(), true);
}

// ---- debugging -----------------------------------------------------------------------------

bool Assert(t_Interface& call) {
  const Var* condition = call.GetArg(0);
  // Checked before the counters, so a condition that is no bool is reported but counts neither as
  // evaluated nor as failed.
  if (!condition || !condition->IsBool()) return Refuse(call, "assert value is not bool");
  Thread* thread = call.thread;
  if (thread) ++thread->m_AssertsEvaluated;
  if (condition->GetBool()) return true;
  if (thread) ++thread->m_AssertsFailed;
  // The message is made only on failure, from all arguments after the condition: Assert(false,
  // "x=", 3) reports "x=3".
  const std::string message = JoinTexts(call, 1);
  GetContext().ReportErrorText(thread ? thread->GetCurrentFile() : "(unknown)", CallLine(call),
                               message.c_str());
  if (IDebugger* debugger = GetContext().GetDebugger()) debugger->SetMode(2);
  return false;
}

// Both counts belong to the calling thread, so assertions run in another script thread do not show
// here.
int AssertCount(t_Interface& call) { return call.thread ? call.thread->m_AssertsEvaluated : 0; }
int AssertThrown(t_Interface& call) { return call.thread ? call.thread->m_AssertsFailed : 0; }

// Plain output: the raw channel, never the error channel nor a debugger's evaluation view.
void Debugout(t_Interface& call) { GetContext().PrintRaw(JoinTexts(call, 0).c_str()); }

int DebugPC(t_Interface& call) { return call.GetPC(); }
int DebugStackpos(t_Interface& call) { return call.GetStackPos(); }

// ---- threads -------------------------------------------------------------------------------

void SetReturnValue(t_Interface& call) {
  // Writes the result cell directly, with nil for a missing argument. Stop goes through the
  // thread's SetResult instead.
  if (call.thread) SetCell(call.thread->GetResult(), call.GetArg(0));
}

void Stop(t_Interface& call) {
  if (call.thread) call.thread->SetResult(call.GetArg(0));
}

void Sleep(t_Interface& call) {
  if (call.argc > 1) return ReportCallError(call, "void Sleep(int Ticks) - has only one optional parameter");
  const Var* amount = call.GetArg(0);
  // A missing amount, or one that is no number, gives a wait time of 0.
  if (call.thread) call.thread->SetWaitTime(amount && amount->IsNumber() ? amount->GetFloat() : 0.0f);
}

void Pause(t_Interface& call) {
  if (call.argc > 0) return ReportCallError(call, "void Pause() - no parameters expected");
  if (call.thread) call.thread->Suspend();
}

Var ThreadCreate(t_Interface& call) {
  const Var* first = call.GetArg(0);
  // Also covers a call without arguments, so past the check below argc is at least 1 and args[0]
  // exists.
  BinCode* function = first ? first->GetExtension<BinCode>() : nullptr;
  if (!function) {
    ReportArgMismatch(call, 0, first, "BinCode");
    return Var();
  }
  // Held here through the run and the state handling below, as a thread that ends at once or fails
  // to start may have no other holder.
  ahead::tRefPtr<Thread> thread(new Thread);
  std::vector<Var> args(static_cast<size_t>(call.argc));
  // The slot of the function argument is reused for the new thread, so ThreadCreate(f, 1, 2) runs
  // f with the arguments thread, 1, 2.
  args[0].SetExtension(thread.Get());
  for (int32_t i = 1; i < call.argc; ++i)
    if (const Var* arg = call.GetArg(i)) args[static_cast<size_t>(i)].Assign(*arg);
  Var out;
  if (thread->Run(function, false, args.data(), call.argc)) out.SetExtension(thread.Get());
  // Read before Reset and set again after it, so that ThreadIsRunning and ThreadGetReturnValue
  // still see how the thread ended.
  const int32_t state = thread->GetState();
  if (state == Thread::kFinished || state == Thread::kStopped) {
    // Ended at once (also by "Stop"): its frames would keep the thread alive.
    thread->Reset();
    thread->SetState(state);
  }
  return out;
}

Var ThreadGetThis(t_Interface& call) {
  Var out;
  if (call.thread) out.SetExtension(call.thread);
  return out;
}

Thread* ThreadOf(const Var* value) { return value ? value->GetExtension<Thread>() : nullptr; }

bool ThreadIsRunning(Var* value) {
  Thread* thread = ThreadOf(value);
  // Relies on the order of the state values: each state above kFinished counts as running.
  return thread && thread->GetState() > Thread::kFinished;
}

Var ThreadGetReturnValue(Var* value) {
  Thread* thread = ThreadOf(value);
  // Gives a value only for a finished thread; any other state, kStopped included, gives nil, as
  // does a value that is no thread.
  return CopyOf(thread && thread->GetState() == Thread::kFinished ? &thread->GetResult() : nullptr);
}

bool ThreadSetValue(Thread* thread, const char* name, Var* value) {
  if (!thread || !name || !*name) return false;
  Var* cell = thread->GetValue(name);
  if (!cell) return false;
  // A null value stores nil, and this still counts as success.
  SetCell(*cell, value);
  return true;
}

Var ThreadGetValue(Thread* thread, const char* name) {
  return CopyOf(thread && name ? thread->FindValue(name) : nullptr);
}

void ThreadStop(Thread* thread, Var* value) {
  if (thread) thread->SetResult(value);
}

void ThreadSleep(Thread* thread, float seconds) {
  if (thread) thread->SetWaitTime(seconds);
}

// ---- modules, globals, inclusion -----------------------------------------------------------

bool Include(t_Interface& call) {
  const char* text = IncludeName(call);
  // Without a usable name, already reported by IncludeName, nothing is compiled and the result is
  // false.
  return text && GetContext().CompileFile(text, true);
}

bool IncludeAll(t_Interface& call) {
  const char* text = IncludeName(call);
  // Relative to the folder of the calling module's source file.
  return text && GetContext().IncludeAllRelative(call.thread, text);
}

Var GetGlobalVar(const char* name, BinCode* module) {
  // No module means the root module, here and in SetGlobalVar.
  if (!module) module = GlobalModule();
  return CopyOf(module && name ? module->GetMember(name) : nullptr);
}

void SetGlobalVar(BinCode* module, const char* name, Var* value) {
  if (!module) module = GlobalModule();
  if (!module || !name) return;
  // Setting a name the module does not have yet adds it, while reading one in GetGlobalVar gives
  // nil.
  if (Var* member = module->GetOrCreateMember(name)) SetCell(*member, value);
}

BinCode* ModuleCreate(const char* name) {
  if (!name) return nullptr;
  BinCode* global = GlobalModule();
  // An existing member is never replaced: if it holds something other than a module, the result is
  // null.
  if (Var* member = global->GetMember(name)) return member->GetExtension<BinCode>();
  // Made empty, without the parent link a compiled module carries, so walking its members
  // shows only what scripts put there.
  BinCode* module = new BinCode;
  // The member cell is what keeps the new module; the pointer returned holds no reference of its
  // own.
  global->GetOrCreateMember(name)->SetExtension(module);
  return module;
}

BinCode* ModuleGet(const char* name) {
  if (!name) return nullptr;
  const char* slash = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  // Whichever separator comes last ends the folder part, so "lib/ui\menu" looks for "menu". A name
  // without separators is used whole.
  const char* start = slash > backslash ? slash : backslash;
  return GetContext().FindModule(start ? start + 1 : name);
}

bool ModuleRelease(const char* name) { return name && GlobalModule()->Members().RemoveMember(name); }

const char* ModuleGetName(BinCode* module) {
  if (!module) return "";
  BinCode* global = GlobalModule();
  if (!module->GetParent()) return "(global)";
  BinCode* at = module;
  // Climbs to the ancestor directly below the root, so a function nested in a module gives that
  // module's name. The bound ends the walk even if the parent links form a circle.
  for (int guard = 0; guard < 1024; ++guard) {
    BinCode* parent = at->GetParent();
    if (!parent || parent == global) break;
    at = parent;
  }
  const char* name = global->FindMemberName(at);
  return name ? name : "";
}

BinCode* ModuleGetThis(t_Interface& call) {
  if (call.argc > 0) return Refuse(call, "ModuleGetThis() has no parameters");
  Frame* frame = call.thread ? call.thread->GetCurrentFrame() : nullptr;
  // The function of the current frame, or null when the call has no thread or no frame.
  return frame ? frame->function : nullptr;
}

BinCode* ModuleGetParent(const BinCode* module) { return module ? module->GetParent() : nullptr; }

void ModuleSaveAll(t_Interface& call) {
  const Var* folder = call.GetArg(0);
  GetContext().SaveBinCode(folder ? folder->GetCString() : nullptr);
}

bool ModuleGetMember(t_Interface& call) {
  if (call.argc != 2)
    return Refuse(
        call,
        "ModuleGetMember: wrong parameter count. Syntax: 'bool ModuleGetFirst(func Module, struct data)'");
  const Var* first = call.GetArg(0);
  BinCode* module = first ? first->GetExtension<BinCode>() : nullptr;
  if (!module) return Refuse(call, "ModuleGetMember: expected a module as first parameter");
  Var* second = call.GetArg(1);
  // A variable declared as a struct may hold no object yet; it gets one here so that there is
  // somewhere to put the name and value.
  if (second && !second->GetExtension() && std::strcmp(second->GetTypeName(), "struct") == 0)
    second->EnsureObject();
  t_Named* data = second ? second->GetExtension<t_Named>() : nullptr;
  if (!data) return Refuse(call, "ModuleGetFirst: expected a struct as second parameter");
  // Each call takes one step, with the struct's "name" as the cursor. With members a and b, a nil
  // name gives a, then a gives b, and b gives false.
  const t_Named::MemberMap& members = module->Members().Members();
  if (members.empty()) return false;
  // The member after the one the structure names; the first when it names none.
  auto taken = members.begin();
  Var* current = data->FindMember("name");
  if (current && current->Target().Kind() != kNil) {
    const char* currentName = current->GetCString();
    if (!currentName) return false;
    taken = members.find(std::string_view(currentName));
    // The first test keeps the increment off the end iterator. A name the module does not have,
    // such as a member removed between two calls, ends the walk like the last one.
    if (taken == members.end() || ++taken == members.end()) return false;
  }
  // Both fields are written only once a next member is certain, so at the end of the walk the
  // struct keeps the last name and value.
  data->GetOrCreateMember("name")->SetCString(taken->first.c_str());
  SetCell(*data->GetOrCreateMember("value"), &taken->second);
  return true;
}

// ---- maths ---------------------------------------------------------------------------------

// The library's own approximation of pi, kept for the results scripts rely on.
constexpr float kPi = 3.1415925f;

// Scripts give degrees: 90 becomes about 1.5707963 radians. The order of multiplying and dividing
// affects the rounding, and so the last digits scripts see.
float Sin(float degrees) { return std::sin(degrees * kPi / 180.0f); }
float Cos(float degrees) { return std::cos(degrees * kPi / 180.0f); }
float Sqrt(float value) { return std::sqrt(value); }

float GetAngle(float x, float y) { return base::Vector2::Angle(base::Vector2(x, y)); }

// ---- strings -------------------------------------------------------------------------------

TextResult StrCat(const char* a, const char* b) {
  const size_t lengthA = a ? std::strlen(a) : 0, lengthB = b ? std::strlen(b) : 0;
  // Checked before anything is allocated. Going over the limit throws instead of returning a
  // shortened text; a null text counts as empty.
  if (lengthA + lengthB > MaxStringLength()) throw std::length_error(kStringTooLong);
  std::string text;
  text.reserve(lengthA + lengthB);
  text.append(a ? a : "", lengthA);
  text.append(b ? b : "", lengthB);
  return TextResult(std::move(text));
}

TextResult StrStr(const char* text, const char* part) {
  const char* a = text ? text : "";
  // The result is the rest of the text from the first match on: "abcabc" and "ca" give "cabc". An
  // empty or null part matches at the start and gives the whole text.
  const char* found = std::strstr(a, part ? part : "");
  if (!found) return {};
  return {found, std::strlen(found)};
}

int StrNCmp(const char* a, const char* b, int n) {
  // Null texts are settled before the count is looked at: null sorts before any text, and two
  // nulls are equal.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  // A negative count would turn into a huge size_t in the call below.
  if (n <= 0) return 0;
  return std::strncmp(a, b, static_cast<size_t>(n));
}

TextResult SubStr(const char* text, int start, int count) {
  const char* s = text ? text : "";
  const size_t size = std::strlen(s);
  const int length = static_cast<int>(size);
  size_t from;
  if (start >= 0) {
    if (start >= length) return TextResult::Nil();
    from = static_cast<size_t>(start);
  } else {
    // -start may overflow for the smallest int: compare without negating.
    if (start <= -length) return TextResult::Nil();
    from = static_cast<size_t>(length + start);
  }
  const size_t rest = size - from;
  // A negative count, or one larger than what is left, means up to the end: for "hello" from 1, a
  // count of 3 gives "ell" and -1 gives "ello".
  const size_t n = count >= 0 && static_cast<size_t>(count) < rest ? static_cast<size_t>(count) : rest;
  return {s + from, n};
}

int StrLen(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

TextResult MapCase(const char* text, const std::array<unsigned char, 256>& table) {
  if (!text) return TextResult::Nil();
  std::string s = text;
  // The cast to unsigned char matters where char is signed: 0xC4 would otherwise be a negative
  // index.
  for (char& c : s) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return TextResult(std::move(s));
}

TextResult StrLwr(const char* text) { return MapCase(text, Tables().lower); }
TextResult StrUpr(const char* text) { return MapCase(text, Tables().upper); }

TextResult StrRev(const char* text) {
  if (!text) return TextResult::Nil();
  std::string s = text;
  // Reverses byte by byte, which keeps characters whole only in a single-byte encoding such as the
  // one the case tables cover.
  std::reverse(s.begin(), s.end());
  return TextResult(std::move(s));
}

// Binds each name to the function after it.
template <class F, class... Rest>
void Register(Context& context, const char* name, F function, Rest... rest) {
  // Binds the first pair, then calls itself with the rest. The constexpr test ends the recursion,
  // as no overload takes an empty list, and a name left without its function does not compile.
  RegisterFunction(context, name, function);
  if constexpr (sizeof...(Rest) > 0) Register(context, rest...);
}

}  // namespace

// These two give code elsewhere the same case mapping that strlwr and strupr use.
unsigned char LowerCp1252(unsigned char c) { return Tables().lower[c]; }
unsigned char UpperCp1252(unsigned char c) { return Tables().upper[c]; }

// The strings are the names scripts call, which often differ from the C++ names, as "tostring"
// does from ToStringNative. A new native needs its name and its function side by side in this
// list.
void RegisterStandardLibrary(Context& context) {
  // clang-format off
  Register(context,
           "TypeName", &TypeName, "IsNil", &IsNil, "GetMember", &GetMember, "HasMember", &HasMember,
           "tostring", &ToStringNative, "toint", &ToIntNative, "tofloat", &ToFloatNative,
           "tobool", &ToBoolNative, "GetSize", &GetSize, "SetSize", &SetSize,
           "Assert", &Assert, "AssertCount", &AssertCount, "AssertThrown", &AssertThrown,
           "Debugout", &Debugout, "DebugPC", &DebugPC, "DebugStackpos", &DebugStackpos,
           "SetReturnValue", &SetReturnValue, "Stop", &Stop, "Sleep", &Sleep, "Pause", &Pause,
           "ThreadCreate", &ThreadCreate, "ThreadGetThis", &ThreadGetThis,
           "ThreadIsRunning", &ThreadIsRunning, "ThreadGetReturnValue", &ThreadGetReturnValue,
           "ThreadSetValue", &ThreadSetValue, "ThreadGetValue", &ThreadGetValue, "ThreadStop", &ThreadStop,
           "ThreadSleep", &ThreadSleep,
           "Include", &Include, "IncludeAll", &IncludeAll, "GetGlobalVar", &GetGlobalVar,
           "SetGlobalVar", &SetGlobalVar, "ModuleCreate", &ModuleCreate, "ModuleGet", &ModuleGet,
           "ModuleRelease", &ModuleRelease, "ModuleGetName", &ModuleGetName,
           "ModuleGetThis", &ModuleGetThis, "ModuleGetParent", &ModuleGetParent,
           "ModuleSaveAll", &ModuleSaveAll, "ModuleGetMember", &ModuleGetMember,
           "sin", &Sin, "cos", &Cos, "sqrt", &Sqrt, "GetAngle", &GetAngle,
           "strcat", &StrCat, "strstr", &StrStr, "strncmp", &StrNCmp, "substr", &SubStr, "strlen", &StrLen,
           "strlwr", &StrLwr, "strupr", &StrUpr, "strrev", &StrRev);
  // clang-format on
}

}  // namespace CSS
