// Movies on FFmpeg: libavformat finds the streams by content, libavcodec decodes,
// libswscale brings other pixel layouts to planar 4:2:0 and libswresample the sound to
// 16-bit samples.
#include "backend/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace movie {

namespace {

// One text shared by all movies: each failure overwrites it, and a later success does not clear
// it.
std::string g_error;
Clock g_clock = nullptr;

// The shared time in milliseconds. The fallback is a steady clock, so a change of the system's
// date or time does not move the frames' due times.
uint64_t Now() {
  if (g_clock) return g_clock();
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A nonzero code is an FFmpeg error and has the library's own words appended; with zero the text
// stands alone.
void SetError(const char* what, int code = 0) {
  if (code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    g_error = std::string(what) + ": " + text;
  } else {
    g_error = what;
  }
}

// Sound kept for the reader: at most this many seconds, the oldest dropped.
constexpr size_t kAudioSeconds = 4;
// Video packets read ahead while looking for sound.
constexpr size_t kMaxQueuedPackets = 512;

// The video packets read ahead, first in first out: a ring that only ever grows, so a
// playing movie allocates nothing for its queue once it has run a while (a deque takes
// and frees a block every few dozen packets).
class PacketQueue {
 public:
  bool empty() const { return m_count == 0; }
  size_t size() const { return m_count; }
  AVPacket* front() const { return m_slots[m_head]; }
  void push_back(AVPacket* packet) {
    // Growing first also gives an empty ring its slots, so the remainder below never divides by
    // zero. With 16 slots, head 14 and 3 packets queued, the new one goes to slot (14 + 3) % 16 =
    // 1.
    if (m_count == m_slots.size()) Grow();
    m_slots[(m_head + m_count) % m_slots.size()] = packet;
    ++m_count;
  }
  // Only for a queue that is not empty. The packet itself is not freed: the caller takes front()
  // first and owns it from then on.
  void pop_front() {
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
  }
  // Frees every queued packet and empties the queue.
  void FreeAll() {
    for (; m_count > 0; pop_front()) av_packet_free(&m_slots[m_head]);
    m_head = 0;
  }

 private:
  void Grow() {
    std::vector<AVPacket*> bigger(std::max<size_t>(16, m_slots.size() * 2));
    // The packets are laid out again from slot 0 in queue order. Copying the slots as they stand
    // would break the order wherever the ring had wrapped round.
    for (size_t i = 0; i < m_count; ++i) bigger[i] = m_slots[(m_head + i) % m_slots.size()];
    m_slots.swap(bigger);
    m_head = 0;
  }
  std::vector<AVPacket*> m_slots;
  size_t m_head = 0, m_count = 0;
};

// A view of the caller's bytes with a read position; nothing is copied or owned. The position
// stays within 0..size, which the subtraction in ReadMemory relies on.
struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* in = static_cast<MemoryInput*>(opaque);
  size_t left = in->size - in->pos;
  // The end has to be reported as this code; libavformat does not take a count of 0 for the end of
  // the data.
  if (left == 0) return AVERROR_EOF;
  size_t n = std::min(left, size_t(size));
  std::memcpy(buf, in->data + in->pos, n);
  in->pos += n;
  return int(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<MemoryInput*>(opaque);
  // Here libavformat asks for the total size, and the position must not move.
  if (whence & AVSEEK_SIZE) return int64_t(in->size);
  int64_t base = 0;
  // The force flag may be combined with the origin, so it is masked out before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = int64_t(in->pos);
      break;
    case SEEK_END:
      base = int64_t(in->size);
      break;
    default:
      return -1;
  }
  int64_t to = base + offset;
  // Landing exactly on the size is allowed, and the next read then reports the end. A refused seek
  // leaves the position as it was.
  if (to < 0 || to > int64_t(in->size)) return -1;
  in->pos = size_t(to);
  return to;
}

}  // namespace

// Everything behind one open movie. Pictures and sound share a single demuxer: reading on for
// sound queues the video packets met on the way, and reading on for a picture decodes the sound
// met on the way into `samples`. A seek therefore has to reset both sides together.
struct MovieState {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  MemoryInput memory{nullptr, 0};
  std::string path;
  bool mainOpened = false;
  // Stream numbers in the container, -1 for none; packets of other streams are dropped.
  int videoIndex = -1, audioIndex = -1;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  uint8_t* scaled[4] = {};  // the scaler's padded output (one allocation from scaled[0])
  int scaledPitch[4] = {};
  SwrContext* resampler = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  PacketQueue videoPackets;
  // Interleaved and always whole sample frames, so the first entry belongs to the first channel.
  std::deque<int16_t> samples;
  uint32_t channels = 0, rate = 0;
  bool hasAlpha = false;

