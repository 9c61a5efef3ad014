// A small developer's tool for the game's developer link: it connects to the game (or
// serves and waits for it, whichever starts first), prints the game's trace lines and
// follows its scripts through the debugger's commands.
//
//   devlink_client [--folder DIR] [--session FILE]
//
// The socket is "ZOVU4Zori" in DIR (default: the user's runtime folder, which must be
// ours and closed to others). Commands come from the session file or from standard
// input, one a line; "help" lists them. A session sends each command only once the game
// has answered the one before, and ends (status 0) once the last is answered; it ends
// with status 1 when the game goes away or an answer does not come within a minute.
// The messages are encoded here from the wire format, not with the game's own classes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/sys/local_socket.h"
#include "backend/sys/user_folders.h"

namespace {

// Bytes before a message's payload: the type at 0, the payload length at 12, and the channel name
// in two 32-byte fields at 16 and 48. These end at 80, and the last four bytes are sent as zero.
// Send and Receive both rely on these offsets.
constexpr uint32_t kHeader = 84;
// The largest payload Receive accepts, 16 MiB (16,777,216 bytes). It is checked before the buffer
// is allocated, so a garbled length cannot ask for gigabytes.
constexpr uint32_t kMaxPayload = 16u << 20;

// Appends v with its lowest byte first, whatever the byte order of the machine: 84 becomes 54 00
// 00 00 in hex.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The reverse of Put32. Each byte is widened to uint32_t before the shift, since a plain uint8_t
// would become a signed int and a top byte of 128 or more would shift into its sign bit. The
// caller must have four bytes at p.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Reads text from a fixed-width field that is padded with zeros. A field filled to its last byte
// has no zero, so the scan stops at size as well.
std::string Field(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Fields of a debugger message in order; reads past the end give 0 or "".
struct Fields {
  // A reference, not a copy: the payload must outlive the reader.
  const std::vector<uint8_t>& b;
  size_t at = 0;
  // A number cut off by the end gives 0 and leaves the position where it was. A loop driven by a
  // count therefore also has to compare `at` with the payload size, or it would go on reading
  // zeros.
  uint32_t U32() {
    if (at + 4 > b.size()) return 0;
    at += 4;
    return Get32(&b[at - 4]);
  }
  // Lists in these messages put a nonzero byte before each entry and a zero after the last. Since
  // the end of the data also reads as false, a list that is cut short still ends its loop.
  bool Bool() { return at < b.size() && b[at++] != 0; }
  std::string Str() {
    std::string s;
    while (at < b.size() && b[at]) s += static_cast<char>(b[at++]);
    // Steps over the closing zero. When the text ran to the end of the data without one, this
    // leaves the position one past the size, which the comparisons in U32, Bool and Str all allow
    // for.
    ++at;
    return s;
  }
};

const char* const kHelp =
    "commands:\n"
    "  break MODULE [LINE]      stop on LINE of a script module (every line without LINE);\n"
    "                           MODULE is the script's name, \"guimainmenu\" for\n"
    "                           scripts/menu/guimainmenu.cis\n"
    "  break FILE:LINE          the same by file name (menu/guimainmenu.cis:55)\n"
    "  break MODULE::FUNCTION   stop when the function starts\n"
    "  clear [MODULE LINE]      remove one breakpoint, or all of them\n"
    "  breakpoints              list them\n"
    "  into | over | out        step into calls, over them, or out of the function\n"
    "  continue | stop          let the stopped thread run on, or end it\n"
    "  release                  stop following the thread\n"
    "  status | position | where   where the followed thread is\n"
    "  threads | stack | locals the script threads, the call stack, the local values\n"
    "  eval EXPRESSION          a value in the stopped function (or at global scope)\n"
    "  modules | members PATH   loaded modules, the members of one (System/Util)\n"
    "  code PATH LINE | names PATH OFFSET... | source PATH LINE   compiled code\n"
    "  reload MODULE | unload MODULE\n"
    "  wait CODE [SECONDS]      wait for a debugger message (3: a stop, 4: a resume)\n"
    "  sleep MS | help | quit\n";

// Names the state number of a thread in the thread list. The order of the table is the numbering,
// so index 3 must stay "waiting": Print tests for 3 when it adds the seconds left. Numbers from 7
// up give "unknown".
const char* ThreadState(uint32_t state) {
  static const char* const kNames[] = {"stopped",   "finished",           "running", "waiting",
                                       "suspended", "returned to native", "halted"};
  return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "unknown";
}

// The link to the game and what has been learned from it. Run and AwaitAnswers send through it,
// while Receive is the one place that reads, prints and updates the three records below. Nothing
// arrives in the background: messages are handled only while some caller is in Receive.
class Client {
 public:
  sys::LocalSocket socket;
  // Breakpoint lists asked for, in order: true for the ones a session asks for only to
  // learn that the game has handled everything sent before (not printed).
  std::deque<bool> listings;
  // Goes up by one for each listing that was asked for as a barrier. AwaitAnswers remembers the
  // value before it sends and waits for a change.
  int barriersAnswered = 0;
  // Debugger messages that came since the last command was sent: "wait 3" after
  // "continue" is already answered when the thread stopped again at once.
  std::vector<uint32_t> sinceSent;

  // Builds header and payload in one buffer and writes them together. Returns false if the write
  // did not complete, which Run turns into the end of the tool.
  bool Send(uint32_t type, const std::string& channel, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(kHeader, 0);
    bytes[0] = static_cast<uint8_t>(type);
    bytes[1] = static_cast<uint8_t>(type >> 8);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<uint8_t>(length >> (8 * i));
    // At most 31 bytes go into each 32-byte field, so a zero always remains to end the name. An
    // empty channel leaves both fields zero.
    std::memcpy(&bytes[16], channel.data(), std::min<size_t>(channel.size(), 31));
    std::memcpy(&bytes[48], channel.data(), std::min<size_t>(channel.size(), 31));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return socket.WriteFull(bytes.data(), bytes.size(), 2000) == sys::LocalSocket::Wait::Ready;
  }

  void Hello() {
    // The greeting's layout: a name in bytes 0 to 127, the working folder in 128 to 387, and a
    // float version at 388, 392 bytes in all. Receive reads the game's greeting by the same
    // offsets.
    std::vector<uint8_t> hello(392, 0);
    const char* name = "devlink_client";
    std::memcpy(hello.data(), name, std::strlen(name));
    char cwd[260] = {};
    // One byte of the array is held back so the path stays zero-terminated. If the folder can't be
    // read or is too long, the field stays empty.
    if (getcwd(cwd, sizeof cwd - 1)) std::memcpy(hello.data() + 128, cwd, std::strlen(cwd));
    const float version = 1.0f;
    std::memcpy(hello.data() + 388, &version, 4);
    Send(1, "", hello);
  }

  // Reads one message when one is waiting within `ms`; false when the game is gone.
  bool Receive(int ms, uint32_t* debuggerCode) {
    pollfd p{socket.Fd(), POLLIN, 0};
    // Nothing waiting counts as success, so callers can poll in short slices and check their own
    // deadlines between calls. From here on a message has begun, and it is read whole.
    if (::poll(&p, 1, ms) != 1) return true;
    uint8_t h[kHeader];
    if (socket.ReadFull(h, kHeader, nullptr) != sys::LocalSocket::Wait::Ready) return false;
    const uint32_t type = Get32(h), length = Get32(h + 12);
    if (length > kMaxPayload) return false;
    std::vector<uint8_t> payload(length);
    // An empty payload skips the read: the vector's data pointer may then be null and there is
    // nothing to fetch.
    if (length && socket.ReadFull(payload.data(), length, nullptr) != sys::LocalSocket::Wait::Ready)
      return false;
    const std::string channel = Field(h + 16, 32);
    if (type == 0) {
      Fields f{payload};
      const std::string tag = f.Str();
      std::string text = f.Str();
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::printf("log [%s] %s\n", tag.c_str(), text.c_str());
    } else if (type == 1 && payload.size() >= 392) {
      float version;
      std::memcpy(&version, &payload[388], 4);
      std::printf("hello from %s (%s) version %.1f\n", Field(payload.data(), 128).c_str(),
                  Field(payload.data() + 128, 260).c_str(), version);
    } else if (type == 2 && channel == "CSSDebugger" && payload.size() >= 4) {
      const uint32_t code = Get32(payload.data());
      // Answers to listings come in the order they were asked for, so the front of the queue tells
      // whose this one is. After "breakpoints" in a session the queue holds false, true: the first
      // answer is printed, the second just counted. With an empty queue the listing is printed.
      const bool barrier = code == 30 && !listings.empty() && listings.front();
      if (code == 30 && !listings.empty()) listings.pop_front();
      if (barrier)
        ++barriersAnswered;
      else
        Print(code, payload);
      // Recorded for every debugger message, printed or not, so that a later "wait" can find it.
      sinceSent.push_back(code);
      if (debuggerCode) *debuggerCode = code;
    } else {
      std::printf("message type %u channel \"%s\" length %u\n", type, channel.c_str(), length);
    }
    std::fflush(stdout);
    return true;
  }

  // Prints one debugger message, reading its fields in wire order from byte 4, after the code.
  // Each printf has at most one read among its arguments, because C++ does not fix the order in
  // which arguments are evaluated; earlier fields go into locals first. Keep to that when adding a
  // case.
  static void Print(uint32_t code, const std::vector<uint8_t>& payload) {
    Fields f{payload, 4};
    switch (code) {
      case 1: {
        const std::string file = f.Str(), function = f.Str();
        const int32_t line = static_cast<int32_t>(f.U32());
        std::printf("status %s:%d in %s, %s\n", file.c_str(), line, function.c_str(),
                    f.U32() ? "paused" : "running");
        break;
      }
      case 3: {
        const std::string file = f.Str(), function = f.Str();
        std::printf("break %s:%d in %s\n", file.c_str(), static_cast<int32_t>(f.U32()), function.c_str());
        break;
      }
      case 4:
        std::printf("resumed\n");
        break;
      case 5:
        std::printf("thread finished\n");
        break;
      case 6:
        std::printf("holding a new thread\n");
        break;
      case 10: {
        const std::string expression = f.Str();
        std::printf("eval %s = %s\n", expression.c_str(), f.Str().c_str());
        break;
      }
      case 30: {
        const uint32_t n = f.U32();
        std::printf("breakpoints: %u\n", n);
        // The count comes from the message, so the loop also stops at the end of the data.
        // Otherwise a huge n would print that many empty entries.
        for (uint32_t i = 0; i < n && f.at < payload.size(); ++i) {
          const std::string file = f.Str();
          std::printf("  %s %d\n", file.c_str(), static_cast<int32_t>(f.U32()));
        }
        break;
      }
      case 36: {
        std::string text = f.Str();
        // Line breaks become spaces to keep the position on one line of output.
        for (char& c : text)
          if (c == '\r' || c == '\n') c = ' ';
        std::printf("position %s\n", text.empty() ? "(none)" : text.c_str());
        break;
      }
      case 37:
        std::printf("threads:\n");
        while (f.Bool()) {
          const std::string name = f.Str();
          const int32_t line = static_cast<int32_t>(f.U32());
          const uint32_t state = f.U32(), bits = f.U32(), id = f.U32();
          float wait;
          // The seconds travel as the bits of a float inside a 32-bit number, and memcpy
          // reinterprets them without converting the value.
          std::memcpy(&wait, &bits, 4);
          std::printf("  %08x %s line %d %s", id, name.c_str(), line, ThreadState(state));
          if (state == 3) std::printf(" (%.2f s)", wait);
          std::printf("\n");
        }
        break;
      case 38:
        std::printf("where %s\n", f.Str().c_str());
        break;
      case 41: {
        std::string text = f.Str();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The debugger's own notes (a refused breakpoint, say) stand on their own.
        if (text.rfind("debugger: ", 0) == 0)
          std::printf("%s\n", text.c_str());
        else
          std::printf("output %s\n", text.c_str());
        break;
      }
      case 50: {
        const uint32_t id = f.U32(), size = f.U32();
        // A size with all bits set means that a text follows in place of a byte count.
        if (size == 0xFFFFFFFFu)
          std::printf("code %u: %s\n", id, f.Str().c_str());
        else
          std::printf("code %u: %u bytes\n", id, size);
        break;
      }
      case 51: {
        std::printf("names %u:", f.U32());
        // Pairs of offset and name, ended by an offset with all bits set. The position is checked
        // too, since past the end U32 gives 0, which is not the end mark.
        for (uint32_t offset = f.U32(); offset != 0xFFFFFFFFu && f.at < payload.size(); offset = f.U32())
          std::printf(" %u=%s", offset, f.Str().c_str());
        std::printf("\n");
        break;
      }
      case 52:
        std::printf("modules:");
        while (f.Bool()) std::printf(" %s", f.Str().c_str());
        std::printf("\n");
        break;
      case 55:
        // Two flags steer this answer. The first says whether the path was found; the second,
        // after the path, whether a member list follows (true) or a single value's text (false).
        if (!f.Bool()) {
          std::printf("members: not found\n");
          break;
        }
        std::printf("members of %s:", f.Str().c_str());
        if (!f.Bool()) {
          std::printf(" value %s\n", f.Str().c_str());
          break;
        }
        while (f.Bool()) {
          const std::string type = f.Str();
          std::printf(" %s(%s)", f.Str().c_str(), type.c_str());
        }
        std::printf("\n");
        break;
      case 56: {
        const std::string path = f.Str();
        const int32_t line = static_cast<int32_t>(f.U32());
        std::printf("source %s line %d in %s\n", path.c_str(), line, f.Str().c_str());
        break;
      }
      case 57:
        std::printf("locals:\n");
        while (f.Bool()) {
          const std::string name = f.Str(), type = f.Str();
          std::printf("  %s %s = %s\n", type.c_str(), name.c_str(), f.Str().c_str());
        }
        break;
      case 58: {
        const uint32_t n = f.U32();
        std::printf("stack:\n");
        // Reads n + 1 entries, so n = 2 prints up to three lines. The 64-bit counter keeps `i <=
        // n` able to turn false even when n is the largest 32-bit number.
        for (uint64_t i = 0; i <= n && f.at < payload.size(); ++i) {
          const std::string name = f.Str();
          std::printf("  %s line %d\n", name.c_str(), static_cast<int32_t>(f.U32()));
        }
        break;
      }
      default:
        std::printf("debugger message %u (%zu bytes)\n", code, payload.size());
        break;
    }
  }
};

// Starts a debugger command: the code comes first, and the caller appends the arguments in the
// order the game reads them.
std::vector<uint8_t> Code(uint32_t code) {
  std::vector<uint8_t> out;
  Put32(out, code);
  return out;
}
void PutStr(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}
// A missing number becomes 0xFFFFFFFF, which is how "break MODULE" without a line asks for every
// line. Base 0 accepts other notations: "0x10" is 16 and "010" is 8. Text that is no number gives
// 0.
uint32_t Number(const std::string& text) {
  if (text.empty()) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 0));
}

