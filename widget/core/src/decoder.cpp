#include "decoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavutil/log.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace tamsel::core {
namespace {

constexpr int kReadBuffer = 64 * 1024;
constexpr int kProbeLimit = 1 << 20;  // a container signature must show within 1 MiB

std::string osError(int err) {
    char buf[256];
    const char* text = strerror_r(err, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(err) + ")";
}

// The library's error text, in the wording the user sees after "Lesefehler: " and
// "Dekodierfehler: ".
std::string libraryError(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    std::string detail = buf;
    if (!detail.empty()) detail[0] = char(std::tolower(static_cast<unsigned char>(detail[0])));
    if (err == AVERROR_INVALIDDATA || err == AVERROR_BUG || err == AVERROR_BUG2) return "malformed stream: " + detail;
    if (err == AVERROR_PATCHWELCOME || err == AVERROR(ENOSYS) || err == AVERROR_DECODER_NOT_FOUND)
        return "unsupported feature: " + detail;
    if (err == AVERROR(ENOMEM)) return "limit reached: " + detail;
    if (err < 0 && -err < 4096) return osError(-err);  // an operating-system error
    return detail;
}

// Containers the widget reads; anything else the probe finds is refused.
bool containerAllowed(const AVInputFormat* f) {
    static constexpr std::string_view names[] = {
        "wav", "aiff", "caf", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "flac", "mp3", "aac",
    };
    for (auto n : names)
        if (f->name == n) return true;
    return false;
}

// Codecs the widget decodes; anything else counts as having no decoder.
bool codecAllowed(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_S8: case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_U16LE: case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_U24LE: case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE: case AV_CODEC_ID_PCM_U32LE: case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F64LE: case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_ALAW: case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_ADPCM_MS: case AV_CODEC_ID_ADPCM_IMA_WAV: case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_AAC: case AV_CODEC_ID_ALAC: case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_MP1: case AV_CODEC_ID_MP2: case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS:
        return true;
    default:
        return false;
    }
}

// The file as the library sees it: it may start past leading bytes that belong to no
// container (`base`), so that offsets inside the container stay its own.
struct FileSource {
    int fd = -1;
    off_t base = 0;
};

int readFd(void* opaque, uint8_t* buf, int size) {
    auto* src = static_cast<FileSource*>(opaque);
    for (;;) {
        ssize_t n = ::read(src->fd, buf, size_t(size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        if (errno == EINTR) continue;
        return AVERROR(errno);
    }
}

int64_t seekFd(void* opaque, int64_t offset, int whence) {
    auto* src = static_cast<FileSource*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        if (fstat(src->fd, &st) != 0 || !S_ISREG(st.st_mode)) return AVERROR(ENOSYS);
        return st.st_size - src->base;
    }
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET) offset += src->base;
    off_t r = ::lseek(src->fd, off_t(offset), whence);
    return r < 0 ? AVERROR(errno) : int64_t(r - src->base);
}

// Where a container signature starts within the first 1 MiB past a leading ID3v2 tag,
// in file order; used when the stream does not start with a container the library knows.
std::vector<off_t> signatureOffsets(int fd) {
    std::vector<unsigned char> buf(std::size_t(kProbeLimit) + 16);
    off_t start = 0;
    unsigned char head[10];
    if (::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && std::memcmp(head, "ID3", 3) == 0) {
        const off_t size = (off_t(head[6] & 0x7F) << 21) | (off_t(head[7] & 0x7F) << 14) |
                           (off_t(head[8] & 0x7F) << 7) | off_t(head[9] & 0x7F);
        start = 10 + size + ((head[5] & 0x10) ? 10 : 0);
    }
    std::size_t have = 0;
    while (have < buf.size()) {
        ssize_t n = ::pread(fd, buf.data() + have, buf.size() - have, start + off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += std::size_t(n);
    }
    auto at = [&](std::size_t i, const char* sig, std::size_t len) {
        return i + len <= have && std::memcmp(buf.data() + i, sig, len) == 0;
    };
    std::vector<off_t> found;
    for (std::size_t i = 1; i < have && i <= std::size_t(kProbeLimit); ++i) {
        if ((at(i, "RIFF", 4) && at(i + 8, "WAVE", 4)) || (at(i, "FORM", 4) && (at(i + 8, "AIFF", 4) || at(i + 8, "AIFC", 4))) ||
            at(i, "caff", 4) || at(i, "OggS", 4) || at(i, "fLaC", 4) || at(i, "\x1A\x45\xDF\xA3", 4))
            found.push_back(start + off_t(i));
        else if (i >= 4 && at(i, "ftyp", 4))
            found.push_back(start + off_t(i) - 4);  // the box starts with its size
        if (found.size() >= 8) break;
    }
    return found;
}

// One sample as a float: narrow integers and floats in single precision, wide integers and
// doubles scaled in double precision before the float cast. Shared by both decoding paths,
// so that they give the same numbers.
template <class T>
inline float scaled(T v, float scale, float offset) {
    return (float(v) - offset) * scale;
}
template <class T>
inline float scaledExact(T v, double scale, double offset) {
    return float((double(v) - offset) * scale);
}

template <class T>
void interleave(const AVFrame* f, int ch, float* out, float scale, float offset) {
    const int n = f->nb_samples;
    if (av_sample_fmt_is_planar(AVSampleFormat(f->format))) {
        for (int c = 0; c < ch; ++c) {
            const T* in = reinterpret_cast<const T*>(f->extended_data[c]);
            for (int i = 0; i < n; ++i) out[size_t(i) * ch + c] = scaled(in[i], scale, offset);
        }
    } else {
        const T* in = reinterpret_cast<const T*>(f->extended_data[0]);
        const size_t total = size_t(n) * ch;
        for (size_t i = 0; i < total; ++i) out[i] = scaled(in[i], scale, offset);
    }
}

template <class T>
void interleaveExact(const AVFrame* f, int ch, float* out, double scale, double offset) {
    const int n = f->nb_samples;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
    for (int c = 0; c < ch; ++c) {
        const T* in = reinterpret_cast<const T*>(f->extended_data[planar ? c : 0]);
        for (int i = 0; i < n; ++i) {
            T v = planar ? in[i] : in[size_t(i) * ch + c];
            out[size_t(i) * ch + c] = scaledExact(v, scale, offset);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// 24-bit samples four at a time: each moved to the top of a 32-bit lane, converted to float
// and scaled by 2^-31. The conversion is exact (24 significant bits) and so is the scaling,
// as in the double arithmetic of scaledExact. Returns how many samples were converted.
__attribute__((target("ssse3"))) std::size_t s24Ssse3(const unsigned char* in, std::size_t samples, float* out) {
    const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
    std::size_t i = 0;
    // Each load reads 16 bytes for 12: stop while 4 spare bytes remain in the piece.
    for (; 3 * i + 16 <= 3 * samples; i += 4) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        const __m128i v = _mm_shuffle_epi8(raw, spread);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
    }
    return i;
}
#endif

std::size_t s24Fast(const unsigned char* in, std::size_t samples, float* out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return s24Ssse3(in, samples, out);
#endif
    (void)in, (void)samples, (void)out;
    return 0;
}

// Little-endian PCM bytes as the library's PCM decoder hands them on (24-bit samples in the
// top of a 32-bit integer), then as convert() turns that sample format into floats.
void convertPcm(AVCodecID id, const unsigned char* in, std::size_t samples, float* out) {
    switch (id) {
    case AV_CODEC_ID_PCM_S16LE:
        for (std::size_t i = 0; i < samples; ++i) {
            std::int16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = scaled(v, 1.0f / 32768.0f, 0.0f);
        }
        break;
    case AV_CODEC_ID_PCM_S24LE:
        for (std::size_t i = s24Fast(in, samples, out); i < samples; ++i) {
            const unsigned char* b = in + 3 * i;
            const auto v = std::int32_t(std::uint32_t(b[0]) << 8 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 24);
            out[i] = scaledExact(v, 1.0 / 2147483648.0, 0.0);
        }
        break;
    case AV_CODEC_ID_PCM_S32LE:
        for (std::size_t i = 0; i < samples; ++i) {
            std::int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            out[i] = scaledExact(v, 1.0 / 2147483648.0, 0.0);
        }
        break;
    case AV_CODEC_ID_PCM_F32LE:
        for (std::size_t i = 0; i < samples; ++i) {
            float v;
            std::memcpy(&v, in + 4 * i, 4);
            out[i] = scaled(v, 1.0f, 0.0f);
        }
        break;
    default: break;
    }
}

int directSampleBytes(AVCodecID id) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    switch (id) {
    case AV_CODEC_ID_PCM_S16LE: return 2;
    case AV_CODEC_ID_PCM_S24LE: return 3;
    case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_F32LE: return 4;
    default: return 0;
    }
#else
    (void)id;
    return 0;
#endif
}

}  // namespace

struct Decoder::Impl {
    FileSource src;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int track = -1;
    bool draining = false;   // the stream is over; the decoder gives out what it holds
    bool inPacket = false;   // frames of the current packet remain

    // Direct PCM: the demuxer reads `pieceBytes` times a whole number at a time, and the
    // packet is cut back into pieces of `pieceBytes`, the packets it would otherwise give.
    AVCodecID directCodec = AV_CODEC_ID_NONE;  // NONE: through the library's decoder
    std::size_t frameBytes = 0;
    std::size_t pieceBytes = 0;
    std::size_t pieceAt = 0;  // of the held packet
    bool holding = false;

    // Sets up the direct path where it applies; the library's decoder stays open either way.
    void chooseDirect() {
        const AVCodecParameters* par = fmt->streams[track]->codecpar;
        const int bytes = directSampleBytes(par->codec_id);
        const int ch = codec->ch_layout.nb_channels;
        if (!bytes || ch <= 0 || codec->sample_rate <= 0 || std::string_view(fmt->iformat->name) != "wav") return;
        // The PCM decoder takes frames of channels x sample bytes; the demuxer cuts packets
        // by the header's block size. Only where the two agree.
        if (par->block_align != ch * bytes) return;
        int64_t size = 0;
        if (av_opt_get_int(fmt->priv_data, "max_size", 0, &size) < 0 || size <= 0) return;
        // The demuxer's packet size: its limit, at least one block, in whole blocks.
        const int64_t block = par->block_align;
        if (block > 1) size = std::max(size, block) / block * block;
        const int64_t larger = size * std::max<int64_t>(1, (1 << 17) / size + 1);
        if (larger > (1 << 22) || av_opt_set_int(fmt->priv_data, "max_size", larger, 0) < 0) return;
        directCodec = par->codec_id;
        frameBytes = std::size_t(ch) * std::size_t(bytes);
        pieceBytes = std::size_t(size);
    }

    DecodeStep nextDirect(std::vector<float>& out, std::size_t& count, std::uint32_t& channels, std::uint32_t& rate) {
        for (;;) {
            if (holding && pieceAt < std::size_t(packet->size)) {
                const std::size_t bytes = std::min(pieceBytes, std::size_t(packet->size) - pieceAt);
                const unsigned char* in = packet->data + pieceAt;
                pieceAt += bytes;
                // A piece shorter than a frame is a malformed packet to the PCM decoder,
                // which skips it; a partial frame at the end of a piece is dropped.
                const std::size_t frames = bytes / frameBytes;
                if (frames == 0) continue;
                channels = std::uint32_t(codec->ch_layout.nb_channels);
                rate = std::uint32_t(codec->sample_rate);
                count = frames * channels;
                if (out.size() < count) out.resize(count);
                convertPcm(directCodec, in, count, out.data());
                return {DecodeStep::Buffer, {}};
            }
            if (holding) {
                av_packet_unref(packet);
                holding = false;
            }
            int rc = av_read_frame(fmt, packet);
            if (rc < 0) {
                // As on the decoder's path: the end of the file, also where it comes too
                // early, ends the stream; the PCM decoder holds nothing back.
                if (rc == AVERROR_EOF || avio_feof(io)) return {DecodeStep::End, {}};
                return {DecodeStep::Failure, "Lesefehler: " + libraryError(rc)};
            }
            if (packet->stream_index != track) {
                av_packet_unref(packet);
                continue;
            }
            holding = true;
            pieceAt = 0;
        }
    }

    // Makes a fresh read context over the file from `base` on and probes it; true when a
    // container the widget reads was recognised.
    bool probeAt(off_t base, const AVInputFormat*& container) {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        src.base = base;
        if (::lseek(src.fd, base, SEEK_SET) != base) return false;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
        if (!buffer) return false;
        io = avio_alloc_context(buffer, kReadBuffer, 0, &src, readFd, nullptr, seekFd);
        if (!io) {
            av_free(buffer);
            return false;
        }
        container = nullptr;
        return av_probe_input_buffer2(io, &container, "", nullptr, 0, kProbeLimit) >= 0 && container &&
               containerAllowed(container);
    }

    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        if (src.fd >= 0) ::close(src.fd);
    }

    // Converts the decoder's current frame. False when the frame holds no sample format
    // we know (treated as a decode fault of that packet).
    bool convert(std::vector<float>& out, std::size_t& count, std::uint32_t& channels, std::uint32_t& rate) {
        const int ch = frame->ch_layout.nb_channels;
        channels = std::uint32_t(ch < 0 ? 0 : ch);
        rate = std::uint32_t(frame->sample_rate < 0 ? 0 : frame->sample_rate);
        count = std::size_t(frame->nb_samples) * channels;
        if (out.size() < count) out.resize(count);
        if (count == 0) return true;
        float* o = out.data();
        switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
        case AV_SAMPLE_FMT_U8: interleave<uint8_t>(frame, ch, o, 1.0f / 128.0f, 128.0f); return true;
        case AV_SAMPLE_FMT_S16: interleave<int16_t>(frame, ch, o, 1.0f / 32768.0f, 0.0f); return true;
        case AV_SAMPLE_FMT_S32: interleaveExact<int32_t>(frame, ch, o, 1.0 / 2147483648.0, 0.0); return true;
        case AV_SAMPLE_FMT_S64: interleaveExact<int64_t>(frame, ch, o, 1.0 / 9223372036854775808.0, 0.0); return true;
        case AV_SAMPLE_FMT_FLT: interleave<float>(frame, ch, o, 1.0f, 0.0f); return true;
        case AV_SAMPLE_FMT_DBL: interleaveExact<double>(frame, ch, o, 1.0, 0.0); return true;
        default: return false;
        }
    }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;
bool Decoder::direct() const { return impl_->directCodec != AV_CODEC_ID_NONE; }

std::unique_ptr<Decoder> Decoder::open(const std::string& path, std::string& error, Path path_) {
    // The library's own console messages mean nothing to the widget's user.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto d = std::make_unique<Impl>();
    // Without O_NONBLOCK a dropped named pipe would hold the open until some other process
    // writes to it, and the page would wait for ever. Regular files ignore the flag; a pipe
    // or device that has nothing to read fails the probe like any other unreadable input.
    d->src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d->src.fd < 0) {
        error = "Datei kann nicht geöffnet werden: " + osError(errno);
        return nullptr;
    }
    const std::string unsupported = "Format wird nicht unterstützt";

