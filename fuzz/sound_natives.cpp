// Scripts made from the input calling the sound natives with random argument kinds and
// counts on a live sound system (the loopback device, the twelve channels, a small
// soundtrack for the music), then mixed for a few updates.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/snd.h"
#include "backend/soundtrack_writer.h"
#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "fuzz/native_calls.h"
#include "game_api/tests/native_names.h"
#include "platform/psai_interface.h"
#include "platform/sound.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace {

const auto& kNatives = gameapitest::kSoundNatives;

const char* const kArguments[] = {"\"tone.wav\"",
                                  "\"click.wav\"",
                                  "\"resources/sfx/tone.wav\"",
                                  "\"none.wav\"",
                                  "\"../x.wav\"",
                                  "\"s\"",
                                  "\"t\"",
                                  "\"PLAYER\"",
                                  "\"AMBIENT2\"",
                                  "\"MUSIC\"",
                                  "\"SPEECH\"",
                                  "\"default\"",
                                  "\"\"",
                                  "none",
                                  "arr",
                                  "st",
                                  "0",
                                  "1",
                                  "2",
                                  "3",
                                  "6",
                                  "-1",
                                  "2147483647",
                                  "0.0",
                                  "0.5",
                                  "1.0",
                                  "1.7",
                                  "-1.0",
                                  "0.0 / 0.0",
                                  "100000000000000000000000000000000.0",
                                  "-100000000000000000000000000000000.0",
                                  "0.000000000000000000001",
                                  "true",
                                  "false",
                                  "lng"};

// Prepare creates a channel for each name, and the clean-up after every input walks the same list
// to put the volumes back to 1, so a name added here gets both.
constexpr const char* kChannels[] = {"MUSIC",   "MUSIC2",   "MUSIC_FX", "PLAYER",   "GUI",      "SPEECH",
                                     "AMBIENT", "AMBIENT2", "AMBIENT3", "AMBIENT4", "AMBIENT5", "AMBIENT6"};

// Runs once per process. The folder has to be entered first, because the sounds and the soundtrack
// are written to relative paths. A false result makes every later input return at once.
bool Prepare() {
  FuzzInputPath("sound_natives", "");  // silences the trace
  if (!EnterFuzzFolder("quarvel_fuzz_sound", {"resources/sfx", "data", "scripts"})) return false;
  auto sound = [](const char* path, const snd::Pcm& pcm) {
    const std::vector<uint8_t> bytes = snd::EncodeWav(pcm);
    return WriteFuzzInput(path, bytes.data(), bytes.size());
  };
  if (!sound("resources/sfx/tone.wav", snd::Tone(11025, 1, 440.0f, 0.3f, 0.5f)) ||
      !sound("resources/sfx/click.wav", snd::Tone(11025, 1, 1000.0f, 0.01f, 0.9f, true)))
    return false;
  music::ToneTheme theme{1, "Theme", true, {}};
  theme.segments.push_back({"low.wav", 200.0f, 0.2f, 0.2f});
  theme.segments.push_back({"high.wav", 800.0f, 0.2f, 0.9f});
  if (!music::WriteToneSoundtrack("msx/psai", "soundtrack.pcb", 11025, 1, {theme})) return false;

  // These three objects are static so that they outlive this call and serve all later inputs;
  // sound state therefore carries over from one input to the next unless it is reset.
  static base::cl_System system;
  // The output is chosen before InitDefault brings the sound system up.
  snd::SetOutput(snd::Output::Loopback);
  static sfx::cl_PSaiInterface music;
  static sfx::cl_SoundSystem sound_system;
  if (!sound_system.InitDefault()) return false;
  // The same soundtrack that was written above with forward slashes, named here with backslashes.
  music.Init("msx\\psai\\soundtrack.pcb", 1);
  for (const char* name : kChannels) sfx::CreateChannel(name, sfx::ChannelSettings{});
  StartNativesContext();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  if (!ready || size > 4096) return 0;
  // The prelude declares the variables that kArguments names: none is left unassigned, arr has two
  // elements, st has one field, and lng doubles twelve times from one character to 4096.
  const std::string script =
      MakeNativeCalls(data, size, kNatives, kArguments, 15,
                      "auto none; auto arr; SetSize(arr, 2); struct st; st.x = 1;\n"
                      "string lng = \"k\"; int i; for (i = 0; i < 12; i++) lng += lng;\n");
  CSS::Context& context = CSS::GetContext();
  if (StartNativeCalls(script)) {
    // Room for 2205 frames of two floats each. One such block per 0.05 second step comes to 44100
    // frames a second, and the six rounds cover 0.3 seconds.
    std::vector<float> out(2 * 2205);
    for (int i = 0; i < 6; ++i) {
      sfx::Update(0.05f);
      sfx::PSaiUpdate();
      snd::Render(out.data(), 2205);
    }
  }
  // Done even when StartNativeCalls returned false, and the threads are stopped before the module
  // is unloaded.
  context.StopAllThreads();
  context.UnloadModule("f");
  // Back to silence for the next input.
  sfx::StopAllNamed(0.0f);
  sfx::ClearAllPlaylists(false, 0.0f);
  sfx::RemoveAllFx();
  sfx::PSaiStop(true);
  sfx::SetMasterVolume(1.0f);
  for (const char* name : kChannels) sfx::SetChannelVolume(name, 1.0f);
  // A step of zero length, run after the stops and volume resets above so that the sound system
  // takes them in before the next input's script starts.
  sfx::Update(0.0f);
  return 0;
}
