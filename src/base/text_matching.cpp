#include "base/text_matching.h"

#include <utf8proc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text.h"

namespace {

constexpr auto foldOptions = utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
constexpr utf8proc_ssize_t shortText = 256;

// NFC and Unicode case folding by the library; false when the text is not
// UTF-8. A text of up to 256 code points is folded on the stack.
bool composeAndFold(std::string& text) {
    utf8proc_int32_t codes[shortText];
    utf8proc_ssize_t n = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                            utf8proc_ssize_t(text.size()), codes, shortText, foldOptions);
    if (n < 0) return false;
    if (n <= shortText) {
        n = utf8proc_normalize_utf32(codes, n, foldOptions);
        if (n < 0) return false;
        n = utf8proc_reencode(codes, n, foldOptions);
        if (n < 0) return false;
        text.assign(reinterpret_cast<const char*>(codes), size_t(n));
        return true;
    }
    utf8proc_uint8_t* folded = nullptr;
    utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                           utf8proc_ssize_t(text.size()), &folded, foldOptions);
    if (length < 0) return false;
    text.assign(reinterpret_cast<const char*>(folded), size_t(length));
    std::free(folded);
    return true;
}

// The fold of one code point, ready to append: the library's fold with a-z
// made A-Z. A code point folds alone when nothing before it can change its
// fold nor it the fold before: it and the first code point of its folded
// decomposition are starters (combining class 0, no mark) that never
// compose with what comes before (the Hangul vowel and final jamo do). Such
// a text folds as the folds of its code points one after another; the rest
// goes to the library a stretch at a time.
struct PointFold {
    static constexpr uint8_t notAlone = 0xFF;
    uint8_t length = notAlone;
    char bytes[7];
};

bool isStarter(utf8proc_int32_t point) {
    const utf8proc_property_t* property = utf8proc_get_property(point);
    bool mark = property->category == UTF8PROC_CATEGORY_MN || property->category == UTF8PROC_CATEGORY_MC ||
                property->category == UTF8PROC_CATEGORY_ME;
    bool jamo = point >= 0x1160 && point <= 0x11FF;
    return property->combining_class == 0 && !mark && !jamo;
}

PointFold foldOfPoint(char32_t point) {
    PointFold fold;
    utf8proc_int32_t codes[32];
    int boundary = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(utf8proc_int32_t(point), codes, 32, foldOptions, &boundary);
    if (n <= 0 || n > 32 || !isStarter(utf8proc_int32_t(point)) || !isStarter(codes[0])) return fold;
    std::string text;
    appendUtf8(text, point);
    if (!composeAndFold(text) || text.size() > sizeof fold.bytes) return fold;
    upperCaseInPlace(text);
    fold.length = uint8_t(text.size());
    std::memcpy(fold.bytes, text.data(), text.size());
    return fold;
}

// The folds of code points, 64 to a page, a page made when a text first
// needs one of its code points and shared by every thread from then on.
constexpr int pageBits = 6;
struct FoldPage {
    std::array<PointFold, 1 << pageBits> points;
};
std::array<std::atomic<FoldPage*>, (0x110000 >> pageBits)> foldPages;

const PointFold& pointFold(char32_t point) {
    std::atomic<FoldPage*>& slot = foldPages[point >> pageBits];
    FoldPage* page = slot.load(std::memory_order_acquire);
    if (!page) {
        auto made = std::make_unique<FoldPage>();
        char32_t first = point & ~char32_t((1 << pageBits) - 1);
        for (char32_t k = 0; k < made->points.size(); ++k)
            if (first + k < 0xD800 || first + k > 0xDFFF) made->points[k] = foldOfPoint(first + k);
        if (slot.compare_exchange_strong(page, made.get(), std::memory_order_acq_rel)) page = made.release();
    }
    return page->points[point & ((1 << pageBits) - 1)];
}

// Stretches that fold together (a letter and its decomposed accents, as
// macOS writes names) recur from name to name: the library's fold of the
// last ones is kept, a small table on each thread.
struct StretchSlot {
    uint8_t keyLength = 0, foldLength = 0;
    char key[22], fold[24];
};
constexpr size_t stretchSlots = 256;
thread_local std::unique_ptr<std::array<StretchSlot, stretchSlots>> stretchFolds;

size_t stretchSlotOf(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash % stretchSlots;
}

// Appends the fold of a stretch that begins with a code point that folds
// alone (or the text's start) and holds ones that do not.
bool appendStretchFold(std::string& out, std::string_view stretch) {
    if (!stretchFolds) stretchFolds = std::make_unique<std::array<StretchSlot, stretchSlots>>();
    StretchSlot& slot = (*stretchFolds)[stretchSlotOf(stretch)];
    if (slot.keyLength && std::string_view(slot.key, slot.keyLength) == stretch) {
        out.append(slot.fold, slot.foldLength);
        return true;
    }
    std::string folded(stretch);
    if (!composeAndFold(folded)) return false;
    upperCaseInPlace(folded);
    out += folded;
    if (stretch.size() <= sizeof slot.key && folded.size() <= sizeof slot.fold) {
        slot.keyLength = uint8_t(stretch.size());
        slot.foldLength = uint8_t(folded.size());
        std::memcpy(slot.key, stretch.data(), stretch.size());
        std::memcpy(slot.fold, folded.data(), folded.size());
    }
    return true;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The fold of text appended to out, which holds nothing of it yet; false
// when text is not UTF-8.
bool appendFold(std::string& out, std::string_view text) {
    size_t stretch = 0;              // where the last code point that folds alone begins
    size_t stretchOut = out.size();  // and where its fold begins in out
    bool joined = false;             // code points after it fold with it
    auto closeStretch = [&](size_t end) {
        if (!joined) return true;
        joined = false;
        out.resize(stretchOut);
        return appendStretchFold(out, text.substr(stretch, end - stretch));
    };
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            // A run of ASCII at once; its last letter may take an accent.
            size_t end = i + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
            if (!closeStretch(i)) return false;
            size_t at = out.size();
            out.append(text.substr(i, end - i));
            for (size_t k = at; k < out.size(); ++k) out[k] = upperAscii(out[k]);
            stretch = end - 1;
            stretchOut = out.size() - 1;
            i = end;
            continue;
        }
        char32_t point;
        int length = utf8SequenceAt(text, i, &point);
        if (length == 0) return false;
        const PointFold& fold = pointFold(point);
        if (fold.length == PointFold::notAlone) {
            joined = true;
            i += size_t(length);
            continue;
        }
        if (!closeStretch(i)) return false;
        stretch = i;
        stretchOut = out.size();
        out.append(fold.bytes, fold.length);
        i += size_t(length);
    }
    return closeStretch(text.size());
}

}  // namespace

bool isAsciiText(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string_view foldInto(std::string& buffer, std::string_view text) {
    buffer.clear();
    if (!appendFold(buffer, text)) {
        // Text that is not UTF-8 keeps the ASCII rule alone.
        buffer.assign(text);
        upperCaseInPlace(buffer);
    }
    return buffer;
}

void foldForMatching(std::string& text) {
    std::string folded;
    foldInto(folded, text);
    text.swap(folded);
}

std::string foldedForMatching(std::string_view text) {
    std::string out;
    foldInto(out, text);
    return out;
}

std::string foldedByLibrary(std::string_view text) {
    std::string out(text);
    composeAndFold(out);
    upperCaseInPlace(out);
    return out;
}

void resetTextMatching() {
    for (std::atomic<FoldPage*>& slot : foldPages) delete slot.exchange(nullptr);
    stretchFolds.reset();
}