    // Content only: no file name is given, so the extension plays no part. A stream that
    // does not start with a known container gets a second look from each container
    // signature found within the first MiB.
    const AVInputFormat* container = nullptr;
    if (!d->probeAt(0, container)) {
        bool found = false;
        for (off_t offset : signatureOffsets(d->src.fd))
            if ((found = d->probeAt(offset, container))) break;
        if (!found) {
            error = unsupported;
            return nullptr;
        }
    }
    d->fmt = avformat_alloc_context();
    if (!d->fmt) {
        error = unsupported;
        return nullptr;
    }
    d->fmt->pb = d->io;
    d->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);  // no gapless trimming from edit lists
    int rc = avformat_open_input(&d->fmt, "", container, &options);
    av_dict_free(&options);
    if (rc < 0) {  // the context is freed by the failed open
        error = unsupported;
        return nullptr;
    }

    // Non-audio streams (video, cover pictures, subtitles) count as tracks without a codec.
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i) {
        const AVCodecParameters* par = d->fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
            d->track = int(i);
            break;
        }
    }
    if (d->track < 0) {
        error = "Keine Audiospur gefunden";
        return nullptr;
    }
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i)
        if (int(i) != d->track) d->fmt->streams[i]->discard = AVDISCARD_ALL;

    AVStream* stream = d->fmt->streams[d->track];
    const AVCodec* codec = codecAllowed(stream->codecpar->codec_id) ? avcodec_find_decoder(stream->codecpar->codec_id)
                                                                    : nullptr;
    d->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!d->codec || avcodec_parameters_to_context(d->codec, stream->codecpar) < 0) {
        error = "Codec wird nicht unterstützt";
        return nullptr;
    }
    d->codec->pkt_timebase = stream->time_base;
    d->codec->thread_count = 1;
    // Encoder delay and padding stay in the decoded audio.
    d->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (avcodec_open2(d->codec, codec, nullptr) < 0) {
        error = "Codec wird nicht unterstützt";
        return nullptr;
    }
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->packet || !d->frame) {
        error = "Codec wird nicht unterstützt";
        return nullptr;
    }
    if (path_ == Path::Direct) d->chooseDirect();
    return std::unique_ptr<Decoder>(new Decoder(std::move(d)));
}