  // The video stream's first time stamp, in that stream's time base; frame positions are measured
  // from it.
  int64_t startPts = 0;
  double frameMs = 40.0;
  uint32_t decoded = 0;  // frames taken from the decoder since the start or a seek
  uint32_t pending = 1;  // the frame the next DoFrame decodes
  // demuxEnded: no packets are left to read. decoderDrained: the decoder has been told so. Rewind
  // clears both, but failed stays set and makes DoFrame refuse from then on.
  bool demuxEnded = false, decoderDrained = false, failed = false;
  bool willLoop = false, paused = true;
  // The clock's time when the pause began; while paused, it stands for the present time.
  uint64_t pausedAt = 0;
  double base = 0;                // when frame 1 is due, in clock milliseconds
  MovieClock ownClock = nullptr;  // this movie's clock (its sound's), else the shared one
  void* clockContext = nullptr;
  bool changed = false;
  FrameBuffers buffers;

  ~MovieState() {
    videoPackets.FreeAll();
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&audioFrame);
    sws_freeContext(scaler);
    av_freep(&scaled[0]);
    swr_free(&resampler);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The format context goes before the reader it draws on. It leaves a reader supplied by us
    // alone, so that one is freed below; a file it opened itself is closed here.
    avformat_close_input(&format);
    if (io) {
      // Taken from the context and not from the pointer first allocated, because libavformat may
      // have replaced the buffer meanwhile.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // With 40 ms a frame, frame 1 is due at base and frame 4 at base + 120. The number must be 1 or
  // more, since the subtraction is unsigned.
  double Due(uint32_t frame) const { return base + double(frame - 1) * frameMs; }

  // The frame number of a decoded picture: from its time stamp where it has one,
  // else the count so far.
  uint32_t FrameIndexOf(const AVFrame* f, uint32_t fallback) const {
    const int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return fallback;
    const AVStream* s = format->streams[videoIndex];
    const double seconds = double(pts - startPts) * av_q2d(s->time_base);
    // Rounded to the nearest frame, as time stamps are often coarser than the frame length: at
    // 33.37 ms a frame, a stamp of 67 ms gives 2.008 and so index 2. The result counts from 0.
    const double index = std::floor(seconds * 1000.0 / frameMs + 0.5);
    // Pictures stamped before the start count as index 0, and the upper bound keeps the conversion
    // within 32 bits.
    return index < 0 ? 0 : uint32_t(std::min(index, 4e9));
  }

  // Reads one packet; audio is decoded at once, video queued. False at the end.
  bool Demux() {
    if (demuxEnded) return false;
    if (av_read_frame(format, packet) < 0) {
      demuxEnded = true;
      return false;
    }
    if (packet->stream_index == videoIndex)
      videoPackets.push_back(av_packet_clone(packet));
    else if (packet->stream_index == audioIndex)
      DecodeAudio(packet);
    // The queued clone holds its own reference to the data, so the shared packet can be released
    // and used again.
    av_packet_unref(packet);
    return true;
  }

  void DecodeAudio(AVPacket* p) {
    if (!audio || avcodec_send_packet(audio, p) < 0) return;
    while (avcodec_receive_frame(audio, audioFrame) == 0) {
      // An upper bound that includes samples the resampler still holds. The buffer is sized by it,
      // and only the n sample frames really written are kept.
      const int outCount = swr_get_out_samples(resampler, audioFrame->nb_samples);
      if (outCount > 0) {
        std::vector<int16_t> out(size_t(outCount) * channels);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int n =
            swr_convert(resampler, outPlanes, outCount,
                        const_cast<const uint8_t**>(audioFrame->extended_data), audioFrame->nb_samples);
        if (n > 0) samples.insert(samples.end(), out.begin(), out.begin() + ptrdiff_t(n) * channels);
      }
      av_frame_unref(audioFrame);
    }
    // At 48000 Hz in stereo this is 48000 * 2 * 4 = 384000 values. The limit is a multiple of the
    // channel count, so trimming the front never swaps left and right.
    const size_t limit = size_t(rate) * channels * kAudioSeconds;
    if (samples.size() > limit)
      samples.erase(samples.begin(), samples.begin() + ptrdiff_t(samples.size() - limit));
  }

  // The next picture from the decoder into `frame`; false at the end or on an error.
  bool DecodeVideo() {
    // Each round first asks for a finished picture and feeds a packet only when the decoder wants
    // more, because one packet need not yield one picture.
    for (;;) {
      int r = avcodec_receive_frame(video, frame);
      if (r == 0) return true;
      if (r != AVERROR(EAGAIN)) return false;  // drained, or broken
      if (videoPackets.empty()) {
        // Reads past sound and other streams until a video packet turns up or the input ends.
        while (videoPackets.empty() && Demux()) {
        }
      }
      if (videoPackets.empty()) {
        if (decoderDrained) return false;
        decoderDrained = true;
        // An empty packet tells the decoder that no more input comes, so it hands out the pictures
        // it was holding back for reordering. The flag ensures this is sent once per run.
        avcodec_send_packet(video, nullptr);
        continue;
      }
      AVPacket* p = videoPackets.front();
      r = avcodec_send_packet(video, p);
      if (r == AVERROR(EAGAIN)) continue;  // output waits first; the packet stays queued
      videoPackets.pop_front();
      av_packet_free(&p);
      if (r < 0) {
        SetError("Could not decode the movie", r);
        failed = true;
        return false;
      }
    }
  }

  // Moves the demuxer to a key frame at or before the target, counted from 0, falling back to the
  // stream's start and then to the start of the file. At 40 ms a frame and a time base of 1/1000,
  // target 50 becomes startPts + 2000. If every attempt fails, the decoders and queues are left
  // untouched.
  bool Rewind(uint32_t target) {
    const AVStream* s = format->streams[videoIndex];
    const double seconds = double(target) * frameMs / 1000.0;
    const int64_t ts = startPts + int64_t(seconds / av_q2d(s->time_base));
    if (av_seek_frame(format, videoIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, videoIndex, startPts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0) < 0)
      return false;
    // Drops pictures kept from the old position, and also brings a drained decoder out of its end
    // state so that it accepts packets again.
    avcodec_flush_buffers(video);
    if (audio) avcodec_flush_buffers(audio);
    videoPackets.FreeAll();
    samples.clear();
    demuxEnded = decoderDrained = false;
    // Only a starting value: the seek may have landed on a later key frame, and DoFrame finds out
    // which from the first picture's time stamp.
    decoded = 0;
    return true;
  }

  // Copies a picture into the current frame buffer, converting it first if its layout or size
  // differs. Without registered luma and chroma memory it does nothing, and GetRects then reports
  // no change.
  void Store(const AVFrame* f) {
    PlaneSet& set = buffers.frames[buffers.current];
    if (!set.y.buffer || !set.cr.buffer || !set.cb.buffer) return;
    // FFmpeg's planar order is luma, blue chroma, red chroma, alpha, whereas PlaneSet has red
    // before blue; the two are matched up here.
    uint8_t* dst[4] = {static_cast<uint8_t*>(set.y.buffer), static_cast<uint8_t*>(set.cb.buffer),
                       static_cast<uint8_t*>(set.cr.buffer), static_cast<uint8_t*>(set.a.buffer)};
    int pitch[4] = {int(set.y.pitch), int(set.cb.pitch), int(set.cr.pitch), int(set.a.pitch)};
    const bool alpha = hasAlpha && set.a.buffer;
    const AVPixelFormat want = alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    const int w = int(buffers.yWidth), h = int(buffers.yHeight);
    const uint8_t* const* src = f->data;
    const int* srcPitch = f->linesize;
    // Checked for each picture, as a stream may change size or format midway; the output keeps the
    // size announced at opening.
    if (f->format != want || f->width != w || f->height != h) {
      scaler = sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), w, h, want,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler) return;
      // The scaler's vector code writes whole blocks past the end of a row, so it draws
      // into a padded picture of ours, copied into the caller's planes at their width.
      if (!scaled[0] && av_image_alloc(scaled, scaledPitch, w, h + 2, AV_PIX_FMT_YUVA420P, 64) < 0) {
        scaled[0] = nullptr;
        return;
      }
      sws_scale(scaler, f->data, f->linesize, 0, f->height, scaled, scaledPitch);
      src = scaled;
      srcPitch = scaledPitch;
    }
    av_image_copy_plane(dst[0], pitch[0], src[0], srcPitch[0], w, h);
    av_image_copy_plane(dst[1], pitch[1], src[1], srcPitch[1], int(buffers.cWidth), int(buffers.cHeight));
    av_image_copy_plane(dst[2], pitch[2], src[2], srcPitch[2], int(buffers.cWidth), int(buffers.cHeight));
    if (alpha) av_image_copy_plane(dst[3], pitch[3], src[3], srcPitch[3], w, h);
    changed = true;
  }
};

