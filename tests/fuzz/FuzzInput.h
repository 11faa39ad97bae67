#pragma once
// Helpers for the fuzz targets: reading structured values off the fuzzer's bytes, and a check
// that aborts (so libFuzzer keeps the input) with both sides printed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tavro::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  bool Empty() const { return bytes_.empty(); }
  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return b;
  }
  // A piece of at most `max` bytes, its length taken from the next byte.
  std::string_view Piece(size_t max) {
    size_t n = std::min<size_t>(Byte() % (max + 1), bytes_.size());
    std::string_view piece = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return piece;
  }
  std::string_view Rest() {
    std::string_view rest = bytes_;
    bytes_ = {};
    return rest;
  }

 private:
  std::string_view bytes_;
};

// Builds a text from pieces picked by the input's bytes: the scanner's rules are about these
// pieces, and random bytes rarely form them.
template <size_t N>
std::string Pieces(Input& in, const char* const (&pieces)[N], size_t maxPieces = 200) {
  std::string text;
  for (size_t i = 0; i < maxPieces && !in.Empty(); ++i) text += pieces[in.Byte() % N];
  return text;
}

inline void Check(bool ok, const char* what, std::string_view input, std::string_view got,
                  std::string_view expected) {
  if (ok) return;
  std::fprintf(stderr, "MISMATCH %s\ninput:    [%.*s]\ngot:      [%.*s]\nexpected: [%.*s]\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(got.size()),
               got.data(), static_cast<int>(expected.size()), expected.data());
  std::abort();
}

}  // namespace tavro::fuzz
