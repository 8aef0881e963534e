#pragma once
// Folds what a picture depends on into one 64-bit key, to tell a frame or a layer that would
// repeat the last one. Eight bytes at a time, each step invertible, so any one changed value
// changes the key; keys of long point lists stay cheap to check on every frame.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace kv {

class Digest {
public:
    Digest& add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            fold(word);
        }
        uint64_t tail = bytes - i;  // the count of tail bytes keeps "ab"+"" apart from "a"+"b"
        for (; i < bytes; ++i) tail = (tail << 8) | p[i];
        fold(tail);
        return *this;
    }
    Digest& add(std::string_view text) {
        add(text.size());
        return add(text.data(), text.size());
    }
    Digest& add(const std::string& text) { return add(std::string_view(text)); }
    Digest& add(const char* text) { return add(std::string_view(text ? text : "")); }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    Digest& add(const T& value) {
        return add(&value, sizeof value);
    }
    uint64_t value() const { return hash_; }

private:
    void fold(uint64_t word) {
        hash_ = (hash_ ^ word) * 0xff51afd7ed558ccdull;
        hash_ ^= hash_ >> 29;
    }
    uint64_t hash_ = 14695981039346656037ull;
};

}  // namespace kv
