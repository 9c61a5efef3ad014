#pragma once
// Sound output on OpenAL Soft, decoded by libsndfile: samples, streams, voices, the 3D
// listener and effects, with the numbers the sound system above works in.
//
// Voices. At most `maxVoices` (Init) sample or stream voices sound at once. A voice
// handle carries a generation, so a handle whose voice was taken by a newer sound
// reads as "not playing" and refuses every change. When every voice is busy, a new
// sound takes the voice of the oldest sound whose priority is lower than or equal to
// its own; otherwise it fails with kErrChannelAlloc.
//
// Levels. Volume and pan are 0..255. Gain is volume / 255. A 2D voice's pan is a
// position on the listener's horizontal circle (0 hard left, 127/128 ahead, 255 hard
// right) without distance attenuation. A 3D voice (kHw3D) is mono at the world origin
// with inverse-distance attenuation (reference distance 1 unit); pan does not apply.
// The listener takes right-handed coordinates (x right, y up, -z ahead).
//
// Effects (FxEnable) run side by side: each effect a voice uses is a send into its
// own effect slot, fed with the voice's dry signal, never chained. A voice keeps the
// effect settings it was given; a later change of an effect's parameters makes a new
// slot for the voices started after it. Parameters, by effect type (index: meaning;
// how it reaches the effect):
//   0 chorus, 4 flanger: 0 wet/dry mix 0..100 (send level /100), 1 depth 0..100
//     (/100), 2 feedback -99..99 (/100), 3 frequency Hz (rate), 4 waveform 0 triangle
//     1 sine, 5 delay ms (chorus up to 16 ms, flanger up to 4 ms), 6 phase 0..4
//     (-180, -90, 0, 90, 180 degrees).
//   1 compressor: the effect is only on or off; its parameters are not used.
//   2 distortion: 0 gain dB (-60..0), 1 edge 0..100, 2 post-EQ centre Hz, 3 post-EQ
//     bandwidth Hz, 4 pre-lowpass cutoff Hz.
//   3 echo: 0 wet/dry mix 0..100 (send level), 1 feedback 0..100 (/100, below 1),
//     2 left delay ms (up to 207 ms), 3 right delay ms (the difference up to 404 ms),
//     4 pan delay 0/1 (spread of the echoes).
//   5 ring modulator (in place of a gargle): 0 rate Hz, 1 wave 0 triangle (played as a
//     sine) 1 square.
//   6 extended reverb: 0 room mB, 1 room HF mB, 2 room rolloff, 3 decay s, 4 decay HF
//     ratio, 5 reflections mB, 6 reflections delay s, 7 reverb mB, 8 reverb delay s,
//     9 diffusion %, 10 density %, 11 HF reference Hz.
//   7 equaliser: 0 centre Hz, 1 bandwidth in semitones, 2 gain dB (one middle band;
//     the other bands stay flat).
//   8 reverb: 0 input gain dB (send level), 1 reverb mix dB, 2 reverb time ms,
//     3 high-frequency time ratio.
// Values outside what the effect accepts are clamped to its range.
//
// Threads. Every call takes the layer's own lock, so the update thread may refill
// streams while the main thread plays.
//
// Tests. SetOutput(Output::Loopback) before Init opens OpenAL Soft's loopback device
// (stereo float, HRTF off); Render then refills the streams and mixes exactly the
// frames asked for, and nothing plays by itself.
//
// Code-fed voices (PcmVoice*) play interleaved float PCM queued by the caller, in
// order and without gaps while data is queued; they are outside the voice limit and
// never taken by another sound. Music and movie sound use them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace snd {

// Mode bits of samples and streams.
constexpr uint32_t kLoopOff = 0x1;
constexpr uint32_t kLoopNormal = 0x2;
constexpr uint32_t kHw3D = 0x1000;
constexpr uint32_t k2D = 0x2000;
constexpr uint32_t kLoadMemory = 0x8000;
constexpr uint32_t kForceMono = 0x40000;
constexpr uint32_t kHw2D = 0x80000;
constexpr uint32_t kEnableFx = 0x100000;
constexpr uint32_t kNonBlocking = 0x1000000;

// Error codes (GetError) and their texts (ErrorString).
enum Error : int32_t {
  kErrNone = 0,
  kErrBusy = 1,
  kErrUninitialized = 2,
  kErrInit = 3,
  kErrAllocated = 4,
  kErrPlay = 5,
  kErrOutputFormat = 6,
  kErrCooperativeLevel = 7,
  kErrCreateBuffer = 8,
  kErrFileNotFound = 9,
  kErrFileFormat = 10,
  kErrFileBad = 11,
  kErrMemory = 12,
  kErrVersion = 13,
  kErrInvalidParam = 14,
  kErrNoEffects = 15,
  kErrChannelAlloc = 16,
  kErrRecord = 17,
  kErrMediaPlayer = 18,
  kErrCdDevice = 19,
};
const char* ErrorString(int32_t code);
// The error of the last call that failed (kept until the next failure or Init).
int32_t GetError();

// Effect types.
enum FxType : int32_t {
  kFxChorus = 0,
  kFxCompressor = 1,
  kFxDistortion = 2,
  kFxEcho = 3,
  kFxFlanger = 4,
  kFxGargle = 5,
  kFxI3DL2Reverb = 6,
  kFxParamEq = 7,
  kFxWavesReverb = 8,
  kFxTypeCount = 9,
};

