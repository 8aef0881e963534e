/*
 * Decodes the audio track of a file through FFmpeg into interleaved 32-bit float samples, either
 * in one go or piece by piece. Stream owns the FFmpeg objects: open() must succeed first, then
 * next() yields one decoded AVFrame at a time and append() converts it onto the end of a vector.
 * decodeWhole() runs that loop to the end under a frame limit, while AudioFile keeps its Stream
 * between calls and hands out as many frames as the caller asks for. Frame counts mean one sample
 * per channel, so an AVFrame holds a block of them.
 */
#include "kv/media.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace kv::media {

// A frame count wins over the time limit; with no count and no positive time the result is
// UINT64_MAX, in effect no limit. Rates below 1 count as 1. For example, 2.5 seconds at 48000
// gives 120000 frames.
std::uint64_t FrameLimit::forRate(double rate) const {
    if (frames) return frames;
    if (seconds <= 0) return UINT64_MAX;
    return std::uint64_t(std::max(rate, 1.0) * seconds);
}

namespace {

// The log level is global to the process, so it is set once, however many streams are opened and
// from whichever threads.
void quiet() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Writes nb_samples * ch floats, so the caller must have made that room. Planar input has one
// plane per channel, packed input has everything in plane 0. With 2 channels, sample 3 of channel
// 1 lands at output index 3 * 2 + 1 = 7.
template <class T>
void appendAs(const AVFrame* f, int ch, float* out, double scale, double offset) {
    const int n = f->nb_samples;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
    for (int c = 0; c < ch; ++c) {
        const T* in = reinterpret_cast<const T*>(f->extended_data[planar ? c : 0]);
        for (int i = 0; i < n; ++i) {
            const T v = planar ? in[i] : in[std::size_t(i) * ch + c];
            // Scaling in double keeps every 16-, 24- and 32-bit code exact before the float cast.
            out[std::size_t(i) * ch + c] = float((double(v) - offset) * scale);
        }
    }
}

// Float input is copied without scaling or clipping, so values beyond -1 to 1 survive. Packed data
// already has the output layout and goes over in one block.
void appendFloat(const AVFrame* f, int ch, float* out) {
    const int n = f->nb_samples;
    if (av_sample_fmt_is_planar(AVSampleFormat(f->format))) {
        for (int c = 0; c < ch; ++c) {
            const float* in = reinterpret_cast<const float*>(f->extended_data[c]);
            for (int i = 0; i < n; ++i) out[std::size_t(i) * ch + c] = in[i];
        }
    } else {
        std::memcpy(out, f->extended_data[0], sizeof(float) * std::size_t(n) * std::size_t(ch));
    }
}

// Mapping to the packed format first lets one case cover both layouts. The list must match the
// cases in append(), since open() and next() rely on it to turn away what append() cannot convert.
bool convertible(int format) {
    switch (av_get_packed_sample_fmt(AVSampleFormat(format))) {
    case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_DBL:
        return true;
    default:
        return false;
    }
}

// Appends one decoded frame, converted to interleaved float. False for a sample format we do
// not convert.
bool append(const AVFrame* f, int ch, std::vector<float>& out) {
    // Remembering the old size lets the default case undo the resize, so a refused frame leaves
    // the vector as it was.
    const std::size_t at = out.size();
    out.resize(at + std::size_t(f->nb_samples) * std::size_t(ch));
    float* o = out.data() + at;
    switch (av_get_packed_sample_fmt(AVSampleFormat(f->format))) {
    // Unsigned 8-bit audio is centred on 128: code 0 becomes -1, 128 becomes 0 and 255 becomes 127
    // / 128 = 0.9921875.
    case AV_SAMPLE_FMT_U8: appendAs<std::uint8_t>(f, ch, o, 1.0 / 128.0, 128.0); return true;
    case AV_SAMPLE_FMT_S16: appendAs<std::int16_t>(f, ch, o, 1.0 / 32768.0, 0.0); return true;
    case AV_SAMPLE_FMT_S32: appendAs<std::int32_t>(f, ch, o, 1.0 / 2147483648.0, 0.0); return true;
    case AV_SAMPLE_FMT_S64: appendAs<std::int64_t>(f, ch, o, 1.0 / 9223372036854775808.0, 0.0); return true;
    case AV_SAMPLE_FMT_FLT: appendFloat(f, ch, o); return true;
    case AV_SAMPLE_FMT_DBL: appendAs<double>(f, ch, o, 1.0, 0.0); return true;
    default: out.resize(at); return false;
    }
}

// One opened audio stream and its decoder.
struct Stream {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int track = -1;
    // Fixed by open() for the whole stream; next() refuses a frame with another count, because the
    // interleaved output has one stride.
    int channels = 0;
    // State of next(): inPacket means the decoder may still hold frames of the last packet,
    // draining that the input has ended, done that each further call returns End.
    bool draining = false, inPacket = false, done = false;