// The time this movie goes by. Its due times must be compared with this and not with the shared
// clock, as the two may count from different points.
static uint64_t Now(const MovieState& s) { return s.ownClock ? s.ownClock(s.clockContext) : Now(); }

namespace {

// Takes ownership of the state and frees it, so a caller can return the result directly; a null
// state is fine.
Movie* Fail(MovieState* state, const char* what, int code = 0) {
  SetError(what, code);
  delete state;
  return nullptr;
}

// Writes `out` only on success; on failure nothing is left allocated.
bool OpenDecoder(AVFormatContext* format, int index, AVCodecContext** out) {
  const AVCodecParameters* par = format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx || avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  *out = ctx;
  return true;
}

// The part common to both ways of opening. It owns the state from here on: it ends up in the
// returned Movie or is freed by Fail.
Movie* Finish(MovieState* s) {
  AVFormatContext* fmt = s->format;
  int r = avformat_find_stream_info(fmt, nullptr);
  if (r < 0) return Fail(s, "Could not read the movie's streams", r);
  s->videoIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (s->videoIndex < 0) return Fail(s, "The file has no video stream");
  AVStream* vs = fmt->streams[s->videoIndex];
  const AVCodecParameters* par = vs->codecpar;
  if (par->width <= 0 || par->height <= 0 || uint32_t(par->width) > kMaxSide ||
      uint32_t(par->height) > kMaxSide)
    return Fail(s, "The movie's frame size is not supported");
  // The stream's base rate; the average comes out uneven where the last frame is short.
  AVRational rate = vs->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = vs->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000.0 || av_q2d(rate) < 0.01)
    return Fail(s, "The movie's frame rate is not supported");
  if (!OpenDecoder(fmt, s->videoIndex, &s->video)) return Fail(s, "The movie's video cannot be decoded");

