// Film details through libavformat, over the mapped bytes by an I/O context
// of our own: the container's header gives length, picture size and codecs;
// packets are looked at only when the header leaves them out.
//
// libavformat and the hundred-odd libraries it needs are loaded on the first
// film, not at every start of the program and of each worker.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/media_parsers.h"

namespace {

// The functions used, from the libraries loaded by name (the versions the
// headers are of).
struct AvFunctions {
    // decltype only looks at the declarations, so the pointers get their exact types from the
    // headers without the program being linked to the libraries.
    decltype(&::avformat_alloc_context) allocFormat;
    decltype(&::avio_alloc_context) allocIo;
    decltype(&::avio_context_free) freeIo;
    decltype(&::avformat_open_input) openInput;
    decltype(&::avformat_find_stream_info) findStreamInfo;
    decltype(&::avformat_close_input) closeInput;
    decltype(&::av_malloc) malloc;
    decltype(&::av_free) free;
    decltype(&::av_freep) freep;
    decltype(&::av_dict_set) dictSet;
    decltype(&::av_dict_get) dictGet;
    decltype(&::av_dict_free) dictFree;
    decltype(&::av_log_set_level) logSetLevel;
    decltype(&::avcodec_get_name) codecName;
};

// F is deduced from the field, so each symbol is cast to the type of the pointer it fills.
template <class F>
bool take(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

// Loaded once; nullptr when the libraries are not there.
const AvFunctions* avFunctions() {
    static AvFunctions av;
    // Runs once, and a failure is remembered too: later films do not try the load again.
    static const bool loaded = [] {
        // The major version must be that of the headers, because the code below reads fields of
        // the libraries' structs directly and their layout may differ between major versions.
        std::string formatName = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
        std::string codecName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
        std::string utilName = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
        // RTLD_NOW makes unresolved functions fail here and not in the middle of a film. The
        // handles are not closed, as the pointers in av must stay valid.
        void* format = ::dlopen(formatName.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* codec = ::dlopen(codecName.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* util = ::dlopen(utilName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!format || !codec || !util) return false;
        bool ok = take(format, "avformat_alloc_context", av.allocFormat) &&
                  take(format, "avio_alloc_context", av.allocIo) && take(format, "avio_context_free", av.freeIo) &&
                  take(format, "avformat_open_input", av.openInput) &&
                  take(format, "avformat_find_stream_info", av.findStreamInfo) &&
                  take(format, "avformat_close_input", av.closeInput) && take(util, "av_malloc", av.malloc) &&
                  take(util, "av_free", av.free) && take(util, "av_freep", av.freep) &&
                  take(util, "av_dict_set", av.dictSet) && take(util, "av_dict_get", av.dictGet) &&
                  take(util, "av_dict_free", av.dictFree) && take(util, "av_log_set_level", av.logSetLevel) &&
                  take(codec, "avcodec_get_name", av.codecName);
        if (ok) av.logSetLevel(AV_LOG_QUIET);
        return ok;
    }();
    return loaded ? &av : nullptr;
}

// The film's bytes and the read position. readMapped and seekMapped keep at between 0 and size, on
// which the subtraction and the copy depend.
struct Mapped {
    const unsigned char* data;
    int64_t size;
    int64_t at = 0;
};

int readMapped(void* opaque, uint8_t* buffer, int count) {
    auto* m = static_cast<Mapped*>(opaque);
    int64_t n = std::min<int64_t>(count, m->size - m->at);
    // libavformat expects the end as AVERROR_EOF, not as 0. With 100 bytes and at 90, a request
    // for 32768 copies 10, and the next call ends here.
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(buffer, m->data + m->at, size_t(n));
    m->at += n;
    return int(n);
}

int64_t seekMapped(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<Mapped*>(opaque);
    // This is a question about the length, not a move, so at stays as it is.
    if (whence & AVSEEK_SIZE) return m->size;
    // The mask removes flag bits that libavformat may add to whence, such as AVSEEK_FORCE.
    int64_t base = (whence & 3) == SEEK_CUR ? m->at : (whence & 3) == SEEK_END ? m->size : 0;
    int64_t to = base + offset;
    // A move to size itself is allowed; the next read then reports the end.
    if (to < 0 || to > m->size) return -1;
    m->at = to;
    return to;
}

// The format and I/O contexts of one film, freed together.
struct Opened {
    const AvFunctions* av;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    ~Opened() {
        // The format goes first because it still refers to io through pb. Both pointers may be
        // null when open gave up halfway.
        if (format) av->closeInput(&format);
        if (io) {
            // The buffer is freed through io because libavformat may have replaced the one that
            // open allocated, and freeing the context does not free it.
            av->freep(&io->buffer);
            av->freeIo(&io);
        }
    }
};

constexpr int ioBufferBytes = 32 * 1024;

// Fills o step by step and leaves whatever it made to the destructor of Opened, also on failure.
// The I/O context keeps the address of mapped, so mapped must outlive o.
bool open(Opened& o, Mapped& mapped) {
    const AvFunctions* av = o.av;
    auto* buffer = static_cast<unsigned char*>(av->malloc(ioBufferBytes));
    if (!buffer) return false;
    o.io = av->allocIo(buffer, ioBufferBytes, 0, &mapped, readMapped, nullptr, seekMapped);
    if (!o.io) {
        // No context has taken the buffer over yet, so the destructor could not find it.
        av->free(buffer);
        return false;
    }
    o.format = av->allocFormat();
    if (!o.format) return false;
    o.format->pb = o.io;
    // Tells libavformat that pb is the caller's, so closeInput leaves it for Opened to free.
    o.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A header-sized probe: the film's packets are not what we are after.
    AVDictionary* options = nullptr;
    // At most 1000000 bytes, and below 1000000 microseconds, which is one second of film.
    av->dictSet(&options, "probesize", "1000000", 0);
    av->dictSet(&options, "analyzeduration", "1000000", 0);
    // On failure avformat_open_input frees the format and sets the pointer to null, so the
    // destructor does not close it twice.
    int rc = av->openInput(&o.format, nullptr, nullptr, &options);
    // Options that were not used are still in the dictionary after the call.
    av->dictFree(&options);
    return rc == 0;
}

// Tells whether the packets can be left alone: the length is known, there are streams, and each
// video stream has its picture size. Audio streams need nothing more, as their codec is all that
// readStreams takes.
bool headerIsEnough(const AVFormatContext* f) {
    if (f->duration == AV_NOPTS_VALUE || f->nb_streams == 0) return false;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* p = f->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) return false;
    }
    return true;
}

void readStreams(const AvFunctions* av, const AVFormatContext* f, MediaDetails& details) {
    // The duration is in units of AV_TIME_BASE, a millionth of a second, and half a second is
    // added to round it: 90600000 becomes 91.
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        details.set(media_key::duration, std::to_string((f->duration + AV_TIME_BASE / 2) / AV_TIME_BASE));
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* p = f->streams[i]->codecpar;
        // A codec already set means that an earlier stream has been taken, so the first film
        // stream and the first sound stream count.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !details.field(media_key::videoCodec)) {
            // Skipped before anything is set; otherwise a cover picture stored ahead of the film
            // would give its codec and size.
            if (f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art
            details.set(media_key::videoCodec, av->codecName(p->codec_id));
            if (p->width > 0 && p->height > 0) {
                details.set(media_key::width, std::to_string(p->width));
                details.set(media_key::height, std::to_string(p->height));
            }
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && !details.field(media_key::audioCodec)) {
            details.set(media_key::audioCodec, av->codecName(p->codec_id));
        }
    }
    if (const AVDictionaryEntry* t = av->dictGet(f->metadata, "title", nullptr, 0))
        details.set(media_key::title, t->value);
}

}  // namespace

void readVideoDetails(const unsigned char* data, size_t size, MediaDetails& details) {
    const AvFunctions* av = avFunctions();
    if (!av) {
        details.refusal = "the film library could not be loaded";
        return;
    }
    Mapped mapped{data, int64_t(size)};
    // Declared after mapped and so destroyed before it, which keeps the bytes' cursor valid while
    // the contexts are closed.
    Opened o{av};
    if (!open(o, mapped)) {
        details.refusal = "the film format is not known";
        return;
    }
    // findStreamInfo reads and may decode packets, so it runs only when the header falls short.
    // Its failure ends the reading before any detail is set.
    if (!headerIsEnough(o.format) && av->findStreamInfo(o.format, nullptr) < 0) {
        details.refusal = "the film's streams could not be read";
        return;
    }
    readStreams(av, o.format, details);
}