    // Each of these FFmpeg calls accepts a null pointer, so a Stream whose open() stopped halfway
    // is also released correctly.
    ~Stream() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }

    enum class Open { Ok, Unsupported, CannotConvert };

    // Meant to be called once per Stream. A failure returns at once and leaves what was already
    // allocated to the destructor.
    Open open(const std::string& path, const std::string& container) {
        quiet();
        const AVInputFormat* forced = nullptr;
        // An empty container name lets FFmpeg probe the file. A name it does not know fails here
        // rather than falling back to probing.
        if (!container.empty() && !(forced = av_find_input_format(container.c_str()))) return Open::Unsupported;
        if (avformat_open_input(&fmt, path.c_str(), forced, nullptr) < 0) return Open::Unsupported;
        if (avformat_find_stream_info(fmt, nullptr) < 0) return Open::Unsupported;
        const AVCodec* dec = nullptr;
        track = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
        if (track < 0 || !dec) return Open::Unsupported;
        // Lets the demuxer drop packets of the other streams early; next() still checks the stream
        // index.
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (int(i) != track) fmt->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = fmt->streams[track];
        if (st->codecpar->ch_layout.nb_channels <= 0 || st->codecpar->sample_rate <= 0) return Open::Unsupported;
        codec = avcodec_alloc_context3(dec);
        if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0) return Open::Unsupported;
        codec->pkt_timebase = st->time_base;
        codec->thread_count = 1;
        if (avcodec_open2(codec, dec, nullptr) < 0) return Open::Unsupported;
        // The opened decoder knows best how many channels it puts out; the container's count,
        // already checked to be positive, is the fallback.
        channels = codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : st->codecpar->ch_layout.nb_channels;
        // Some decoders settle their format only with the first frame, so an unknown one passes
        // here and next() checks each frame.
        if (codec->sample_fmt != AV_SAMPLE_FMT_NONE && !convertible(codec->sample_fmt)) return Open::CannotConvert;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) return Open::Unsupported;
        return Open::Ok;
    }

    // Needs a successful open(), which has also checked that the rate is positive.
    int rate() const { return fmt->streams[track]->codecpar->sample_rate; }

    enum class Step { Frame, End, Error };

    // Decodes the next frame of the track into `frame`. A malformed packet is skipped, as
    // players do; the end of the file, also where it comes too early, ends the stream.
    Step next() {
        for (;;) {
            if (done) return Step::End;
            // One packet can hold several frames, so the decoder is emptied before another packet
            // is read. inPacket stays set when a frame is returned, and the next call resumes
            // here.
            if (inPacket || draining) {
                const int rc = avcodec_receive_frame(codec, frame);
                if (rc == 0) {
                    if (frame->ch_layout.nb_channels != channels || !convertible(frame->format)) {
                        av_frame_unref(frame);
                        return Step::Error;
                    }
                    return Step::Frame;
                }
                if (rc == AVERROR_EOF) {
                    done = true;
                    return Step::End;
                }
                // EAGAIN means that the decoder wants more input, so the loop goes on to read a
                // packet. While draining there is none left to give, and the stream ends.
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_INVALIDDATA) {
                    inPacket = false;
                    if (draining) {
                        done = true;
                        return Step::End;
                    }
                    continue;
                }
                return Step::Error;
            }
            const int rc = av_read_frame(fmt, packet);
            if (rc < 0) {
                if (rc != AVERROR_EOF && !(fmt->pb && avio_feof(fmt->pb))) return Step::Error;
                draining = true;
                // A null packet tells the decoder that the input is over, so that it gives out the
                // frames it has held back.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index != track) {
                av_packet_unref(packet);
                continue;
            }
            const int sent = avcodec_send_packet(codec, packet);
            // The decoder keeps its own reference to what it needs, so the packet is released
            // before the result is looked at, which covers each path below.
            av_packet_unref(packet);
            if (sent == 0) {
                inPacket = true;
                continue;
            }
            if (sent == AVERROR_INVALIDDATA) continue;
            return Step::Error;
        }
    }
};

}  // namespace