// Stream open states.
constexpr int32_t kStreamReady = 0;
constexpr int32_t kStreamOpening = -2;
constexpr int32_t kStreamFailed = -3;

enum class Output { Default, Loopback };
void SetOutput(Output output);  // before Init
bool Init(int32_t mixRate, int32_t maxVoices);
void Close();
bool IsInitialised();
std::string DeviceName();
int32_t MixRate();

// Holds the layer's lock across many calls in a row (a frame's fades, say), so each
// call inside only re-enters it.
class ScopedLock {
 public:
  ScopedLock();
  ~ScopedLock();
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
};

// Refills the streams and code-fed voices; the update thread calls it every 100 ms.
void Update();
// Loopback only: refills, then mixes `frames` stereo frames into `out` (2·frames).
bool Render(float* out, int32_t frames);

// ---- decoding ----

struct Pcm {
  int32_t rate = 0;
  int32_t channels = 0;
  std::vector<float> samples;  // interleaved
  int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};
// The most frames a decoded file may hold (ten minutes at 48 kHz); longer input is a
// bad file rather than an allocation the size its header claims.
constexpr int64_t kMaxDecodedFrames = 48000LL * 600;
// Decodes WAV, OGG, FLAC or MP3 bytes. Refuses rates outside 1..384000 Hz, channel
// counts outside 1..8, and more than maxFrames frames; memory grows with what is
// actually decoded, never with what the header claims. False with the error code.
bool DecodeMemory(const uint8_t* bytes, size_t size, bool forceMono, Pcm& out, int32_t* error,
                  int64_t maxFrames = kMaxDecodedFrames);
bool DecodeFile(const char* path, Pcm& out, int32_t* error, int64_t maxFrames = kMaxDecodedFrames);
// A 16-bit PCM WAV file of the samples (clipped to -1..1); used by the tools that make
// sounds and by tests.
std::vector<uint8_t> EncodeWav(const Pcm& pcm);
// A sine tone of `seconds` at `frequency` Hz and `amplitude`, the same in every
// channel, with 5 ms fades at both ends unless `hard` (a click keeps its edges).
Pcm Tone(int32_t rate, int32_t channels, float frequency, float seconds, float amplitude, bool hard = false);

// ---- samples ----

struct Sample;
// Decodes and uploads; null (GetError) on failure. `mode` needs kLoadMemory.
Sample* SampleLoad(const uint8_t* bytes, size_t size, uint32_t mode);
void SampleFree(Sample* sample);
uint32_t SampleGetLength(const Sample* sample);    // frames
int32_t SampleGetFrequency(const Sample* sample);  // default frequency, Hz
uint32_t SampleGetMode(const Sample* sample);

// Starts the sample on a free (or taken) voice; the voice handle, or -1.
int32_t PlaySound(Sample* sample, bool paused, int32_t priority = 0);

// ---- voices ----

bool SetPaused(int32_t voice, bool paused);
bool GetPaused(int32_t voice);
bool SetVolume(int32_t voice, int32_t volume);
int32_t GetVolume(int32_t voice);  // 0 with the error set for an unknown voice
bool SetPan(int32_t voice, int32_t pan);
int32_t GetPan(int32_t voice);
bool SetPriority(int32_t voice, int32_t priority);
// True while the handle names a voice this layer still holds for its sound (ended
// or not); false once another sound took it.
bool VoiceExists(int32_t voice);
// True while the voice holds a sound that has not ended (paused counts as playing).
bool IsPlaying(int32_t voice);
bool StopSound(int32_t voice);
// Sends the voice through an effect with these parameters (twelve floats); the
// voice's sample must have been loaded with kEnableFx.
bool FxEnable(int32_t voice, int32_t type, const float* params);
bool FxDisable(int32_t voice);
int32_t ActiveVoices();

// ---- listener ----

bool SetListener(const float position[3], const float velocity[3], const float forward[3], const float up[3]);
void SetDistanceFactor(float factor);
// The listener as last set (for tests).
bool GetListener(float position[3], float forward[3], float up[3]);

// ---- streams ----

struct Stream;
// Opens a file for streaming; with kNonBlocking the open finishes in the background
// (StreamGetOpenState). Null (GetError) when it fails at once.
Stream* StreamOpen(const char* path, uint32_t mode);
int32_t StreamGetOpenState(Stream* stream);
int32_t StreamGetLengthMs(Stream* stream);  // 0 while opening
int32_t StreamPlay(Stream* stream, int32_t priority = 0);
bool StreamStop(Stream* stream);
bool StreamClose(Stream* stream);

// ---- code-fed voices ----

// A voice playing interleaved float PCM at `rate` with `channels` (1 or 2); -1 when
// it cannot be made. Its handles never collide with sample voices.
int32_t PcmVoiceCreate(int32_t rate, int32_t channels);
// Appends frames; playback starts (or resumes after running dry) by itself.
bool PcmVoiceQueue(int32_t voice, const float* samples, int32_t frames);
// Frames the mixer has consumed since creation (or the last flush).
int64_t PcmVoicePlayedFrames(int32_t voice);
// Frames queued but not yet consumed.
int64_t PcmVoicePendingFrames(int32_t voice);
// Drops everything not yet played; the played count becomes 0.
bool PcmVoiceFlush(int32_t voice);
bool PcmVoiceSetGain(int32_t voice, float gain);
bool PcmVoiceSetPaused(int32_t voice, bool paused);
void PcmVoiceDestroy(int32_t voice);

}  // namespace snd