  auto* movie = new Movie;
  movie->state = s;
  movie->width = uint32_t(par->width);
  movie->height = uint32_t(par->height);
  movie->frameRate = uint32_t(rate.num);
  movie->frameRateDiv = uint32_t(rate.den);
  // For a rate of 30000/1001 this gives 33.367 ms.
  s->frameMs = 1000.0 * double(rate.den) / double(rate.num);
  s->startPts = vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(par->format));
  s->hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);

  s->frame = av_frame_alloc();
  s->audioFrame = av_frame_alloc();
  s->packet = av_packet_alloc();

  // The frame count: as the container states it, else counted over the packets.
  int64_t count = vs->nb_frames;
  if (count <= 0) {
    count = 0;
    // Counting reads the whole file through, so the demuxer has to be sent back to the start
    // before playing.
    while (av_read_frame(fmt, s->packet) >= 0) {
      if (s->packet->stream_index == s->videoIndex) ++count;
      av_packet_unref(s->packet);
    }
    av_seek_frame(fmt, s->videoIndex, s->startPts, AVSEEK_FLAG_BACKWARD);
  }
  // The upper limit leaves room for `frames + 1`, which marks a movie past its end, without
  // overflow.
  if (count <= 0 || count > int64_t(UINT32_MAX / 2)) {
    // Movie does not free its state, so Fail can still do so.
    delete movie;
    return Fail(s, "The movie has no frames");
  }
  movie->frames = uint32_t(count);

  s->audioIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, s->videoIndex, nullptr, 0);
  if (s->audioIndex >= 0 && OpenDecoder(fmt, s->audioIndex, &s->audio) && s->audio->sample_rate > 0 &&
      s->audio->ch_layout.nb_channels > 0) {
    // More than two channels are mixed down: six become two, while mono stays mono. The rate is
    // left unchanged.
    s->channels = std::min(2, s->audio->ch_layout.nb_channels);
    s->rate = uint32_t(s->audio->sample_rate);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, int(s->channels));
    if (swr_alloc_set_opts2(&s->resampler, &outLayout, AV_SAMPLE_FMT_S16, s->audio->sample_rate,
                            &s->audio->ch_layout, s->audio->sample_fmt, s->audio->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(s->resampler) < 0) {
      swr_free(&s->resampler);
      avcodec_free_context(&s->audio);
    }
  } else {
    avcodec_free_context(&s->audio);
  }
  // A sound track that cannot be decoded does not stop the movie. All the fields are reset
  // together, so a non-null decoder implies a working resampler and a nonzero channel count.
  if (!s->audio) s->audioIndex = -1, s->channels = 0, s->rate = 0;

  s->buffers.count = 2;
  s->buffers.yWidth = movie->width;
  s->buffers.yHeight = movie->height;
  // Rounded up so that an odd last column or row keeps its chroma: a width of 853 gives 427.
  s->buffers.cWidth = (movie->width + 1) / 2;
  s->buffers.cHeight = (movie->height + 1) / 2;
  for (PlaneSet& set : s->buffers.frames) {
    set.y.allocate = set.cr.allocate = set.cb.allocate = true;
    set.a.allocate = s->hasAlpha;
  }
  // A movie starts paused. With both times equal, Pause moves the start by the whole wait, and
  // frame 1 is due at the moment of resuming.
  s->pausedAt = Now(*s);
  s->base = double(s->pausedAt);
  return movie;
}

}  // namespace