// What Run did with a line: the tool is to end, the line was dealt with here, or a command went to
// the game. In a session only the last calls for AwaitAnswers.
enum class Ran { kEnd, kLocal, kSent };

// "menu/guimainmenu.cis:55" is a file and a line; "guimainmenu::OnButton" is a function.
void SplitFileLine(std::string& file, std::string& line) {
  // A line given as a separate word wins, and the file name is then left as typed.
  if (!line.empty()) return;
  const size_t colon = file.rfind(':');
  // Takes the last colon, and leaves the text whole if there is none, if nothing follows it, or if
  // it is the second half of "::". So "guimainmenu::OnButton" is passed on unsplit.
  if (colon == std::string::npos || colon + 1 >= file.size() || (colon > 0 && file[colon - 1] == ':')) return;
  // What follows the colon must be digits throughout, else the colon belongs to the name.
  if (file.find_first_not_of("0123456789", colon + 1) != std::string::npos) return;
  line = file.substr(colon + 1);
  file.resize(colon);
}

// One command line: handled here, sent to the game, or the end of the tool.
Ran Run(Client& client, const std::string& line) {
  std::istringstream in(line);
  std::string word, a, b;
  in >> word;
  // Blank lines and lines starting with # do nothing, so a session file can hold notes.
  if (word.empty() || word[0] == '#') return Ran::kLocal;
  if (word == "help" || word == "?") {
    std::printf("%s", kHelp);
    std::fflush(stdout);
    return Ran::kLocal;
  }
  std::vector<uint8_t> m;
  auto simple = [&](uint32_t code) { m = Code(code); };
  // Builds a command that takes a path and a line, with the number 1 in front of the path when
  // withId is set. "source a/b 12" gives code 56, "a/b" with its zero, then 12: twelve bytes.
  auto pathLine = [&](uint32_t code, bool withId) {
    in >> a >> b;
    m = Code(code);
    if (withId) Put32(m, 1);
    PutStr(m, a);
    Put32(m, Number(b));
  };
  if (word == "quit" || word == "exit") return Ran::kEnd;
  if (word == "sleep") {
    in >> a;
    const int ms = std::atoi(a.c_str());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeps by receiving in slices of up to 10 ms, so the game's messages are still printed and a
    // closed link is noticed.
    while (std::chrono::steady_clock::now() < end)
      if (!client.Receive(10, nullptr)) return Ran::kEnd;
    return Ran::kLocal;
  }
  if (word == "wait") {
    in >> a >> b;
    const uint32_t want = Number(a);
    // Looks first at what has already come: in a session, AwaitAnswers has read the messages that
    // followed the last command before this line runs. A match empties the record, so a second
    // "wait 3" needs a new stop.
    for (const uint32_t code : client.sinceSent)
      if (code == want) {
        client.sinceSent.clear();
        return Ran::kLocal;
      }
    const double seconds = b.empty() ? 10.0 : std::atof(b.c_str());
    // Fractions of a second count: 0.5 gives 500 ms. Without a number the wait is 10 seconds.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
      uint32_t got = 0;
      if (!client.Receive(10, &got)) return Ran::kEnd;
      if (got == want) {
        client.sinceSent.clear();
        return Ran::kLocal;
      }
    }
    std::printf("timed out waiting for message %u\n", want);
    // Running out of time is reported but is no failure, and a session goes on with its next line.
    return Ran::kLocal;
  }
  if (word == "break") {
    in >> a >> b;
    SplitFileLine(a, b);
    if (a.empty()) {
      std::printf("break needs a module, a file:line or a module::function (see help)\n");
      return Ran::kLocal;
    }
    m = Code(31);
    PutStr(m, a);
    Put32(m, Number(b));
  } else if (word == "clear") {
    in >> a >> b;
    SplitFileLine(a, b);
    if (a.empty()) {
      // A bare "clear" sends code 32 with no arguments, which removes them all; with a module it
      // is code 33 and one breakpoint.
      simple(32);
    } else {
      m = Code(33);
      PutStr(m, a);
      Put32(m, Number(b));
    }
  } else if (word == "breakpoints") {
    simple(30);
    // Queued before the command is sent, so the answer finds its entry and is printed rather than
    // taken for a barrier.
    client.listings.push_back(false);
  } else if (word == "into" || word == "step")
    simple(20);
  else if (word == "over" || word == "next")
    simple(21);
  else if (word == "out")
    simple(22);
  else if (word == "continue" || word == "cont")
    simple(23);
  else if (word == "stop")
    simple(24);
  else if (word == "release")
    simple(7);
  else if (word == "status")
    simple(1);
  else if (word == "position")
    simple(36);
  else if (word == "threads")
    simple(37);
  else if (word == "where")
    simple(38);
  else if (word == "modules")
    simple(52);
  else if (word == "locals")
    simple(57);
  else if (word == "stack")
    simple(58);
  else if (word == "eval") {
    std::string expression;
    // Takes the rest of the line, spaces included, after dropping the blanks in front: "eval a +
    // b" sends "a + b".
    std::getline(in >> std::ws, expression);
    m = Code(10);
    PutStr(m, expression);
  } else if (word == "members" || word == "reload" || word == "unload") {
    in >> a;
    m = Code(word == "members" ? 55 : word == "reload" ? 53 : 54);
    PutStr(m, a);
  } else if (word == "code")
    pathLine(50, true);
  else if (word == "source")
    pathLine(56, false);
  else if (word == "names") {
    in >> a;
    std::vector<uint32_t> offsets;
    while (in >> b) offsets.push_back(Number(b));
    m = Code(51);
    Put32(m, 1);
    PutStr(m, a);
    // The count goes ahead of the offsets. "names P 0 16" sends code 51, the number 1, "P" with
    // its zero, then 2, 0 and 16.
    Put32(m, static_cast<uint32_t>(offsets.size()));
    for (uint32_t offset : offsets) Put32(m, offset);
  } else {
    std::printf("unknown command: %s (help lists them)\n", word.c_str());
    std::fflush(stdout);
    return Ran::kLocal;
  }
  // Emptied before sending, so that a later "wait" cannot be satisfied by a message from before
  // this command. AwaitAnswers sends its listing directly and so leaves the record alone.
  client.sinceSent.clear();
  if (!client.Send(2, "CSSDebugger", m)) return Ran::kEnd;
  return Ran::kSent;
}

