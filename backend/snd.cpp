/*
 * Plays sounds through OpenAL Soft: decoded samples, streamed files and voices fed directly with
 * PCM, plus decoding to memory and WAV encoding. Sample and stream playback share a pool of voices
 * named by handles, while code-fed voices have their own list and handle range. Shared state sits
 * in one structure behind a recursive lock, and Init must succeed before anything can be loaded or
 * played. Streams and code-fed voices advance only when something refills them, so Update (or
 * Render on a loopback device) has to be called regularly. Failures leave a code that GetError
 * returns.
 */
#define AL_ALEXT_PROTOTYPES
#include "backend/snd.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "backend/ogg_headers.h"
#include "backend/sys/paths.h"

namespace snd {

namespace {

// Upper bound for file rates, the mixer rate and code-fed voices alike.
constexpr int32_t kMaxRate = 384000;
constexpr int32_t kMaxChannels = 8;
// Buffers queued per stream; together with the chunk length this sets how late a refill may come
// before the stream runs dry.
constexpr int32_t kStreamBuffers = 4;
constexpr float kStreamChunkSeconds = 0.125f;  // four of them: half a second ahead
constexpr int32_t kPcmVoiceBase = 0x40000000;  // code-fed voice handles start here
// Low bits of a voice handle hold the index, so the pool can have at most 4096 voices; Init
// refuses a larger request.
constexpr int32_t kVoiceIndexBits = 12;
constexpr size_t kMaxFileBytes = size_t(512) << 20;  // a decoded file's source

// ---- effect slots: one per effect type and parameter set, shared by the voices that
// started with those settings ----
struct Slot {
  // Type and params together are the lookup key in SlotFor, which compares the parameters byte by
  // byte.
  int32_t type = 0;
  float params[12] = {};
  ALuint slot = 0;
  ALuint effect = 0;
  // Number of voice sends that point here. ReleaseSlots deletes the slot once this falls to zero.
  int32_t users = 0;
};

// One OpenAL source that is reused for many sounds. The source outlives the sound on it; the
// generation tells one use from the next.
struct Voice {
  ALuint source = 0;
  // Raised by EndVoice, so a handle from an earlier use no longer matches.
  uint32_t generation = 0;
  bool used = false;
  // At most one of sample and stream is set while the voice is in use, and neither is owned by it.
  Sample* sample = nullptr;
  Stream* stream = nullptr;
  int32_t priority = 0;
  uint64_t serial = 0;  // start order, for taking the oldest voice
  int32_t volume = 255;
  int32_t pan = 128;
  bool paused = false;
  bool is3D = false;
  // Copied from the sample's mode when playback starts. Stream voices leave it false, so FxEnable
  // refuses them.
  bool fxAllowed = false;
  // The position in this list is also the auxiliary send number on the source.
  std::vector<Slot*> slots;
};

// A source whose data the caller supplies block by block. It is not part of the voice pool, so
// AllocateVoice cannot take it for another sound.
struct PcmVoice {
  ALuint source = 0;
  int32_t rate = 0;
  int32_t channels = 0;
  // Mirrors the source's own queue in the same order; the frame counts let RefillPcm work out how
  // much has been played.
  std::deque<std::pair<ALuint, int32_t>> queued;  // AL buffer, frames
  // Finished buffers kept for the next PcmVoiceQueue, which saves generating a new one per block.
  std::vector<ALuint> spare;
  int64_t played = 0;  // frames of buffers already finished
  bool paused = false;
  bool live = false;
};

}  // namespace

// A fully decoded sound in one OpenAL buffer. The mode flags given at load time decide looping, 3D
// placement and effects at each play.
struct Sample {
  ALuint buffer = 0;
  uint32_t frames = 0;
  int32_t rate = 0;
  int32_t channels = 0;
  uint32_t mode = 0;
};

// A file decoded piece by piece while it plays. The caller owns it through StreamOpen and
// StreamClose; a voice merely borrows it.
struct Stream {
  std::string path;
  uint32_t mode = 0;
  // Written by the opener thread. File and info are filled in before this turns to ready, so they
  // may be read once ready has been seen.
  std::atomic<int32_t> state{kStreamOpening};
  std::thread opener;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  // Handle of the voice playing this stream, or -1. StreamPlay refuses to start while it is set.
  int32_t voice = -1;
  // The decoder has nothing more to give, though queued buffers may still be sounding; `ended` is
  // the later point where the voice is finished too.
  bool eof = false;
  bool ended = false;
  // Generated on the first play; a zero in the first entry means none exist yet.
  ALuint buffers[kStreamBuffers] = {};
  std::vector<float> chunk;
};

namespace {

struct State {
  // Recursive because public functions call each other while holding it (Close calls
  // PcmVoiceDestroy) and because a ScopedLock holder calls back in.
  std::recursive_mutex lock;
  Output output = Output::Default;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool initialised = false;
  bool efx = false;
  // Sends the device really granted, which may be fewer than Init asked for.
  int32_t maxSends = 0;
  int32_t mixRate = 44100;
  int32_t maxVoices = 32;
  // Grows on demand up to maxVoices. Adding a voice can move the others in memory, so a Voice
  // pointer must not be kept across AllocateVoice; keep the handle instead.
  std::vector<Voice> voices;
  // Held by pointer, and destroyed entries stay as empty places, so the index inside a handle
  // keeps its meaning.
  std::vector<std::unique_ptr<PcmVoice>> pcm;
  // Held by pointer so that the Slot addresses stored in voices survive when other entries are
  // added or erased.
  std::vector<std::unique_ptr<Slot>> slots;
  uint64_t serial = 0;
  std::string deviceName;
};

State& S() {
  static State state;
  return state;
}

// The last failure. Successful calls leave it alone and only Init resets it, so a code can be
// older than the latest call.
std::atomic<int32_t> g_error{kErrNone};

// Returns false so that a caller can record the code and leave in one statement.
bool Fail(int32_t code) {
  g_error = code;
  return false;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- decoding from memory ----

struct MemoryFile {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t pos;
};

sf_count_t MemLength(void* user) { return static_cast<MemoryFile*>(user)->size; }
// The target may lie exactly at the end but not beyond it; a refused seek leaves the position as
// it was. With 100 bytes, an offset of -10 from SEEK_END gives 90, and +1 gives -1.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  sf_count_t next = base + offset;
  if (next < 0 || next > m->size) return -1;
  m->pos = next;
  return m->pos;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  // Clipped to what is left, so a read across the end comes back short and the position stays
  // within the file.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->pos));
  if (n > 0) std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
// libsndfile's callback table has a write entry; the file is opened for reading, so nothing is
// stored.
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

// Bounds the rate and channel count before they size any buffer. The error pointer may be null.
bool CheckInfo(const SF_INFO& info, int32_t* error) {
  if (info.samplerate < 1 || info.samplerate > kMaxRate || info.channels < 1 ||
      info.channels > kMaxChannels) {
    if (error) *error = kErrFileFormat;
    return false;
  }
  return true;
}

// Reads what the file really holds, in chunks: a header that claims billions of
// frames costs nothing until they are there.
bool ReadAll(SNDFILE* file, const SF_INFO& info, bool forceMono, Pcm& out, int32_t* error,
             int64_t maxFrames) {
  out.rate = info.samplerate;
  out.channels = forceMono ? 1 : info.channels;
  out.samples.clear();
  // Room for 4096 frames, allocated from the channel count, so CheckInfo must have passed first.
  std::vector<float> chunk(static_cast<size_t>(4096 * info.channels));
  int64_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), 4096);
    if (got <= 0) break;
    total += got;
    // A file over the limit is refused as a whole, not cut at the limit, and the partial result is
    // dropped.
    if (total > maxFrames) {
      if (error) *error = kErrFileBad;
      out.samples.clear();
      return false;
    }
    if (forceMono && info.channels > 1) {
      for (sf_count_t f = 0; f < got; ++f) {
        float sum = 0.0f;
        // The channels are averaged, not summed, so the mono result cannot exceed the loudest
        // channel: 0.5 and -0.1 give 0.2.
        for (int c = 0; c < info.channels; ++c) sum += chunk[static_cast<size_t>(f * info.channels + c)];
        out.samples.push_back(sum / static_cast<float>(info.channels));
      }
    } else {
      out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
  }
  // A file that opens but yields no frames counts as bad, so a successful result holds at least
  // one frame.
  if (total == 0) {
    if (error) *error = kErrFileBad;
    return false;
  }
  // Decoders may hand out non-finite values for damaged data; the mixer must not see them.
  for (float& v : out.samples)
    if (!std::isfinite(v)) v = 0.0f;
  return true;
}

// An Ogg Vorbis file the decoder would fail on inside its headers is refused before it
// sees it (see ogg_headers.h).
bool OggHeadersHold(OggHeaders found) { return found == OggHeaders::NotVorbis || found == OggHeaders::Complete; }

// A WAV file whose chunks claim more bytes than the file holds was cut short (or lies
// about its length): refused rather than played as whatever is left.
bool RiffSizesHold(const uint8_t* bytes, size_t size) {
  // Anything that is not RIFF/WAVE passes here, since this check has no say over other formats.
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return true;
  size_t pos = 12;
  while (pos + 8 <= size) {
    // Chunk lengths are little-endian; they are put together byte by byte so neither the host's
    // byte order nor alignment matters.
    const uint32_t length =
        static_cast<uint32_t>(bytes[pos + 4]) | (static_cast<uint32_t>(bytes[pos + 5]) << 8) |
        (static_cast<uint32_t>(bytes[pos + 6]) << 16) | (static_cast<uint32_t>(bytes[pos + 7]) << 24);
    // Compared by subtraction: the loop condition guarantees at least 8 bytes after pos, so the
    // right side cannot wrap, while adding pos and length could.
    if (length > size - pos - 8) return false;
    // The walk stops at the audio data; chunks behind it are not checked.
    if (std::memcmp(bytes + pos, "data", 4) == 0) return true;
    // RIFF pads chunks to an even size: a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
    pos += 8 + static_cast<size_t>(length) + (length & 1u);
  }
  return true;
}

// Anything but one channel is treated as stereo. Callers hold to one or two: SampleLoad folds
// down, while OpenStreamFile and PcmVoiceCreate refuse more.
ALenum FloatFormat(int32_t channels) {
  return channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
}

// ---- voices ----

Voice* FindVoice(int32_t handle) {
  // Splits the handle back into index and generation and demands that both match a voice in use.
  // Code-fed handles lie above the range and are turned away here. Returns null without setting an
  // error; the callers decide on that.
  State& s = S();
  if (!s.initialised || handle < 0 || handle >= kPcmVoiceBase) return nullptr;
  const uint32_t index = static_cast<uint32_t>(handle) & ((1u << kVoiceIndexBits) - 1);
  const uint32_t generation = static_cast<uint32_t>(handle) >> kVoiceIndexBits;
  if (index >= s.voices.size()) return nullptr;
  Voice& v = s.voices[index];
  if (!v.used || v.generation != generation) return nullptr;
  return &v;
}

// Packs the generation above the 12 index bits: index 3 in generation 2 gives 2 * 4096 + 3 = 8195.
// Keeping 18 generation bits makes 30 in total, so the result stays below kPcmVoiceBase and is not
// negative.
int32_t HandleOf(const Voice& v) {
  const size_t index = static_cast<size_t>(&v - S().voices.data());
  return static_cast<int32_t>(((v.generation & 0x3FFFF) << kVoiceIndexBits) | index);
}

// Decides whether a voice is still busy. The order matters: a paused voice counts as sounding
// whatever its source says, and a stream goes by its own flag, because its source also stops when
// it merely ran dry.
bool VoiceSounding(Voice& v) {
  if (!v.used) return false;
  if (v.paused) return true;
  if (v.stream) return !v.stream->ended;
  ALint state = AL_STOPPED;
  alGetSourcei(v.source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING || state == AL_INITIAL;
}

// Takes all effects off a voice. The sends are cleared first, because OpenAL refuses to delete an
// effect slot that a source still feeds.
void ReleaseSlots(Voice& v) {
  if (v.slots.empty()) return;
  for (ALint send = 0; send < static_cast<ALint>(v.slots.size()); ++send)
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, send, AL_FILTER_NULL);
  for (Slot* slot : v.slots) --slot->users;
  v.slots.clear();
  // Slots nobody uses any more go; the ones a current effect setting still names are
  // made again on demand.
  auto& slots = S().slots;
  // The index moves on only when nothing was erased, since erasing shifts the next slot into the
  // current place.
  for (size_t i = 0; i < slots.size();) {
    if (slots[i]->users <= 0) {
      alDeleteAuxiliaryEffectSlots(1, &slots[i]->slot);
      alDeleteEffects(1, &slots[i]->effect);
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Ends one use of a voice and makes its handle invalid; the source itself is kept for the next
// sound.
void EndVoice(Voice& v) {
  alSourceStop(v.source);
  ReleaseSlots(v);
  // Detaching works only on a stopped source, hence the stop above. It also empties a stream's
  // queue, so its buffers can be filled again or deleted, and lets the source change between
  // static and queued playback.
  alSourcei(v.source, AL_BUFFER, 0);
  if (v.stream) {
    // Cuts the link from the stream's side too, so a later StreamPlay or StreamClose does not
    // reach for a voice that now plays something else.
    v.stream->voice = -1;
    v.stream->ended = true;
    v.stream = nullptr;
  }
  v.sample = nullptr;
  v.used = false;
  v.paused = false;
  ++v.generation;
}

void ApplyPan(Voice& v) {
  // A 3D voice keeps its place in the world; SetPan on it stores the number but moves nothing.
  if (v.is3D) return;
  // A point on the listener's horizontal circle: 0 is hard left, 255 hard right.
  // 127 and 128 both stand for the middle, so a pan of 0 from above is exactly ahead.
  const float p = v.pan == 127 || v.pan == 128 ? 0.0f : (static_cast<float>(v.pan) - 127.5f) / 127.5f;
  // Scales -1..1 to a quarter turn either way. Pan 0 gives x = -1, z = 0 (left); 255 gives x = 1;
  // 191 gives about x = 0.70, z = -0.71. The point stays at distance 1 from the listener.
  const float angle = p * 1.57079632679f;
  alSource3f(v.source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
}

// Finds a voice in three steps: one that is free or has finished, then a new source if the limit
// allows, then the oldest voice of equal or lower priority. The result is marked as used with
// default settings, but has neither sound nor position yet. Null means the error is already set.
Voice* AllocateVoice(int32_t priority) {
  State& s = S();
  Voice* chosen = nullptr;
  for (Voice& v : s.voices) {
    if (!v.used) {
      chosen = &v;
      break;
    }
    if (!VoiceSounding(v)) {
      // A sound that finished by itself is cleaned up only here, when its voice is wanted again;
      // until then its handle still resolves.
      EndVoice(v);
      chosen = &v;
      break;
    }
  }
  if (!chosen && static_cast<int32_t>(s.voices.size()) < s.maxVoices) {
    Voice v;
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
      Fail(kErrChannelAlloc);
      return nullptr;
    }
    s.voices.push_back(v);
    chosen = &s.voices.back();
  }
  if (!chosen) {
    // Every voice sounds: take the oldest whose priority does not exceed ours.
    for (Voice& v : s.voices)
      if (v.priority <= priority && (!chosen || v.serial < chosen->serial)) chosen = &v;
    if (!chosen) {
      Fail(kErrChannelAlloc);
      return nullptr;
    }
    EndVoice(*chosen);
  }
  Voice& v = *chosen;
  v.used = true;
  v.priority = priority;
  v.serial = ++s.serial;
  v.volume = 255;
  v.pan = 128;
  v.paused = false;
  // Has to be cleared before Setup2D, because ApplyPan does nothing for a voice still marked 3D.
  v.is3D = false;
  v.fxAllowed = false;
  // Back to the initial state, with gain, pitch and looping at their defaults, so nothing of the
  // previous sound carries over.
  alSourceRewind(v.source);
  alSourcef(v.source, AL_GAIN, 1.0f);
  alSourcef(v.source, AL_PITCH, 1.0f);
  alSourcei(v.source, AL_LOOPING, AL_FALSE);
  return &v;
}

void Setup2D(Voice& v) {
  // Position relative to the listener and no rolloff: the position then steers left and right
  // without changing the loudness when the listener moves.
  alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
  ApplyPan(v);
}

void Setup3D(Voice& v) {
  // Starts at the world's origin, with distance attenuation switched on.
  v.is3D = true;
  alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
  alSourcef(v.source, AL_REFERENCE_DISTANCE, 1.0f);
  alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
}

// ---- streams ----

// Reads as much of the file's start as the Ogg check needs (headers are a few KB).
bool StreamHeadersHold(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return true;  // the decoder reports it
  std::vector<uint8_t> start;
  OggHeaders found = OggHeaders::Short;
  // Starts with 64 KB and takes four times as much (256 KB, 1 MB and so on) as long as the check
  // reports that it needs more. It ends on a verdict, at the end of the file or at the size limit.
  for (size_t want = 64 * 1024;; want *= 4) {
    const size_t had = start.size();
    start.resize(want);
    // Reads behind what is already there, then trims to the bytes received; a size below `want`
    // therefore means the file has ended.
    start.resize(had + std::fread(start.data() + had, 1, want - had, file));
    found = CheckOggVorbisHeaders(start.data(), start.size());
    if (found != OggHeaders::Short || start.size() < want || want >= kMaxFileBytes) break;
  }
  std::fclose(file);
  return OggHeadersHold(found);
}

// Opens and checks the file, on the opener thread or directly from StreamOpen. It touches neither
// the shared state nor OpenAL, so it runs without the lock.
void OpenStreamFile(Stream* stream) {
  const std::string resolved = sys::ResolvePath(stream->path);
  if (!StreamHeadersHold(resolved)) {
    stream->state = kStreamFailed;
    return;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(resolved.c_str(), SFM_READ, &info);
  // A sample with more than two channels is folded to mono, but a stream with more is refused.
  if (!file || !CheckInfo(info, nullptr) || info.channels > 2) {
    if (file) sf_close(file);
    stream->state = kStreamFailed;
    return;
  }
  // File and info come before the state: another thread that sees ready relies on both being
  // complete.
  stream->file = file;
  stream->info = info;
  stream->state = kStreamReady;
}

void FinishOpen(Stream* stream) {
  // Joins only after the opener has published its result, so this does not hold up a caller while
  // the file is still being opened.
  if (stream->opener.joinable() && stream->state.load() != kStreamOpening) stream->opener.join();
}

// Decodes the next chunk into `buffer`; false at the end (after a loop's restart
// found nothing either).
bool FillStreamBuffer(Stream* stream, ALuint buffer) {
  if (stream->eof || !stream->file) return false;
  const int32_t channels = stream->info.channels;
  // At 44100 Hz this is 5512 frames. The lower bound of 1 matters for rates under 8 Hz, where the
  // product rounds down to zero.
  const sf_count_t want =
      std::max<sf_count_t>(1, static_cast<sf_count_t>(stream->info.samplerate * kStreamChunkSeconds));
  stream->chunk.resize(static_cast<size_t>(want * channels));
  sf_count_t got = 0;
  bool restarted = false;
  // Fills across the loop point, so a looping file continues inside the same buffer without a gap.
  while (got < want) {
    const sf_count_t n = sf_readf_float(stream->file, stream->chunk.data() + got * channels, want - got);
    if (n > 0) {
      got += n;
      restarted = false;
      continue;
    }
    // The flag is cleared whenever frames arrive, so short files may restart many times per chunk,
    // but a file that yields nothing right after a restart ends the loop instead of spinning.
    if ((stream->mode & kLoopNormal) && !restarted && sf_seek(stream->file, 0, SEEK_SET) == 0) {
      restarted = true;
      continue;
    }
    stream->eof = true;
    break;
  }
  // A partly filled last chunk is still played; the next call then returns false at the eof test.
  if (got == 0) return false;
  for (sf_count_t i = 0; i < got * channels; ++i)
    if (!std::isfinite(stream->chunk[static_cast<size_t>(i)])) stream->chunk[static_cast<size_t>(i)] = 0.0f;
  alBufferData(buffer, FloatFormat(channels), stream->chunk.data(),
               static_cast<ALsizei>(got * channels * sizeof(float)), stream->info.samplerate);
  return alGetError() == AL_NO_ERROR;
}

// Takes the played buffers off the source, fills them with new data and queues them again. A
// buffer that gets no data stays off the queue, which shrinks to nothing as the stream ends.
void RefillStream(Voice& v) {
  Stream* stream = v.stream;
  ALint processed = 0;
  alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(v.source, 1, &buffer);
    if (FillStreamBuffer(stream, buffer)) alSourceQueueBuffers(v.source, 1, &buffer);
  }
  ALint queued = 0;
  alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
  ALint state = AL_STOPPED;
  alGetSourcei(v.source, AL_SOURCE_STATE, &state);
  // An empty queue after refilling means the last buffer has been heard. The voice is not freed
  // here; AllocateVoice does that when it needs one.
  if (queued == 0) {
    stream->ended = true;
    return;
  }
  // Ran dry before the refill came: carry on.
  if (state == AL_STOPPED && !v.paused) alSourcePlay(v.source);
}

// Moves finished buffers to the spare list, counts their frames as played and starts the source if
// data waits and the voice is not paused.
void RefillPcm(PcmVoice& p) {
  ALint processed = 0;
  alGetSourcei(p.source, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0 && !p.queued.empty()) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(p.source, 1, &buffer);
    // Buffers leave the source in the order they were queued, so the front entry is the one just
    // taken off.
    p.played += p.queued.front().second;
    p.queued.pop_front();
    p.spare.push_back(buffer);
  }
  ALint state = AL_STOPPED;
  alGetSourcei(p.source, AL_SOURCE_STATE, &state);
  if (!p.paused && !p.queued.empty() && state != AL_PLAYING) alSourcePlay(p.source);
}

void RefillAll() {
  State& s = S();
  for (Voice& v : s.voices)
    if (v.used && v.stream && !v.stream->ended) RefillStream(v);
  for (auto& p : s.pcm)
    if (p && p->live) RefillPcm(*p);
}

PcmVoice* FindPcm(int32_t handle) {
  State& s = S();
  // Unlike pool voices, these handles are a plain index above the base with no generation; a
  // destroyed voice's number is given out again.
  if (!s.initialised || handle < kPcmVoiceBase) return nullptr;
  const size_t index = static_cast<size_t>(handle - kPcmVoiceBase);
  if (index >= s.pcm.size() || !s.pcm[index] || !s.pcm[index]->live) return nullptr;
  return s.pcm[index].get();
}

// ---- effects ----

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// Hundredths of a decibel to a linear gain: -1000 gives 10^-0.5, about 0.316.
float FromMillibel(float mB) { return std::pow(10.0f, mB / 2000.0f); }
// Decibels to a linear gain: -20 gives 0.1.
float FromDecibel(float dB) { return std::pow(10.0f, dB / 20.0f); }

// Builds the EFX effect for one record; the send level (slot gain) comes back in `level`.
bool MakeEffect(ALuint effect, int32_t type, const float* p, float& level) {
  // Effects without a wet/dry mix of their own setting leave this at full level.
  level = 1.0f;
  switch (type) {
    case kFxChorus:
    case kFxFlanger: {
      const bool chorus = type == kFxChorus;
      alEffecti(effect, AL_EFFECT_TYPE, chorus ? AL_EFFECT_CHORUS : AL_EFFECT_FLANGER);
      level = Clamp(p[0] / 100.0f, 0.0f, 1.0f);
      // Waveform 0 is the triangle; EFX numbers the sine 0.
      const ALint wave = p[4] >= 1.0f ? 0 : 1;
      // Steps 0 to 4 become -180, -90, 0, 90 and 180 degrees: a value of 3 gives 3 * 90 - 180 =
      // 90.
      const ALint phase = static_cast<ALint>(Clamp(std::floor(p[6]), 0.0f, 4.0f)) * 90 - 180;
      if (chorus) {
        alEffecti(effect, AL_CHORUS_WAVEFORM, wave);
        alEffecti(effect, AL_CHORUS_PHASE, phase);
        alEffectf(effect, AL_CHORUS_RATE, Clamp(p[3], 0.0f, 10.0f));
        alEffectf(effect, AL_CHORUS_DEPTH, Clamp(p[1] / 100.0f, 0.0f, 1.0f));
        alEffectf(effect, AL_CHORUS_FEEDBACK, Clamp(p[2] / 100.0f, -1.0f, 1.0f));
        // Given in milliseconds, while EFX wants seconds and allows at most 16 ms here; the
        // flanger below allows 4 ms.
        alEffectf(effect, AL_CHORUS_DELAY, Clamp(p[5] / 1000.0f, 0.0f, 0.016f));
      } else {
        alEffecti(effect, AL_FLANGER_WAVEFORM, wave);
        alEffecti(effect, AL_FLANGER_PHASE, phase);
        alEffectf(effect, AL_FLANGER_RATE, Clamp(p[3], 0.0f, 10.0f));
        alEffectf(effect, AL_FLANGER_DEPTH, Clamp(p[1] / 100.0f, 0.0f, 1.0f));
        alEffectf(effect, AL_FLANGER_FEEDBACK, Clamp(p[2] / 100.0f, -1.0f, 1.0f));
        alEffectf(effect, AL_FLANGER_DELAY, Clamp(p[5] / 1000.0f, 0.0f, 0.004f));
      }
      break;
    }
    case kFxCompressor:
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_COMPRESSOR);
      // The EFX compressor can only be switched on or off, so the parameters have no influence on
      // the sound.
      alEffecti(effect, AL_COMPRESSOR_ONOFF, 1);
      break;
    case kFxDistortion:
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_DISTORTION);
      alEffectf(effect, AL_DISTORTION_GAIN, Clamp(FromDecibel(p[0]), 0.01f, 1.0f));
      alEffectf(effect, AL_DISTORTION_EDGE, Clamp(p[1] / 100.0f, 0.0f, 1.0f));
      alEffectf(effect, AL_DISTORTION_EQCENTER, Clamp(p[2], 80.0f, 24000.0f));
      alEffectf(effect, AL_DISTORTION_EQBANDWIDTH, Clamp(p[3], 80.0f, 24000.0f));
      alEffectf(effect, AL_DISTORTION_LOWPASS_CUTOFF, Clamp(p[4], 80.0f, 24000.0f));
      break;
    case kFxEcho: {
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_ECHO);
      level = Clamp(p[0] / 100.0f, 0.0f, 1.0f);
      const float left = Clamp(p[2] / 1000.0f, 0.0f, 0.207f);
      alEffectf(effect, AL_ECHO_DELAY, left);
      // EFX measures the second tap from the first: delays of 100 and 250 ms become 0.1 and 0.15
      // s. If the second is shorter than the first, both taps coincide.
      alEffectf(effect, AL_ECHO_LRDELAY, Clamp(p[3] / 1000.0f - left, 0.0f, 0.404f));
      alEffectf(effect, AL_ECHO_FEEDBACK, Clamp(p[1] / 100.0f, 0.0f, 0.99f));
      alEffectf(effect, AL_ECHO_DAMPING, 0.0f);
      alEffectf(effect, AL_ECHO_SPREAD, p[4] >= 1.0f ? -1.0f : 0.0f);
      break;
    }
    case kFxGargle:
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_RING_MODULATOR);
      alEffectf(effect, AL_RING_MODULATOR_FREQUENCY, Clamp(p[0], 0.0f, 8000.0f));
      // EFX numbers the sine 0 and the square wave 2.
      alEffecti(effect, AL_RING_MODULATOR_WAVEFORM, p[1] >= 1.0f ? 2 : 0);
      break;
    case kFxI3DL2Reverb:
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
      // Levels arrive in millibels and are turned into linear gains; times are already in seconds
      // and percentages are divided by 100. The limits are those EFX accepts, since a value
      // outside them would raise an error and fail the whole effect.
      alEffectf(effect, AL_EAXREVERB_GAIN, Clamp(FromMillibel(p[0]), 0.0f, 1.0f));
      alEffectf(effect, AL_EAXREVERB_GAINHF, Clamp(FromMillibel(p[1]), 0.0f, 1.0f));
      alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, Clamp(p[2], 0.0f, 10.0f));
      alEffectf(effect, AL_EAXREVERB_DECAY_TIME, Clamp(p[3], 0.1f, 20.0f));
      alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, Clamp(p[4], 0.1f, 2.0f));
      alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, Clamp(FromMillibel(p[5]), 0.0f, 3.16f));
      alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, Clamp(p[6], 0.0f, 0.3f));
      alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, Clamp(FromMillibel(p[7]), 0.0f, 10.0f));
      alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, Clamp(p[8], 0.0f, 0.1f));
      alEffectf(effect, AL_EAXREVERB_DIFFUSION, Clamp(p[9] / 100.0f, 0.0f, 1.0f));
      alEffectf(effect, AL_EAXREVERB_DENSITY, Clamp(p[10] / 100.0f, 0.0f, 1.0f));
      alEffectf(effect, AL_EAXREVERB_HFREFERENCE, Clamp(p[11], 1000.0f, 20000.0f));
      break;
    case kFxParamEq:
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EQUALIZER);
      alEffectf(effect, AL_EQUALIZER_MID1_CENTER, Clamp(p[0], 200.0f, 3000.0f));
      // Semitones to octaves: 12 becomes 1.0, which is also the widest band EFX takes.
      alEffectf(effect, AL_EQUALIZER_MID1_WIDTH, Clamp(p[1] / 12.0f, 0.01f, 1.0f));
      alEffectf(effect, AL_EQUALIZER_MID1_GAIN, Clamp(FromDecibel(p[2]), 0.126f, 7.943f));
      break;
    case kFxWavesReverb:
      alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
      level = Clamp(FromDecibel(p[0]), 0.0f, 1.0f);
      alEffectf(effect, AL_REVERB_GAIN, Clamp(FromDecibel(p[1]), 0.0f, 1.0f));
      alEffectf(effect, AL_REVERB_DECAY_TIME, Clamp(p[2] / 1000.0f, 0.1f, 20.0f));
      alEffectf(effect, AL_REVERB_DECAY_HFRATIO, Clamp(p[3], 0.1f, 2.0f));
      break;
    default:
      return false;
  }
  // One check covers all the settings above, which is why SlotFor clears old errors before it
  // starts.
  return alGetError() == AL_NO_ERROR;
}