// FFmpeg's own log would repeat on standard error what the caller traces.
void QuietLibraryLog() { av_log_set_level(AV_LOG_FATAL); }

// A movie file is read and nothing else: formats that name other files or addresses
// (playlists, concatenations) cannot make the library open them.
int OpenOnlyTheMovie(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                     AVDictionary** options) {
  auto* s = static_cast<MovieState*>(format->opaque);
  // Only the first request, for reading and for exactly the path given to Open, gets through.
  if (!s || s->mainOpened || (flags & AVIO_FLAG_WRITE) || s->path != url) return AVERROR(EPERM);
  s->mainOpened = true;
  return avio_open2(pb, url, flags, &format->interrupt_callback, options);
}

Movie* Open(const char* path, uint32_t flags) {
  QuietLibraryLog();
  if (!path) return Fail(nullptr, "No file name");
  auto* s = new MovieState;
  s->path = path;
  s->format = avformat_alloc_context();
  // Must be set before opening, because the callback finds the movie's state through it.
  s->format->opaque = s;
  s->format->io_open = &OpenOnlyTheMovie;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int r = avformat_open_input(&s->format, path, nullptr, &options);
  av_dict_free(&options);
  // On failure avformat_open_input has already freed the context and nulled the pointer, so the
  // state's destructor does not free it again.
  if (r < 0) return Fail(s, "Could not open the movie", r);
  return Finish(s);
}

Movie* OpenMemory(const void* data, size_t size, uint32_t flags) {
  QuietLibraryLog();
  if (!data || size == 0) return Fail(nullptr, "No movie data");
  auto* s = new MovieState;
  s->memory = MemoryInput{static_cast<const uint8_t*>(data), size};
  auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
  s->io = avio_alloc_context(buffer, 32768, 0, &s->memory, &ReadMemory, nullptr, &SeekMemory);
  if (!s->io) {
    // The reader takes over the buffer only once it exists, so here it is still ours to free.
    av_free(buffer);
    return Fail(s, "Out of memory");
  }
  s->format = avformat_alloc_context();
  s->format->pb = s->io;
  s->format->opaque = s;
  // With this set, OpenOnlyTheMovie refuses every request, the first included.
  s->mainOpened = true;  // the bytes are all there is
  s->format->io_open = &OpenOnlyTheMovie;
  int r = avformat_open_input(&s->format, nullptr, nullptr, nullptr);
  if (r < 0) return Fail(s, "Could not open the movie", r);
  return Finish(s);
}

// The pointer is into the shared text and holds only until the next failure.
const char* GetError() { return g_error.c_str(); }

