// A bounded random driver for the fuzz targets where the compiler has no
// libFuzzer: it runs the seed inputs, then random mutations of them (byte
// changes, tokens of the formats under test, repeated slices that build deep
// nesting, splices) for a fixed time. The run is reproducible from the seed
// it prints; an input that fails a check or a sanitizer is written to a file.
//
//   fuzz_target [--seconds N] [--seed S] [corpus directory...] [input file...]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"

extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

const std::string kTokens[] = {
    "{", "}", "[", "]", "\"", ":", ",", "\\u0000", "\\u0001", "\\ud800", "\\\"", "1e400", "-1e400", "-0", "-0.0",
    "0.1", "1e-400", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "4294967296",
    "2147483648", "NaN", "Infinity", "0x1F", "true", "false", "null", "\"x\"", "\"origin\"", "\"_origin\"",
    "\"size\"", "\"_size\"", "\"width\"", "\"_height\"", "\"t\"", "\"args\"", "\"id\"", "\"12.5px\"", "\xc3\xa9",
    "\xf0\x9f\x98\x80", "\xff", "\xef\xbf\xbf", "<dict>", "</dict>", "<dict/>", "<array>", "</array>", "<key>",
    "</key>", "<string>", "</string>", "<integer>", "</integer>", "<real>", "</real>", "<true/>", "<false/>",
    "<data>", "<date>", "<plist version=\"1.0\">", "</plist>", "<?xml version=\"1.0\"?>", "&amp;", "&lt;", "&#13;",
    "&#1;", "&#0;", "<![CDATA[", "]]>", "<!--", "-->", "<!DOCTYPE plist [<!ENTITY e \"ee\">]>", "&e;",
    std::string(1, '\0'),
};

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string gFailurePath;
std::string gCurrent;

void writeCurrentInput() {
    std::ofstream out(gFailurePath, std::ios::binary);
    out << gCurrent;
    std::fprintf(stderr, "fuzz: the failing input is in %s\n", gFailurePath.c_str());
}

void run(const std::string& input) {
    gCurrent = input;
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    qvfuzz::currentData() = data;
    qvfuzz::currentSize() = input.size();
    LLVMFuzzerTestOneInput(data, input.size());
}

class Mutator {
public:
    explicit Mutator(uint64_t seed) : random_(seed) {}

    std::string mutate(std::string input, const std::vector<std::string>& pool) {
        int steps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < steps; ++i) step(input, pool);
        if (input.size() > 1u << 16) input.resize(1u << 16);
        return input;
    }

private:
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    void step(std::string& s, const std::vector<std::string>& pool) {
        size_t at = below(s.size() + 1);
        switch (below(8)) {
        case 0: // flip a bit
            if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
            break;
        case 1: { // an interesting byte
            static const char bytes[] = {0, '\x7f', '\xff', '"', '\\', '[', '{', '<', '&', ':', ',', '9', '-', '\r'};
            if (!s.empty()) s[below(s.size())] = bytes[below(sizeof bytes)];
            break;
        }
        case 2:
        case 3: { // a token of the formats
            s.insert(at, kTokens[below(std::size(kTokens))]);
            break;
        }
        case 4: // drop a slice
            if (!s.empty()) s.erase(below(s.size()), 1 + below(std::min<size_t>(s.size(), 16)));
            break;
        case 5: { // repeat a slice, often many times: deep nesting, long texts
            if (s.empty()) break;
            size_t start = below(s.size());
            std::string slice = s.substr(start, 1 + below(std::min<size_t>(s.size() - start, 12)));
            size_t times = below(4) == 0 ? 1 + below(3000) : 1 + below(8);
            std::string repeated;
            for (size_t i = 0; i < times && repeated.size() < 40000; ++i) repeated += slice;
            s.insert(at, repeated);
            break;
        }
        case 6: { // splice in part of another input
            const std::string& other = pool[below(pool.size())];
            if (other.empty()) break;
            size_t start = below(other.size());
            s.insert(at, other.substr(start, 1 + below(other.size() - start)));
            break;
        }
        default: // cut the end
            s.resize(below(s.size() + 1));
            break;
        }
    }

    std::mt19937_64 random_;
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::string> pool;
    std::string name = std::filesystem::path(argv[0]).filename().string();
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (argument == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (std::filesystem::is_directory(argument)) {
            for (const auto& entry : std::filesystem::directory_iterator(argument))
                if (entry.is_regular_file()) pool.push_back(readWhole(entry.path()));
        } else if (std::filesystem::is_regular_file(argument)) {
            // A single file replays that input only.
            gFailurePath = name + "-replay";
            run(readWhole(argument));
            std::printf("%s: the input ran cleanly\n", name.c_str());
            return 0;
        }
    }
    if (pool.empty()) pool.push_back("");
    gFailurePath = name + "-failure-" + std::to_string(seed);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(writeCurrentInput);
    std::signal(SIGABRT, [](int) {
        writeCurrentInput();
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    });
    std::printf("%s: seed %llu, %zu seed inputs, %.0f s\n", name.c_str(), static_cast<unsigned long long>(seed),
                pool.size(), seconds);
    std::fflush(stdout);

    for (const auto& input : pool) run(input);
    Mutator mutator(seed);
    std::mt19937_64 chooser(seed ^ 0x9e3779b97f4a7c15ull);
    std::vector<std::string> recent = pool; // mutants are mutated further, a generation at a time
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 64; ++i, ++runs) {
            const std::string& base = recent[chooser() % recent.size()];
            std::string input = mutator.mutate(base, pool);
            run(input);
            if (chooser() % 8 == 0) {
                if (recent.size() < 256) recent.push_back(std::move(input));
                else recent[chooser() % recent.size()] = std::move(input);
            }
        }
        if (chooser() % 64 == 0) recent.assign(pool.begin(), pool.end()); // back to the seeds now and then
    }
    std::printf("%s: %llu inputs ran cleanly\n", name.c_str(), static_cast<unsigned long long>(runs + pool.size()));
    return 0;
}