// Returns the slot with exactly these settings or builds one. `params` must point to twelve floats
// whatever the type, because the whole array is compared and copied. A new slot starts with no
// users; the caller counts itself in.
Slot* SlotFor(int32_t type, const float* params) {
  State& s = S();
  for (auto& slot : s.slots)
    if (slot->type == type && std::memcmp(slot->params, params, sizeof(slot->params)) == 0) return slot.get();
  auto slot = std::make_unique<Slot>();
  slot->type = type;
  std::memcpy(slot->params, params, sizeof(slot->params));
  alGetError();
  alGenEffects(1, &slot->effect);
  alGenAuxiliaryEffectSlots(1, &slot->slot);
  float level = 1.0f;
  if (alGetError() != AL_NO_ERROR || !MakeEffect(slot->effect, type, params, level)) {
    // Either name may still be 0 here; OpenAL ignores that on deletion.
    alDeleteAuxiliaryEffectSlots(1, &slot->slot);
    alDeleteEffects(1, &slot->effect);
    alGetError();
    return nullptr;
  }
  // The slot takes a copy of the effect's settings at this moment, so the effect must be complete
  // before it is attached.
  alAuxiliaryEffectSloti(slot->slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(slot->effect));
  alAuxiliaryEffectSlotf(slot->slot, AL_EFFECTSLOT_GAIN, level);
  s.slots.push_back(std::move(slot));
  return s.slots.back().get();
}

}  // namespace

