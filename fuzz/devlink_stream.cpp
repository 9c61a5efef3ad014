// Fuzzes the developer link's reader with the peer's bytes: whole messages, cut ones,
// oversized lengths, unterminated names, hellos of any size, then the frame's dispatch
// to handlers by channel. Nothing may crash, hang or read past what arrived.
#include <cstdint>
#include <cstring>

#include "foundation/trace.h"
#include "script/debug/devlink.h"

namespace {

class StreamLink : public ZUZ::ZUZNetwork {
 public:
  bool Init(const char*, float, const char*, bool) override { return true; }
  bool Start() override { return true; }
  void Stop() override {}
  void Send(uint32_t, const char*, const char*, uint32_t, uint32_t, const void*, uint32_t) override {}

  void Feed(const uint8_t* data, size_t size) {
    NoteConnected(true);
    size_t at = 0;
    ZUZ::Message message;
    auto read = [&](void* buffer, size_t n) {
      if (size - at < n) return 0;  // the peer went away mid-message
      std::memcpy(buffer, data + at, n);
      at += n;
      return 1;
    };
    while (ZUZ::ReadMessage(read, message) == 1) {
      Receive(std::move(message));
      message = ZUZ::Message();
      if (QueuedCount() > 256) Update();
    }
    NoteConnected(false);
    Update();
  }
};

size_t g_Bytes = 0;

void Count(void*, ZUZ::ZUZNetwork&, const ZUZ::Message& m) {
  // Touch every byte the record claims to hold.
  for (uint32_t i = 0; i < m.Length(); ++i) g_Bytes += m.Payload()[i];
  g_Bytes += std::strlen(m.channel) + std::strlen(m.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StreamLink* link = [] {
    base::SetTraceOutput([](const char*) {});
    auto* l = new StreamLink;
    l->RegisterHandler("CSSDebugger", &Count, nullptr);
    l->RegisterHandler("logger", &Count, nullptr);
    l->RegisterHandler("", &Count, nullptr);
    return l;
  }();
  link->Feed(data, size);
  uint8_t hello[ZUZ::kHelloSize];
  link->PeerHello(hello);
  return 0;
}