// The result is cleared first and filled only on success, so TooLong and Failed leave it empty
// rather than partly decoded.
WholeResult decodeWhole(const std::string& path, const std::string& container, const FrameLimit& limit,
                        Decoded& out) {
    out = Decoded{};
    Stream s;
    if (path.empty() || s.open(path, container) != Stream::Open::Ok) return WholeResult::Failed;
    const std::uint64_t most = limit.forRate(s.rate());
    std::vector<float> samples;
    std::uint64_t frames = 0;
    for (;;) {
        const Stream::Step step = s.next();
        if (step == Stream::Step::Error) return WholeResult::Failed;
        if (step == Stream::Step::End) break;
        const bool ok = append(s.frame, s.channels, samples);
        // The sample count must be read before the unref, which resets the frame.
        frames += std::uint64_t(s.frame->nb_samples);
        av_frame_unref(s.frame);
        if (!ok) return WholeResult::Failed;
        // Past the limit the file is refused anyway: stop here and keep memory bounded.
        if (frames > most) return WholeResult::TooLong;
    }
    // A file that opens but yields no audio counts as a failure.
    if (frames == 0) return WholeResult::Failed;
    out.samples = std::move(samples);
    out.channels = std::uint32_t(s.channels);
    out.rate = std::uint32_t(s.rate());
    out.frames = frames;
    return WholeResult::Ok;
}

struct AudioFile::Impl {
    Stream stream;
    std::vector<float> pending;  // decoded frames not yet handed out, interleaved
    std::size_t pendingAt = 0;   // first unread sample of `pending`
    // Once set, read() returns -1 from then on and does not touch the decoder again.
    bool failed = false;
};

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
AudioFile::~AudioFile() = default;

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, OpenError& error) {
    error = OpenError::None;
    if (path.empty()) {
        error = OpenError::NoPath;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    switch (impl->stream.open(path, {})) {
    case Stream::Open::Ok: break;
    case Stream::Open::Unsupported: error = OpenError::Unsupported; return nullptr;
    case Stream::Open::CannotConvert: error = OpenError::CannotConvert; return nullptr;
    }
    return std::unique_ptr<AudioFile>(new AudioFile(std::move(impl)));
}

std::uint32_t AudioFile::channels() const { return std::uint32_t(impl_->stream.channels); }
double AudioFile::rate() const { return double(impl_->stream.rate()); }

// Returns the number of frames written, which is below the request only at the end of the stream,
// and 0 after that. An error gives -1, even if this call has already copied some frames. With
// stereo blocks of 1024, a request for 1500 takes 1024 and then 476, leaving pendingAt at 952 for
// the next call.
std::int64_t AudioFile::read(float* out, std::uint32_t frames) {
    Impl& d = *impl_;
    if (d.failed) return -1;
    const std::size_t ch = std::size_t(d.stream.channels);
    std::uint64_t given = 0;
    while (given < frames) {
        if (d.pendingAt < d.pending.size()) {
            const std::size_t have = (d.pending.size() - d.pendingAt) / ch;
            const std::size_t take = std::min<std::size_t>(have, frames - given);
            std::memcpy(out + given * ch, d.pending.data() + d.pendingAt, take * ch * sizeof(float));
            d.pendingAt += take * ch;
            given += take;
            continue;
        }
        // Reached only when everything pending has been handed out, so clearing loses nothing and
        // the buffer's capacity is reused.
        d.pending.clear();
        d.pendingAt = 0;
        const Stream::Step step = d.stream.next();
        if (step == Stream::Step::End) break;
        if (step == Stream::Step::Error) {
            d.failed = true;
            return -1;
        }
        const bool ok = append(d.stream.frame, d.stream.channels, d.pending);
        av_frame_unref(d.stream.frame);
        if (!ok) {
            d.failed = true;
            return -1;
        }
    }
    return std::int64_t(given);
}

}  // namespace kv::media