const char* ErrorString(int32_t code) {
  // Codes 11 and 12 have no text of their own and get the default one.
  switch (code) {
    case 0:
      return "No errors";
    case 1:
      return "Cannot call this command after FSOUND_Init. Call FSOUND_Close first";
    case 2:
      return "This command failed because FSOUND_Init or FSOUND_SetOutput was not called ";
    case 3:
      return "Error initializing output device";
    case 4:
      return "Error initializing output device, but more specifically, the output device is already in use "
             "and cannot be reused.";
    case 5:
      return "Playing the sound failed.";
    case 6:
      return "Soundcard does not support the features needed for this soundsystem (16bit stereo output)";
    case 7:
      return "Error setting cooperative level for hardware";
    case 8:
      return "Error creating hardware sound buffer";
    case 9:
      return "File not found ";
    case 10:
      return "Unknown file format";
    case 13:
      return "The version number of this file format is not supported ";
    case 14:
      return "An invalid parameter was passed to this function  ";
    case 15:
      return "Tried to use an EAX command on a non EAX enabled channel or output.";
    case 16:
      return " Failed to allocate a new channel ";
    case 17:
      return "Recording is not supported on this machine";
    case 18:
      return "Windows Media Player not installed so cannot play wma or use internet streaming.";
    case 19:
      return " An error occured trying to open the specified CD device ";
    default:
      return "Unknown Error";
  }
}

