// The sound system's per-frame update with 64 voices on the loopback device, 32 of them
// fading, against a plain loop doing the same OpenAL work by hand: 32 gains set every
// frame and 64 voice states polled every sixteenth frame (the reaper's quarter second
// at 60 frames a second). Counter "x_of_openal": our time over the plain loop's
// (median of interleaved rounds); the target is at most 1.5.
#include <AL/al.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/snd.h"
#include "foundation/archive.h"
#include "foundation/trace.h"
#include "platform/sound_system.h"

namespace {

constexpr int kVoices = 64;
constexpr int kFading = 32;
constexpr float kFrame = 1.0f / 60.0f;

struct Setup {
  Setup() {
    base::SetTraceOutput([](const char*) {});
    folder = std::filesystem::temp_directory_path() / "quarvel_bench_sound";
    std::filesystem::create_directories(folder / "src");
    std::filesystem::create_directories(folder / "loca");
    const std::vector<uint8_t> wav = snd::EncodeWav(snd::Tone(22050, 1, 440.0f, 30.0f, 0.2f));
    std::ofstream(folder / "src/long.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    base::FileArchive builder;
    builder.Build((folder / "loca/loca.dat2").c_str(), (folder / "src").c_str());
    base::LocaArchives::Get().Open(folder.c_str());

    snd::SetOutput(snd::Output::Loopback);
    system = std::make_unique<sfx::cl_SoundSystem>();
    ok = system->Init(44100, kVoices, 0.1f);
    system->CreateChannel("AMBIENT", sfx::ChannelSettings{1.0f, 0.5f, 1, 0});
    sfx::SoundParams params;
    params.loop = 1;
    for (int i = 0; i < kVoices; ++i)
      ok &= system->PlaySound(0, "[LOCA]/long.wav", std::string("v").append(std::to_string(i)).c_str(),
                              "AMBIENT", params) > 0.0f;
    for (int i = 0; i < kFading; ++i) names.push_back(std::string("v").append(std::to_string(i)));
    // The plain loop's voices play too, as ours do: a looping buffer each.
    const std::vector<float> pcm(22050, 0.1f);
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(float)),
                 22050);
    alGenSources(kVoices, peer);
    for (ALuint source : peer) {
      alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(source, AL_LOOPING, AL_TRUE);
      alSourcePlay(source);
    }
  }
  ~Setup() {
    alDeleteSources(kVoices, peer);
    alDeleteBuffers(1, &buffer);
    system.reset();
    base::LocaArchives::Get().Close();
    snd::SetOutput(snd::Output::Default);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Fades of 255 steps at 60 a second: every frame moves each fading voice by one
  // step, and when a fade has run its course the next one goes the other way.
  void Ours() {
    if (ourFrame++ % 256 == 0) {
      up = !up;
      for (const std::string& name : names)
        system->FadeSoundVolume(name.c_str(), up ? 1.0f : 0.0f, 255.0f / 60.0f);
    }
    system->Update(kFrame);
  }

  // The same work written directly against OpenAL.
  void Plain() {
    if (frame % 256 == 0) step = -step;
    gain = std::clamp(gain + step, 0.0f, 1.0f);
    for (int i = 0; i < kFading; ++i) alSourcef(peer[i], AL_GAIN, gain);
    if (++frame % 16 == 0) {
      ALint state = 0;
      for (int i = 0; i < kVoices; ++i) {
        alGetSourcei(peer[i], AL_SOURCE_STATE, &state);
        benchmark::DoNotOptimize(state);
      }
    }
  }

  std::filesystem::path folder;
  std::unique_ptr<sfx::cl_SoundSystem> system;
  ALuint peer[kVoices] = {};
  ALuint buffer = 0;
  std::vector<std::string> names;
  bool up = true;
  int ourFrame = 0;
  float gain = 1.0f;
  float step = 1.0f / 255.0f;
  int frame = 0;
  bool ok = false;
};

template <typename F>
double Seconds(F&& f, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SoundUpdate(benchmark::State& state) {
  Setup setup;
  if (!setup.ok) {
    state.SkipWithError("no loopback sound");
    return;
  }
  for (auto _ : state) setup.Ours();
  // Interleaved rounds of 160 frames each (ten reaper checks).
  std::vector<double> ours, plain;
  for (int round = 0; round < 31; ++round) {
    ours.push_back(Seconds([&] { setup.Ours(); }, 160));
    plain.push_back(Seconds([&] { setup.Plain(); }, 160));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(plain.begin(), plain.end());
  state.counters["x_of_openal"] = ours[ours.size() / 2] / plain[plain.size() / 2];
  state.counters["voices"] = snd::ActiveVoices();
}
BENCHMARK(BM_SoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