// The debugger handles commands in order: once the answer to a breakpoint listing sent
// after a command has come, everything the command brought has come before it.
bool AwaitAnswers(Client& client, int seconds) {
  // The entry must be in the queue before any answer can be read, and behind a listing the user
  // has just asked for.
  client.listings.push_back(true);
  const int before = client.barriersAnswered;
  if (!client.Send(2, "CSSDebugger", Code(30))) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (client.barriersAnswered == before) {
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr, "devlink_client: no answer from the game within %d seconds\n", seconds);
      return false;
    }
    // Short slices let the deadline above be checked even when the game sends nothing.
    if (!client.Receive(20, nullptr) || !client.socket.IsOpen()) {
      std::fprintf(stderr, "devlink_client: the game closed the link\n");
      return false;
    }
  }
  return true;
}

// As the game does: a client of whoever serves, else the server itself.
bool Connect(Client& client, const std::string& path) {
  if (client.socket.Connect(path)) return true;
  sys::LocalSocket listener;
  // Neither side may be serving yet, or both may be starting at once. Each round tries to serve,
  // then to connect to whoever got there first, then rests 100 ms: about five seconds in all.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto result = listener.Listen(path);
    if (result == sys::LocalSocket::ListenResult::Listening) break;
    if (result == sys::LocalSocket::ListenResult::Foreign) {
      std::fprintf(stderr, "devlink_client: %s is not a socket of ours\n", path.c_str());
      return false;
    }
    if (client.socket.Connect(path)) return true;
    usleep(100000);
  }
  // The rounds ran out with neither a server nor a connection.
  if (!listener.IsOpen()) return false;
  std::fprintf(stderr, "devlink_client: waiting for the game at %s\n", path.c_str());
  const bool ok = listener.Accept(client.socket, nullptr, -1) == sys::LocalSocket::Wait::Ready;
  // One game is enough: once Accept returns, the listener is closed and its socket file removed,
  // so nothing stale is left at the path. The accepted connection lives on in client.socket.
  listener.Close();
  sys::RemoveSocketFile(path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, session;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, falls through to the usage message and status 2.
    if (arg == "--folder" && i + 1 < argc)
      folder = argv[++i];
    else if (arg == "--session" && i + 1 < argc)
      session = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--folder DIR] [--session FILE]\n", argv[0]);
      return 2;
    }
  }
  if (folder.empty()) folder = sys::RuntimeFolder();
  std::string why;
  // Checked before anything is connected or created in the folder, since whoever can write there
  // could put their own socket in the game's place.
  if (!sys::IsPrivateFolder(folder, &why)) {
    std::fprintf(stderr, "devlink_client: %s (%s)\n", why.c_str(), folder.c_str());
    return 1;
  }
  Client client;
  if (!Connect(client, folder + "/ZOVU4Zori")) {
    std::fprintf(stderr, "devlink_client: no connection\n");
    return 1;
  }
  client.Hello();

  if (!session.empty()) {
    std::ifstream file(session);
    if (!file) {
      std::fprintf(stderr, "devlink_client: cannot read %s\n", session.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(file, line)) {
      const Ran ran = Run(client, line);
      if (ran == Ran::kEnd) break;
      // Lines handled here need no answer, so just the sent ones wait. A minute without one ends
      // the session with status 1.
      if (ran == Ran::kSent && !AwaitAnswers(client, 60)) return 1;
    }
    std::fflush(stdout);
    return 0;
  }
  // Interactive: the game's messages and the typed commands, as they come.
  std::string pending;
  for (;;) {
    // Waits without a time limit on the link and on standard input (descriptor 0) together, so
    // neither holds up the other.
    pollfd fds[2] = {{client.socket.Fd(), POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      if (!client.Receive(0, nullptr)) {
        std::printf("the game closed the link\n");
        return 0;
      }
    }
    if (fds[1].revents) {
      char buffer[4096];
      // Reads the descriptor directly: a buffered stream could take in several lines at once, and
      // poll would not report those left in its buffer.
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) return 0;
      pending.append(buffer, static_cast<size_t>(n));
      size_t cut;
      // One read may bring several lines or part of one. After "status\nwh" the first command runs
      // and "wh" stays in pending until the rest of its line arrives.
      while ((cut = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, cut);
        pending.erase(0, cut + 1);
        if (Run(client, line) == Ran::kEnd) return 0;
      }
    }
  }
}