int32_t GetError() { return g_error; }

// Takes the same lock as the functions here, letting a caller group several calls so that no other
// thread comes between them.
ScopedLock::ScopedLock() { S().lock.lock(); }
ScopedLock::~ScopedLock() { S().lock.unlock(); }

void SetOutput(Output output) {
  // Init reads the choice when it opens the device, so it has to be made beforehand.
  Lock lock(S().lock);
  S().output = output;
}

// Opens the device and its context. Sources are not created here but by AllocateVoice as they are
// needed. A failure leaves device and context null, so Init can be tried again.
bool Init(int32_t mixRate, int32_t maxVoices) {
  State& s = S();
  Lock lock(s.lock);
  if (s.initialised) return Fail(kErrBusy);
  g_error = kErrNone;
  if (mixRate < 8000 || mixRate > kMaxRate || maxVoices < 1 || maxVoices > (1 << kVoiceIndexBits))
    return Fail(kErrInvalidParam);
  const bool loopback = s.output == Output::Loopback;
  s.device = loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : alcOpenDevice(nullptr);
  if (!s.device) return Fail(kErrInit);
  std::vector<ALCint> attrs = {ALC_FREQUENCY, mixRate, ALC_HRTF_SOFT, ALC_FALSE};
  const bool efx = alcIsExtensionPresent(s.device, "ALC_EXT_EFX") == ALC_TRUE;
  if (efx) {
    attrs.push_back(ALC_MAX_AUXILIARY_SENDS);
    // A request, not a promise; the granted number is read back once the context exists.
    attrs.push_back(8);
  }
  if (loopback) {
    // A loopback device must be told its output format. Render depends on this one: stereo, 32-bit
    // float.
    attrs.insert(attrs.end(),
                 {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
  }
  // The attribute list ends at a zero.
  attrs.push_back(0);
  s.context = alcCreateContext(s.device, attrs.data());
  if (!s.context || !alcMakeContextCurrent(s.context)) {
    // The context goes before its device, since a device with a live context cannot be closed.
    if (s.context) alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    return Fail(kErrInit);
  }
  s.efx = efx;
  s.maxSends = 0;
  if (efx) alcGetIntegerv(s.device, ALC_MAX_AUXILIARY_SENDS, 1, &s.maxSends);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  const ALCchar* name = alcGetString(s.device, ALC_DEVICE_SPECIFIER);
  s.deviceName = loopback ? "loopback" : (name ? name : "default");
  s.mixRate = mixRate;
  s.maxVoices = maxVoices;
  s.initialised = true;
  // Drops any error left by the setup, so the first real call is not blamed for it.
  alGetError();
  return true;
}

void Close() {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised) return;
  for (Voice& v : s.voices) {
    // Ending the voices first detaches buffers and effect slots, which makes the deletions further
    // down possible.
    if (v.used) EndVoice(v);
    alDeleteSources(1, &v.source);
  }
  s.voices.clear();
  for (auto& p : s.pcm)
    if (p && p->live) PcmVoiceDestroy(kPcmVoiceBase + static_cast<int32_t>(&p - s.pcm.data()));
  s.pcm.clear();
  for (auto& slot : s.slots) {
    alDeleteAuxiliaryEffectSlots(1, &slot->slot);
    alDeleteEffects(1, &slot->effect);
  }
  s.slots.clear();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(s.context);
  alcCloseDevice(s.device);
  s.context = nullptr;
  s.device = nullptr;
  s.initialised = false;
}

bool IsInitialised() {
  Lock lock(S().lock);
  return S().initialised;
}

std::string DeviceName() {
  Lock lock(S().lock);
  return S().deviceName;
}

int32_t MixRate() { return S().mixRate; }

// Keeps streams and code-fed voices supplied. With about half a second queued per stream, calls
// further apart than that let a stream run dry.
void Update() {
  State& s = S();
  Lock lock(s.lock);
  if (s.initialised) RefillAll();
}

bool Render(float* out, int32_t frames) {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised || s.output != Output::Loopback || !out || frames < 0) return Fail(kErrInvalidParam);
  // Refills once, before mixing. Asking for more than about half a second in one call outlasts
  // what the streams have queued. `out` needs room for two floats per frame.
  RefillAll();
  alcRenderSamplesSOFT(s.device, out, frames);
  return true;
}

