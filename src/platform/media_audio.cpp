// Song details through TagLib, over the mapped bytes by a read-only stream
// of our own (TagLib's byte vector stream would copy the whole file).
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tiostream.h>

#include <algorithm>

#include "platform/media_parsers.h"

namespace {

class MappedStream : public TagLib::IOStream {
public:
    MappedStream(const unsigned char* data, size_t size, std::string name)
        : data(data), size(long(std::min<size_t>(size, 0x7fffffff))), fileName(std::move(name)) {}
    TagLib::FileName name() const override { return fileName.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        long count = long(std::min<unsigned long>(length, static_cast<unsigned long>(size - at)));
        TagLib::ByteVector block(reinterpret_cast<const char*>(data) + at, unsigned(count));
        at += count;
        return block;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override {
        long base = p == Beginning ? 0 : p == Current ? at : size;
        long to = base + offset;
        at = std::clamp(to, 0L, size);
    }
    long tell() const override { return at; }
    long length() override { return size; }
    void truncate(long) override {}

private:
    const unsigned char* data;
    long size;
    long at = 0;
    std::string fileName;
};

class Quiet : public TagLib::DebugListener {
    void printMessage(const TagLib::String&) override {}
};

// TagLib guesses the format by the ending first; a name without one makes
// it look at the content.
std::string streamName(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? "file" : "file" + std::string(name.substr(dot));
}

std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

}  // namespace

void readAudioDetails(const unsigned char* data, size_t size, std::string_view name, MediaDetails& details) {
    static Quiet quiet;
    TagLib::setDebugListener(&quiet);
    try {
        MappedStream stream(data, size, streamName(name));
        TagLib::FileRef file(&stream, true, TagLib::AudioProperties::Fast);
        if (file.isNull()) {
            details.refusal = "the audio format is not known";
            return;
        }
        if (const TagLib::Tag* tag = file.tag()) {
            details.set(media_key::artist, utf8(tag->artist()));
            details.set(media_key::album, utf8(tag->album()));
            details.set(media_key::title, utf8(tag->title()));
            if (tag->year()) details.set(media_key::year, std::to_string(tag->year()));
            if (tag->track()) details.set(media_key::track, std::to_string(tag->track()));
            details.set(media_key::genre, utf8(tag->genre()));
        }
        if (const TagLib::AudioProperties* p = file.audioProperties()) {
            if (p->lengthInMilliseconds() > 0)
                details.set(media_key::duration, std::to_string((p->lengthInMilliseconds() + 500) / 1000));
            if (p->bitrate() > 0) details.set(media_key::bitrate, std::to_string(p->bitrate()));
        }
    } catch (const std::exception& e) { details.refusal = "the song could not be read: " + cleanMediaText(e.what()); }
}