void Close(Movie* movie) {
  if (!movie) return;
  delete movie->state;
  delete movie;
}

void Pause(Movie* movie, bool pause) {
  MovieState& s = *movie->state;
  // A repeated call must change nothing: a second pause would overwrite the time the first began,
  // and a second resume would shift the frames again.
  if (pause == s.paused) return;
  const uint64_t now = Now(s);
  if (pause)
    s.pausedAt = now;
  else
    s.base += double(now - s.pausedAt);
  s.paused = pause;
}

bool IsPaused(const Movie* movie) { return movie->state->paused; }

// Past the end it stays true, so a loop that decodes whenever this is false comes to rest there.
bool Wait(Movie* movie) {
  MovieState& s = *movie->state;
  if (s.paused || s.pending > movie->frames) return true;
  return double(Now(s)) < s.Due(s.pending);
}

// Decodes the pending frame but does not move on. Without NextFrame, Goto or SetFrameNumber in
// between, a second call seeks back and decodes the same frame again.
bool DoFrame(Movie* movie) {
  MovieState& s = *movie->state;
  if (s.pending < 1 || s.pending > movie->frames || s.failed) return false;
  const uint32_t target = s.pending - 1;  // as counted from 0
  if (target != s.decoded) {
    // Exactly this frame: back to the key frame before it, then forward.
    if (target < s.decoded || target > s.decoded + 64) {
      if (!s.Rewind(target)) return false;
    }
  }
  // The count cannot be trusted right after a seek, so the first picture is placed by its time
  // stamp and the following ones are counted from there. Aiming at 100 and landing on 90, pictures
  // 90 to 99 are decoded and dropped, since later pictures build on them.
  bool afterSeek = s.decoded == 0 && target > 0;
  for (;;) {
    if (!s.DecodeVideo()) {
      // A picture short or broken: the last good frame stays and the movie ends.
      movie->frames = std::max<uint32_t>(movie->frameNum, 1);
      s.pending = movie->frames + 1;
      return false;
    }
    uint32_t index = afterSeek ? s.FrameIndexOf(s.frame, s.decoded) : s.decoded;
    afterSeek = false;
    s.decoded = index + 1;
    if (index >= target) break;
    av_frame_unref(s.frame);
  }
  // The other buffer is written, so the picture shown last stays whole while this one is stored.
  if (s.buffers.count > 1) s.buffers.current = (s.buffers.current + 1) % s.buffers.count;
  s.Store(s.frame);
  av_frame_unref(s.frame);
  movie->frameNum = s.pending;
  return true;
}

void NextFrame(Movie* movie) {
  MovieState& s = *movie->state;
  s.pending = movie->frameNum + 1;
  if (s.pending > movie->frames && s.willLoop) {
    // The next round starts one full length later. With 100 frames of 40 ms, the last is due at
    // base + 3960 and the first again at base + 4000. The seek back happens in the next DoFrame.
    s.base += double(movie->frames) * s.frameMs;
    s.pending = 1;
  }
}

// The decoded frame is late once the one after it is due. The last frame is never skipped, even
// when looping.
bool ShouldSkip(Movie* movie) {
  MovieState& s = *movie->state;
  const uint32_t next = movie->frameNum + 1;
  if (s.paused || next > movie->frames) return false;
  return double(Now(s)) >= s.Due(next);
}

void Goto(Movie* movie, uint32_t frame, uint32_t) {
  MovieState& s = *movie->state;
  frame = std::clamp<uint32_t>(frame, 1, movie->frames);
  s.pending = frame;
  // The frame before the chosen one counts as current until DoFrame has run, so a NextFrame in
  // between still leads to the chosen frame.
  movie->frameNum = frame - 1;
  const double now = double(s.paused ? s.pausedAt : Now(s));
  // Places the start so that the chosen frame is due now: for frame 26 at 40 ms and time 5000,
  // base becomes 4000. While paused, the time of the pause is used, because resuming adds the
  // pause's length to base.
  s.base = now - double(frame - 1) * s.frameMs;
}

void SetFrameNumber(Movie* movie, uint32_t frame) {
  MovieState& s = *movie->state;
  movie->frameNum = std::min(frame, movie->frames);
  s.pending = movie->frameNum + 1;
  if (s.pending > movie->frames && s.willLoop) s.pending = 1;
  const double now = double(s.paused ? s.pausedAt : Now(s));
  // At the end without looping, the pending number is one past the last frame; the limit then
  // makes the last frame the one due now.
  s.base = now - double(std::min(s.pending, movie->frames) - 1) * s.frameMs;
}