// ---- decoding ----

bool DecodeMemory(const uint8_t* bytes, size_t size, bool forceMono, Pcm& out, int32_t* error,
                  int64_t maxFrames) {
  // The decoding functions report through this pointer, not through GetError; SampleLoad passes
  // the code on itself.
  if (error) *error = kErrNone;
  if (!bytes || size == 0) {
    if (error) *error = kErrFileFormat;
    return false;
  }
  if (!RiffSizesHold(bytes, size) || !OggHeadersHold(CheckOggVorbisHeaders(bytes, size))) {
    if (error) *error = kErrFileBad;
    return false;
  }
  // Lives on the stack and is used by the decoder's callbacks, so the file must be closed before
  // this function returns.
  MemoryFile memory{bytes, static_cast<sf_count_t>(size), 0};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!file) {
    if (error) *error = kErrFileFormat;
    return false;
  }
  const bool ok = CheckInfo(info, error) && ReadAll(file, info, forceMono, out, error, maxFrames);
  sf_close(file);
  return ok;
}

bool DecodeFile(const char* path, Pcm& out, int32_t* error, int64_t maxFrames) {
  if (error) *error = kErrNone;
  std::vector<uint8_t> bytes;
  // A null path gives the same result as a file that cannot be opened.
  FILE* file = path ? std::fopen(sys::ResolvePath(path).c_str(), "rb") : nullptr;
  if (!file) {
    if (error) *error = kErrFileNotFound;
    return false;
  }
  uint8_t chunk[65536];
  size_t got = 0;
  // Stops soon after the limit is passed, so a huge file is not read to its end just to be
  // refused.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= kMaxFileBytes)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  if (bytes.size() > kMaxFileBytes) {
    if (error) *error = kErrFileBad;
    return false;
  }
  return DecodeMemory(bytes.data(), bytes.size(), false, out, error, maxFrames);
}

