// Bytes stored one after another into a string used as a buffer, without a
// check for each byte: room(n) makes space for the next n bytes (the string
// grows, and keeps its size as the buffer's), put() then only copies.
// made() is what was stored so far; clear() starts again at the front.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

class ByteSpan {
public:
    explicit ByteSpan(std::string& buffer, size_t least = 4096) : buffer_(buffer) {
        if (buffer_.size() < least) buffer_.resize(least);
        at = buffer_.data();
        end_ = at + buffer_.size();
    }
    void room(size_t n) {
        if (size_t(end_ - at) < n) grow(n);
    }
    void put(std::string_view text) {
        if (text.empty()) return;  // its data may be null
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void put(char c) { *at++ = c; }
    size_t size() const { return size_t(at - buffer_.data()); }
    std::string_view made() const { return {buffer_.data(), size()}; }
    void clear() { at = buffer_.data(); }

    char* at;  // where the next byte goes; room() must have been made for it

private:
    void grow(size_t n) {
        size_t used = size();
        buffer_.resize(std::max(buffer_.size() * 2, used + n));
        at = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.size();
    }
    std::string& buffer_;
    char* end_;
};
