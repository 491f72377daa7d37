// Film details through libavformat, over the mapped bytes by an I/O context
// of our own: the container's header gives length, picture size and codecs;
// packets are looked at only when the header leaves them out.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>

#include "platform/media_parsers.h"

namespace {

struct Mapped {
    const unsigned char* data;
    int64_t size;
    int64_t at = 0;
};

int readMapped(void* opaque, uint8_t* buffer, int count) {
    auto* m = static_cast<Mapped*>(opaque);
    int64_t n = std::min<int64_t>(count, m->size - m->at);
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(buffer, m->data + m->at, size_t(n));
    m->at += n;
    return int(n);
}

int64_t seekMapped(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<Mapped*>(opaque);
    if (whence & AVSEEK_SIZE) return m->size;
    int64_t base = (whence & 3) == SEEK_CUR ? m->at : (whence & 3) == SEEK_END ? m->size : 0;
    int64_t to = base + offset;
    if (to < 0 || to > m->size) return -1;
    m->at = to;
    return to;
}

// The format and I/O contexts of one film, freed together.
struct Opened {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    ~Opened() {
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

constexpr int ioBufferBytes = 32 * 1024;

bool open(Opened& o, Mapped& mapped) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
    if (!buffer) return false;
    o.io = avio_alloc_context(buffer, ioBufferBytes, 0, &mapped, readMapped, nullptr, seekMapped);
    if (!o.io) {
        av_free(buffer);
        return false;
    }
    o.format = avformat_alloc_context();
    if (!o.format) return false;
    o.format->pb = o.io;
    o.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A header-sized probe: the film's packets are not what we are after.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "1000000", 0);
    av_dict_set(&options, "analyzeduration", "1000000", 0);
    int rc = avformat_open_input(&o.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    return rc == 0;
}

bool headerIsEnough(const AVFormatContext* f) {
    if (f->duration == AV_NOPTS_VALUE || f->nb_streams == 0) return false;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* p = f->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) return false;
    }
    return true;
}

void readStreams(const AVFormatContext* f, MediaDetails& details) {
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        details.set(media_key::duration, std::to_string((f->duration + AV_TIME_BASE / 2) / AV_TIME_BASE));
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* p = f->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !details.field(media_key::videoCodec)) {
            if (f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art
            details.set(media_key::videoCodec, avcodec_get_name(p->codec_id));
            if (p->width > 0 && p->height > 0) {
                details.set(media_key::width, std::to_string(p->width));
                details.set(media_key::height, std::to_string(p->height));
            }
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && !details.field(media_key::audioCodec)) {
            details.set(media_key::audioCodec, avcodec_get_name(p->codec_id));
        }
    }
    if (const AVDictionaryEntry* t = av_dict_get(f->metadata, "title", nullptr, 0))
        details.set(media_key::title, t->value);
}

}  // namespace

void readVideoDetails(const unsigned char* data, size_t size, MediaDetails& details) {
    av_log_set_level(AV_LOG_QUIET);
    Mapped mapped{data, int64_t(size)};
    Opened o;
    if (!open(o, mapped)) {
        details.refusal = "the film format is not known";
        return;
    }
    if (!headerIsEnough(o.format) && avformat_find_stream_info(o.format, nullptr) < 0) {
        details.refusal = "the film's streams could not be read";
        return;
    }
    readStreams(o.format, details);
}