// Writes a 44-byte header and 16-bit little-endian samples.
std::vector<uint8_t> EncodeWav(const Pcm& pcm) {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Zero or negative values become 1, so the header fields derived from them are not zero.
  const uint32_t channels = static_cast<uint32_t>(std::max(pcm.channels, 1));
  const uint32_t rate = static_cast<uint32_t>(std::max(pcm.rate, 1));
  const uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data.
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  tag("data");
  u32(data);
  for (float v : pcm.samples) {
    // Clipped first, since a value beyond full scale would not fit in 16 bits. 1.0 becomes 32767
    // and -1.0 becomes -32767.
    const float c = std::clamp(v, -1.0f, 1.0f);
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lrint(c * 32767.0f))));
  }
  return out;
}

Pcm Tone(int32_t rate, int32_t channels, float frequency, float seconds, float amplitude, bool hard) {
  Pcm pcm;
  pcm.rate = rate;
  pcm.channels = channels;
  const int64_t frames = static_cast<int64_t>(seconds * static_cast<float>(rate) + 0.5f);
  // Fades in and out over 5 ms (220 frames at 44100 Hz) to avoid clicks, or over half the tone if
  // it is shorter than both fades. A hard tone has none.
  const int64_t edge = hard ? 0 : std::min<int64_t>(rate / 200, frames / 2);
  pcm.samples.reserve(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    float g = amplitude;
    if (edge > 0 && i < edge) g *= static_cast<float>(i) / static_cast<float>(edge);
    if (edge > 0 && frames - 1 - i < edge) g *= static_cast<float>(frames - 1 - i) / static_cast<float>(edge);
    const float v = g * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    // The same value goes to each channel.
    for (int32_t c = 0; c < channels; ++c) pcm.samples.push_back(v);
  }
  return pcm;
}

// ---- samples ----

Sample* SampleLoad(const uint8_t* bytes, size_t size, uint32_t mode) {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised) {
    Fail(kErrUninitialized);
    return nullptr;
  }
  if (!(mode & kLoadMemory)) {
    Fail(kErrInvalidParam);
    return nullptr;
  }
  Pcm pcm;
  int32_t error = kErrNone;
  // 3D samples are forced to mono because OpenAL places only mono buffers in space.
  if (!DecodeMemory(bytes, size, (mode & (kForceMono | kHw3D)) != 0, pcm, &error)) {
    Fail(error);
    return nullptr;
  }
  if (pcm.channels > 2) {
    // More than stereo: folded down, since the voices pan in two channels.
    Pcm mono;
    if (!DecodeMemory(bytes, size, true, mono, &error)) {
      Fail(error);
      return nullptr;
    }
    pcm = std::move(mono);
  }
  auto sample = std::make_unique<Sample>();
  alGetError();
  alGenBuffers(1, &sample->buffer);
  // OpenAL copies the data, so the decoded samples may go when this function returns.
  alBufferData(sample->buffer, FloatFormat(pcm.channels), pcm.samples.data(),
               static_cast<ALsizei>(pcm.samples.size() * sizeof(float)), pcm.rate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &sample->buffer);
    Fail(kErrCreateBuffer);
    return nullptr;
  }
  sample->frames = static_cast<uint32_t>(pcm.Frames());
  sample->rate = pcm.rate;
  sample->channels = pcm.channels;
  sample->mode = mode;
  // From here the caller owns the sample and gives it back through SampleFree.
  return sample.release();
}

void SampleFree(Sample* sample) {
  if (!sample) return;
  State& s = S();
  Lock lock(s.lock);
  for (Voice& v : s.voices)
    if (v.used && v.sample == sample) EndVoice(v);
  // After Close the buffer went with its device, and only the structure is left to free.
  if (s.initialised) alDeleteBuffers(1, &sample->buffer);
  delete sample;
}

uint32_t SampleGetLength(const Sample* sample) { return sample ? sample->frames : 0; }
int32_t SampleGetFrequency(const Sample* sample) { return sample ? sample->rate : 0; }
uint32_t SampleGetMode(const Sample* sample) { return sample ? sample->mode : 0; }

// Starts a sample on a pool voice and returns its handle, or -1 with the error set. With `paused`
// the voice is fully prepared but silent until SetPaused releases it, which leaves time to set
// volume, pan or effects.
int32_t PlaySound(Sample* sample, bool paused, int32_t priority) {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised) {
    Fail(kErrUninitialized);
    return -1;
  }
  if (!sample) {
    Fail(kErrInvalidParam);
    return -1;
  }
  Voice* v = AllocateVoice(priority);
  if (!v) return -1;
  v->sample = sample;
  v->fxAllowed = (sample->mode & kEnableFx) != 0;
  alSourcei(v->source, AL_BUFFER, static_cast<ALint>(sample->buffer));
  alSourcei(v->source, AL_LOOPING, (sample->mode & kLoopNormal) ? AL_TRUE : AL_FALSE);
  if (sample->mode & kHw3D)
    Setup3D(*v);
  else
    Setup2D(*v);
  v->paused = paused;
  if (!paused) alSourcePlay(v->source);
  if (alGetError() != AL_NO_ERROR) {
    EndVoice(*v);
    Fail(kErrPlay);
    return -1;
  }
  return HandleOf(*v);
}

// ---- voices ----

bool SetPaused(int32_t voice, bool paused) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  // A voice that has finished is refused, so pausing cannot bring it back as a sounding one.
  if (!v || !VoiceSounding(*v)) return Fail(kErrInvalidParam);
  v->paused = paused;
  if (paused) {
    alSourcePause(v->source);
  } else {
    ALint state = AL_STOPPED;
    alGetSourcei(v->source, AL_SOURCE_STATE, &state);
    // Playing a source that already plays would start it again from the beginning, hence the test.
    if (state != AL_PLAYING) alSourcePlay(v->source);
  }
  return true;
}

