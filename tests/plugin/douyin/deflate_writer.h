#pragma once
// Writes DEFLATE streams bit by bit, so tests can build exactly the blocks, codes and faults they
// need: stored blocks, fixed-code literals and matches, and dynamic blocks with chosen code lengths.

#include <cstdint>
#include <vector>

namespace douyin_test {

class DeflateWriter {
public:
    // count bits of value, least significant first.
    DeflateWriter& bits(uint32_t value, int count);
    // The canonical code of symbol among the code lengths, most significant bit first.
    DeflateWriter& code(const std::vector<int>& lengths, int symbol);

    // A stored block; inverse overrides the NLEN field.
    DeflateWriter& stored(bool last, const std::vector<uint8_t>& data, int inverse = -1);
    // Starts a fixed-code block.
    DeflateWriter& fixedBlock(bool last);
    DeflateWriter& literal(int symbol); // literal/length symbol of the fixed code (0..287)
    DeflateWriter& fixedMatch(int length, int distance);
    DeflateWriter& endOfBlock() { return literal(256); }

    // Starts a dynamic block whose code lengths are written one by one (no repeat symbols)
    // through a complete code-length code; the symbols then go through code(literals, ...) and
    // code(distances, ...).
    DeflateWriter& dynamicBlock(bool last, const std::vector<int>& literals, const std::vector<int>& distances);
    // The code-length code dynamicBlock uses: symbols 0..12 of 4 bits, 13..18 of 5 bits.
    static const std::vector<int>& lengthCode();
    // Writes the header of a dynamic block up to and including the code-length code lengths.
    DeflateWriter& dynamicHeader(bool last, int hlit, int hdist, const std::vector<int>& codeLengthLengths);

    std::vector<uint8_t> take();

private:
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int pendingBits_ = 0;
};

// The fixed literal/length code lengths.
const std::vector<int>& fixedLiteralLengths();

} // namespace douyin_test