void SetWillLoop(Movie* movie, bool loop) {
  MovieState& s = *movie->state;
  s.willLoop = loop;
  // Only a movie already at its end needs changing here; one still playing meets the flag in
  // NextFrame.
  if (loop && s.pending > movie->frames && !s.failed) {
    // The first frame follows when the last one's time is over, as in NextFrame;
    // starting it at once cut the last frame short and ran ahead of the sound.
    s.pending = 1;
    s.base += double(movie->frames) * s.frameMs;
  }
}

void GetFrameBuffersInfo(Movie* movie, FrameBuffers* out) {
  MovieState& s = *movie->state;
  *out = s.buffers;
  // Tells the caller which planes to provide and their sizes. The addresses registered earlier are
  // left out.
  for (PlaneSet& set : out->frames) set.y.buffer = set.cr.buffer = set.cb.buffer = set.a.buffer = nullptr;
}

// Takes over addresses and pitches only; sizes, count and the current buffer remain the movie's.
// The memory stays the caller's and must outlast the DoFrame calls that write to it.
void RegisterFrameBuffers(Movie* movie, const FrameBuffers* buffers) {
  MovieState& s = *movie->state;
  for (int i = 0; i < 2; ++i) {
    PlaneSet& to = s.buffers.frames[i];
    const PlaneSet& from = buffers->frames[i];
    to.y.buffer = from.y.buffer, to.y.pitch = from.y.pitch;
    to.cr.buffer = from.cr.buffer, to.cr.pitch = from.cr.pitch;
    to.cb.buffer = from.cb.buffer, to.cb.pitch = from.cb.pitch;
    to.a.buffer = s.hasAlpha ? from.a.buffer : nullptr, to.a.pitch = from.a.pitch;
  }
}

uint32_t GetRects(Movie* movie, uint32_t) {
  MovieState& s = *movie->state;
  movie->numRects = 0;
  // Asking clears the mark, so a second call without new decoding returns 0, and several frames
  // decoded in between are reported as one rectangle.
  if (s.changed) {
    movie->rects[0] = ChangedRect{0, 0, int32_t(movie->width), int32_t(movie->height)};
    movie->numRects = 1;
    s.changed = false;
  }
  return movie->numRects;
}

bool HasAudio(const Movie* movie) { return movie->state->audio != nullptr; }
uint32_t AudioChannels(const Movie* movie) { return movie->state->channels; }
uint32_t AudioRate(const Movie* movie) { return movie->state->rate; }

size_t ReadAudio(Movie* movie, int16_t* out, size_t frames) {
  MovieState& s = *movie->state;
  if (!s.audio || s.paused || !out) return 0;
  const size_t want = frames * s.channels;
  // Stops at the limit of queued video packets, so a long stretch without sound cannot read the
  // whole file into memory. The reader then gets less than it asked for.
  while (s.samples.size() < want && s.videoPackets.size() < kMaxQueuedPackets && s.Demux()) {
  }
  // Rounded down to whole sample frames: 7 values in stereo give 6, which is 3 frames.
  const size_t n = std::min(want, s.samples.size()) / s.channels * s.channels;
  std::copy(s.samples.begin(), s.samples.begin() + ptrdiff_t(n), out);
  s.samples.erase(s.samples.begin(), s.samples.begin() + ptrdiff_t(n));
  return n / s.channels;
}

void SetClock(Clock clock) { g_clock = clock; }

uint64_t ClockNow() { return Now(); }

void SetMovieClock(Movie* movie, MovieClock clock, void* context) {
  MovieState& s = *movie->state;
  // The times kept move over to the new clock, so nothing jumps.
  const double before = double(Now(s));
  s.ownClock = clock;
  s.clockContext = context;
  // If the old clock says 10000 and the new one 200, the shift is -9800, and a frame due in 40 ms
  // is still due in 40 ms.
  const double shift = double(Now(s)) - before;
  s.base += shift;
  // Held at 0 because the stored time is unsigned, while base may go negative.
  s.pausedAt = uint64_t(std::max(0.0, double(s.pausedAt) + shift));
}

}  // namespace movie