bool GetPaused(int32_t voice) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  return v && v->paused;
}

bool SetVolume(int32_t voice, int32_t volume) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) return Fail(kErrInvalidParam);
  volume = std::clamp(volume, 0, 255);
  // Every gain change costs the mixer a property update: only real changes go out.
  if (volume == v->volume) return true;
  v->volume = volume;
  // Linear: 128 gives a gain of about 0.502.
  alSourcef(v->source, AL_GAIN, static_cast<float>(v->volume) / 255.0f);
  return true;
}

int32_t GetVolume(int32_t voice) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) {
    Fail(kErrInvalidParam);
    return 0;
  }
  return v->volume;
}

bool SetPan(int32_t voice, int32_t pan) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) return Fail(kErrInvalidParam);
  pan = std::clamp(pan, 0, 255);
  // Skips needless position updates. AllocateVoice sets pan to 128 and Setup2D applies it, so the
  // stored value matches the source.
  if (pan == v->pan) return true;
  v->pan = pan;
  ApplyPan(*v);
  return true;
}

int32_t GetPan(int32_t voice) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) {
    Fail(kErrInvalidParam);
    return 0;
  }
  return v->pan;
}

bool SetPriority(int32_t voice, int32_t priority) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) return Fail(kErrInvalidParam);
  v->priority = priority;
  return true;
}

bool VoiceExists(int32_t voice) {
  Lock lock(S().lock);
  // Tells whether the handle still names its voice, which can be true for a sound that has
  // finished; IsPlaying asks about the sound.
  return FindVoice(voice) != nullptr;
}

bool IsPlaying(int32_t voice) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  return v && VoiceSounding(*v);
}

bool StopSound(int32_t voice) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) return Fail(kErrInvalidParam);
  if (v->stream) {
    // The stream keeps its file; only its voice ends.
    v->stream->ended = true;
  }
  EndVoice(*v);
  return true;
}

// Adds one effect to a playing voice on its next free send. Effects add up with each call until
// FxDisable or the end of the voice removes them together.
bool FxEnable(int32_t voice, int32_t type, const float* params) {
  State& s = S();
  Lock lock(s.lock);
  Voice* v = FindVoice(voice);
  if (!v || !params || type < 0 || type >= kFxTypeCount) return Fail(kErrInvalidParam);
  if (!v->fxAllowed || !s.efx) return Fail(kErrNoEffects);
  // The list length is the next send number, so it has to stay below the number of sends granted.
  if (static_cast<int32_t>(v->slots.size()) >= s.maxSends) return Fail(kErrNoEffects);
  Slot* slot = SlotFor(type, params);
  if (!slot) return Fail(kErrNoEffects);
  // Counted before anything else can release slots; one with no users would be deleted.
  ++slot->users;
  const ALint send = static_cast<ALint>(v->slots.size());
  v->slots.push_back(slot);
  alSource3i(v->source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot->slot), send, AL_FILTER_NULL);
  return alGetError() == AL_NO_ERROR;
}

bool FxDisable(int32_t voice) {
  Lock lock(S().lock);
  Voice* v = FindVoice(voice);
  if (!v) return Fail(kErrInvalidParam);
  ReleaseSlots(*v);
  return true;
}

int32_t ActiveVoices() {
  Lock lock(S().lock);
  int32_t n = 0;
  for (Voice& v : S().voices)
    if (v.used && VoiceSounding(v)) ++n;
  return n;
}

// ---- listener ----

bool SetListener(const float position[3], const float velocity[3], const float forward[3],
                 const float up[3]) {
  Lock lock(S().lock);
  if (!S().initialised) return Fail(kErrUninitialized);
  alListener3f(AL_POSITION, position[0], position[1], position[2]);
  alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
  // OpenAL takes forward and up as one array of six, in this order; GetListener splits it the same
  // way.
  const float orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
  alListenerfv(AL_ORIENTATION, orientation);
  return true;
}

bool GetListener(float position[3], float forward[3], float up[3]) {
  Lock lock(S().lock);
  if (!S().initialised) return false;
  alGetListener3f(AL_POSITION, &position[0], &position[1], &position[2]);
  float orientation[6] = {};
  alGetListenerfv(AL_ORIENTATION, orientation);
  std::copy(orientation, orientation + 3, forward);
  std::copy(orientation + 3, orientation + 6, up);
  return true;
}

void SetDistanceFactor(float factor) {
  Lock lock(S().lock);
  // A zero or negative factor is ignored without an error.
  if (S().initialised && factor > 0.0f) alListenerf(AL_METERS_PER_UNIT, factor);
}

// ---- streams ----

Stream* StreamOpen(const char* path, uint32_t mode) {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised) {
    Fail(kErrUninitialized);
    return nullptr;
  }
  if (!path || !*path) {
    Fail(kErrInvalidParam);
    return nullptr;
  }
  auto stream = std::make_unique<Stream>();
  stream->path = path;
  stream->mode = mode;
  if (mode & kNonBlocking) {
    Stream* raw = stream.get();
    // The thread works on the raw pointer, so the stream must outlive it; StreamClose joins before
    // deleting.
    stream->opener = std::thread([raw] { OpenStreamFile(raw); });
    return stream.release();
  }
  OpenStreamFile(stream.get());
  if (stream->state != kStreamReady) {
    // The reason is not passed on: a damaged or unsupported file gives the same code as a missing
    // one.
    Fail(kErrFileNotFound);
    return nullptr;
  }
  return stream.release();
}

int32_t StreamGetOpenState(Stream* stream) {
  if (!stream) return kStreamFailed;
  Lock lock(S().lock);
  FinishOpen(stream);
  return stream->state;
}

int32_t StreamGetLengthMs(Stream* stream) {
  if (!stream || stream->state.load() != kStreamReady) return 0;
  Lock lock(S().lock);
  FinishOpen(stream);
  const SF_INFO& info = stream->info;
  if (info.frames <= 0 || info.samplerate <= 0) return 0;
  // 100000 frames at 44100 Hz give 2267 ms. The division is done in 64 bits and capped at the
  // largest 32-bit value.
  return static_cast<int32_t>(std::min<int64_t>(info.frames * 1000 / info.samplerate, INT32_MAX));
}

int32_t StreamPlay(Stream* stream, int32_t priority) {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised || !stream) {
    Fail(s.initialised ? kErrInvalidParam : kErrUninitialized);
    return -1;
  }
  // Collects the opener thread if it is done. A stream still opening fails the next test, it is
  // not waited for.
  FinishOpen(stream);
  if (stream->state != kStreamReady || stream->voice >= 0) {
    Fail(kErrPlay);
    return -1;
  }
  if (!stream->buffers[0]) {
    alGetError();
    alGenBuffers(kStreamBuffers, stream->buffers);
    if (alGetError() != AL_NO_ERROR) {
      // Back to zero, so the next attempt generates the buffers again.
      std::fill(std::begin(stream->buffers), std::end(stream->buffers), 0u);
      Fail(kErrCreateBuffer);
      return -1;
    }
  }
  Voice* v = AllocateVoice(priority);
  if (!v) return -1;
  v->stream = stream;
  stream->voice = HandleOf(*v);
  // Reset before the first fill, because VoiceSounding goes by this flag alone for a stream that
  // is not paused.
  stream->ended = false;
  Setup2D(*v);
  // Decodes up to half a second on the caller's thread, so playback starts with the full reserve.
  // A short file may fill fewer buffers.
  for (ALuint buffer : stream->buffers)
    if (FillStreamBuffer(stream, buffer)) alSourceQueueBuffers(v->source, 1, &buffer);
  ALint queued = 0;
  alGetSourcei(v->source, AL_BUFFERS_QUEUED, &queued);
  if (queued == 0) {
    // Nothing could be decoded; this also sets the stream's voice back to -1.
    EndVoice(*v);
    Fail(kErrPlay);
    return -1;
  }
  alSourcePlay(v->source);
  return stream->voice;
}