DecodeStep Decoder::next(std::vector<float>& samples, std::size_t& count, std::uint32_t& channels,
                         std::uint32_t& rate) {
    Impl& d = *impl_;
    if (d.directCodec != AV_CODEC_ID_NONE) return d.nextDirect(samples, count, channels, rate);
    for (;;) {
        if (d.inPacket || d.draining) {
            int rc = avcodec_receive_frame(d.codec, d.frame);
            if (rc == 0) {
                bool known = d.convert(samples, count, channels, rate);
                av_frame_unref(d.frame);
                if (known) return {DecodeStep::Buffer, {}};
                d.inPacket = false;  // an unknown sample layout: skip the packet's output
                continue;
            }
            if (rc == AVERROR(EAGAIN)) {
                d.inPacket = false;
                if (d.draining) return {DecodeStep::End, {}};
                continue;
            }
            if (rc == AVERROR_EOF) return {DecodeStep::End, {}};
            if (rc == AVERROR_INVALIDDATA) {  // malformed packet: skip it
                d.inPacket = false;
                if (d.draining) return {DecodeStep::End, {}};
                continue;
            }
            return {DecodeStep::Failure, "Dekodierfehler: " + libraryError(rc)};
        }

        int rc = av_read_frame(d.fmt, d.packet);
        if (rc < 0) {
            // The end of the file, also where it comes too early, ends the stream.
            if (rc == AVERROR_EOF || avio_feof(d.io)) {
                d.draining = true;
                avcodec_send_packet(d.codec, nullptr);
                continue;
            }
            return {DecodeStep::Failure, "Lesefehler: " + libraryError(rc)};
        }
        if (d.packet->stream_index != d.track) {
            av_packet_unref(d.packet);
            continue;
        }
        rc = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (rc == 0) {
            d.inPacket = true;
            continue;
        }
        if (rc == AVERROR_INVALIDDATA) continue;  // malformed packet: skip it
        return {DecodeStep::Failure, "Dekodierfehler: " + libraryError(rc)};
    }
}

}  // namespace tamsel::core
