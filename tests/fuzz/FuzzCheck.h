#pragma once

// Checks of the fuzz targets: a failed check reports the input that broke it
// and aborts, so both the bounded driver and libFuzzer keep the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvfuzz {

// The input being run, for the report of a failed check.
inline const uint8_t*& currentData() {
    static const uint8_t* data = nullptr;
    return data;
}
inline size_t& currentSize() {
    static size_t size = 0;
    return size;
}

[[noreturn]] inline void fail(const char* condition, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\ninput (%zu bytes, escaped):\n", file, line, condition,
                 detail.c_str(), currentSize());
    for (size_t i = 0; i < currentSize(); ++i) {
        unsigned char c = currentData()[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') std::fputc(c, stderr);
        else std::fprintf(stderr, "\\x%02x", c);
    }
    std::fputc('\n', stderr);
    std::abort();
}

} // namespace qvfuzz

#define FUZZ_CHECK(condition, detail)                                            \
    do {                                                                         \
        if (!(condition)) qvfuzz::fail(#condition, __FILE__, __LINE__, (detail)); \
    } while (0)

// Each target defines this, as libFuzzer expects it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