bool StreamStop(Stream* stream) {
  if (!stream) return Fail(kErrInvalidParam);
  Lock lock(S().lock);
  // The handle may be -1 or out of date; FindVoice then returns null and only the flags below are
  // set.
  if (Voice* v = FindVoice(stream->voice)) EndVoice(*v);
  stream->voice = -1;
  stream->ended = true;
  return true;
}

bool StreamClose(Stream* stream) {
  if (!stream) return Fail(kErrInvalidParam);
  State& s = S();
  Lock lock(s.lock);
  // Waits for a file that is still being opened, since the thread writes into the stream.
  if (stream->opener.joinable()) stream->opener.join();
  // The voice lets go of the buffers before they are deleted below.
  if (Voice* v = FindVoice(stream->voice)) EndVoice(*v);
  if (stream->file) sf_close(stream->file);
  if (s.initialised && stream->buffers[0]) alDeleteBuffers(kStreamBuffers, stream->buffers);
  delete stream;
  return true;
}

// ---- code-fed voices ----

int32_t PcmVoiceCreate(int32_t rate, int32_t channels) {
  State& s = S();
  Lock lock(s.lock);
  if (!s.initialised) {
    Fail(kErrUninitialized);
    return -1;
  }
  if (rate < 1 || rate > kMaxRate || channels < 1 || channels > 2) {
    Fail(kErrInvalidParam);
    return -1;
  }
  auto p = std::make_unique<PcmVoice>();
  alGetError();
  alGenSources(1, &p->source);
  if (alGetError() != AL_NO_ERROR) {
    Fail(kErrChannelAlloc);
    return -1;
  }
  // Plays as recorded: no panning, no attenuation.
  alSourcei(p->source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(p->source, AL_ROLLOFF_FACTOR, 0.0f);
  alSource3f(p->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  // Sends the channels straight to the matching speakers, without virtual placement.
  alSourcei(p->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  p->rate = rate;
  p->channels = channels;
  p->live = true;
  // Takes the first empty place, so the list does not grow as voices come and go.
  for (size_t i = 0; i < s.pcm.size(); ++i)
    if (!s.pcm[i]) {
      s.pcm[i] = std::move(p);
      return kPcmVoiceBase + static_cast<int32_t>(i);
    }
  s.pcm.push_back(std::move(p));
  return kPcmVoiceBase + static_cast<int32_t>(s.pcm.size() - 1);
}

bool PcmVoiceQueue(int32_t voice, const float* samples, int32_t frames) {
  Lock lock(S().lock);
  PcmVoice* p = FindPcm(voice);
  if (!p || !samples || frames <= 0) return Fail(kErrInvalidParam);
  // Takes off what has been played before the rewind below; a finished buffer still queued at that
  // point would be heard again.
  RefillPcm(*p);
  // A voice that ran dry is stopped, and a stopped source counts every buffer queued
  // on it as played: back to the initial state first, so the new data plays.
  ALint state = AL_STOPPED;
  alGetSourcei(p->source, AL_SOURCE_STATE, &state);
  if (state == AL_STOPPED) alSourceRewind(p->source);
  ALuint buffer = 0;
  alGetError();
  if (!p->spare.empty()) {
    buffer = p->spare.back();
    p->spare.pop_back();
  } else {
    alGenBuffers(1, &buffer);
  }
  alBufferData(buffer, FloatFormat(p->channels), samples,
               static_cast<ALsizei>(frames * p->channels * sizeof(float)), p->rate);
  alSourceQueueBuffers(p->source, 1, &buffer);
  if (alGetError() != AL_NO_ERROR) {
    // The buffer is not yet in either list, so it is deleted here or it would be lost.
    alDeleteBuffers(1, &buffer);
    return Fail(kErrCreateBuffer);
  }
  p->queued.emplace_back(buffer, frames);
  // Starts the source if it was idle and the voice is not paused.
  RefillPcm(*p);
  return true;
}

int64_t PcmVoicePlayedFrames(int32_t voice) {
  Lock lock(S().lock);
  PcmVoice* p = FindPcm(voice);
  if (!p) return 0;
  RefillPcm(*p);
  ALint offset = 0;
  if (!p->queued.empty()) alGetSourcei(p->source, AL_SAMPLE_OFFSET, &offset);
  // Finished buffers plus the position within those still queued: 4096 frames finished and 100
  // into the next give 4196.
  return p->played + offset;
}

int64_t PcmVoicePendingFrames(int32_t voice) {
  Lock lock(S().lock);
  PcmVoice* p = FindPcm(voice);
  if (!p) return 0;
  RefillPcm(*p);
  int64_t pending = 0;
  for (const auto& q : p->queued) pending += q.second;
  ALint offset = 0;
  if (!p->queued.empty()) alGetSourcei(p->source, AL_SAMPLE_OFFSET, &offset);
  // Frames queued but not yet heard; the offset counts from the start of the first queued buffer.
  return pending - offset;
}

bool PcmVoiceFlush(int32_t voice) {
  Lock lock(S().lock);
  PcmVoice* p = FindPcm(voice);
  if (!p) return Fail(kErrInvalidParam);
  // Stops and goes back to the initial state, which detaching the queue requires.
  alSourceRewind(p->source);
  alSourcei(p->source, AL_BUFFER, 0);
  // The detached buffers are kept for reuse, and the played count starts again from zero. Gain and
  // pause setting stay as they were.
  for (const auto& q : p->queued) p->spare.push_back(q.first);
  p->queued.clear();
  p->played = 0;
  return true;
}

bool PcmVoiceSetGain(int32_t voice, float gain) {
  Lock lock(S().lock);
  PcmVoice* p = FindPcm(voice);
  if (!p) return Fail(kErrInvalidParam);
  // A gain that is not finite becomes silence, and a negative one is raised to zero; there is no
  // upper limit here.
  alSourcef(p->source, AL_GAIN, std::isfinite(gain) ? std::max(gain, 0.0f) : 0.0f);
  return true;
}

bool PcmVoiceSetPaused(int32_t voice, bool paused) {
  Lock lock(S().lock);
  PcmVoice* p = FindPcm(voice);
  if (!p) return Fail(kErrInvalidParam);
  p->paused = paused;
  if (paused)
    alSourcePause(p->source);
  else
    RefillPcm(*p);
  return true;
}

void PcmVoiceDestroy(int32_t voice) {
  State& s = S();
  Lock lock(s.lock);
  PcmVoice* p = FindPcm(voice);
  if (!p) return;
  // Stop, detach, delete: buffers can be deleted only once no source holds them.
  alSourceStop(p->source);
  alSourcei(p->source, AL_BUFFER, 0);
  alDeleteSources(1, &p->source);
  for (const auto& q : p->queued) alDeleteBuffers(1, &q.first);
  if (!p->spare.empty()) alDeleteBuffers(static_cast<ALsizei>(p->spare.size()), p->spare.data());
  // Empties the place without removing it, so the handles of the other voices stay valid and
  // PcmVoiceCreate can fill it again.
  s.pcm[static_cast<size_t>(voice - kPcmVoiceBase)].reset();
}

}  // namespace snd
