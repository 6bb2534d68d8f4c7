#pragma once
// A raw DEFLATE decoder with a cap on its output: decodes one whole stream of stored, fixed and
// dynamic blocks held in memory. Every failure is a std::runtime_error with a Chinese sentence for
// the user; nothing partial is returned.

#include <array>
#include <cstdint>
#include <string>

namespace ov::line_a::zip {

class Inflater {
public:
    // One canonical Huffman code: how many symbols have each code length (count[0]: those without
    // a code) and the symbols in canonical order.
    struct Huff {
        std::array<int16_t, 16> count{};
        std::array<int16_t, 320> symbol{};
    };

    // input stays owned by the caller and must outlive run(); at most cap bytes are produced.
    Inflater(const uint8_t* input, uint64_t inputLength, uint64_t cap)
        : input_(input), inputLength_(inputLength), cap_(cap) {}

    // Decodes the whole stream; input after the final block is ignored. Call once.
    std::string run();

    // Fills h from n code lengths (each 0..15): 0 for a complete code, a negative number for an
    // over-subscribed one, the number of unused codes for an incomplete one.
    static int construct(Huff& h, const int16_t* lengths, int n);

private:
    [[noreturn]] static void fail(const char* message);
    uint32_t bits(int need);
    void put(char byte);
    void stored();
    void fixed();
    void dynamic();
    void codes(const Huff& lengthCode, const Huff& distanceCode);
    int decode(const Huff& h);

    const uint8_t* input_;
    uint64_t inputLength_;
    uint64_t position_ = 0;
    uint64_t cap_;
    uint32_t bitBuffer_ = 0;
    int32_t bitCount_ = 0;
    std::string output_; // also the whole window of back-references
};

} // namespace ov::line_a::zip
