// The tool's end of the developer link for tests: its own encoding of headers,
// hellos, commands and replies, written from the wire format rather than from the
// game's classes, so a fault the two ends shared could not hide.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/sys/local_socket.h"

namespace devlink_test {

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Packet {
  uint32_t type = 0, p1 = 0, p2 = 0, length = 0;
  std::string channel, name;
  std::vector<uint8_t> payload;
  std::string Text(size_t at, size_t max) const {
    std::string s;
    for (size_t i = at; i < at + max && i < payload.size() && payload[i]; ++i)
      s += static_cast<char>(payload[i]);
    return s;
  }
};

// A command for the debugger, built field by field.
struct Cmd {
  std::vector<uint8_t> bytes;
  explicit Cmd(uint32_t code) { Put32(bytes, code); }
  Cmd& U32(uint32_t v) {
    Put32(bytes, v);
    return *this;
  }
  Cmd& Str(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return *this;
  }
};

// Reads a reply's fields in order; past the end gives 0 and "".
struct Reply {
  std::vector<uint8_t> b;
  size_t at = 0;
  uint32_t U32() {
    if (at + 4 > b.size()) return 0;
    at += 4;
    return Get32(&b[at - 4]);
  }
  bool Bool() { return at < b.size() && b[at++] != 0; }
  std::string Str() {
    std::string s;
    while (at < b.size() && b[at]) s += static_cast<char>(b[at++]);
    ++at;
    return s;
  }
  bool AtEnd() const { return at >= b.size(); }
};

class Peer {
 public:
  sys::LocalSocket socket;

  // Connects to a serving game, waiting for its socket to appear.
  bool ConnectTo(const std::string& path, int waitMs = 3000) {
    for (int i = 0; i < waitMs / 5; ++i) {
      if (socket.Connect(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool Readable(int timeoutMs) {
    pollfd p{socket.Fd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
  }
  // The next message, or false after `timeoutMs` or when the game hung up.
  bool Read(Packet& out, int timeoutMs = 3000) {
    if (!Readable(timeoutMs)) return false;
    uint8_t h[84];
    if (socket.ReadFull(h, 84, nullptr) != sys::LocalSocket::Wait::Ready) return false;
    out.type = Get32(h);
    out.p1 = Get32(h + 4);
    out.p2 = Get32(h + 8);
    out.length = Get32(h + 12);
    out.channel.assign(reinterpret_cast<char*>(h + 16), strnlen(reinterpret_cast<char*>(h + 16), 32));
    out.name.assign(reinterpret_cast<char*>(h + 48), strnlen(reinterpret_cast<char*>(h + 48), 32));
    out.payload.assign(out.length, 0);
    return out.length == 0 ||
           socket.ReadFull(out.payload.data(), out.length, nullptr) == sys::LocalSocket::Wait::Ready;
  }
  // True when the game closed the connection (nothing more arrives).
  bool HungUp(int timeoutMs = 3000) {
    if (!Readable(timeoutMs)) return false;
    uint8_t byte;
    return ::recv(socket.Fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  void SendRaw(const std::vector<uint8_t>& bytes) { socket.WriteFull(bytes.data(), bytes.size(), 1000); }
  static std::vector<uint8_t> Header(uint32_t type, const std::string& channel, const std::string& name,
                                     uint32_t length) {
    std::vector<uint8_t> h(84, 0);
    auto put = [&h](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, type);
    put(12, length);
    std::memcpy(&h[16], channel.data(), std::min<size_t>(channel.size(), 32));
    std::memcpy(&h[48], name.data(), std::min<size_t>(name.size(), 32));
    return h;
  }
  void Send(uint32_t type, const std::string& channel, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes = Header(type, channel, channel, static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    SendRaw(bytes);
  }
  void Command(const Cmd& cmd) { Send(2, "CSSDebugger", cmd.bytes); }
};

// A private runtime folder (0700) for one test.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devlink_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    ::chmod(path.c_str(), 0700);
  }
  ~RuntimeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string Socket() const { return path + "/ZOVU4Zori"; }
  std::string path;
};

}  // namespace devlink_test
