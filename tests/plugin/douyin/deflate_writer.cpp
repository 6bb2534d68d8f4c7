// A bit writer for hand-made DEFLATE streams.
#include "deflate_writer.h"

#include <stdexcept>

namespace douyin_test {

namespace {

// Index l stands for length symbol 257 + l. Entry 28 holds the longest match, 258, with no extra
// bits.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// A dynamic header sends the code-length code lengths in this order, not by symbol number, so a
// reader assigns them wrongly if it changes.
constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

} // namespace

// The unfinished byte stays in pending_ between calls, so consecutive fields share bytes and
// nothing is aligned unless a caller pads.
DeflateWriter& DeflateWriter::bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        pending_ |= ((value >> i) & 1u) << pendingBits_;
        if (++pendingBits_ == 8) {
            bytes_.push_back(static_cast<uint8_t>(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
    return *this;
}

// With lengthCode(), thirteen 4-bit codes start at 0, so the 5-bit codes start at (0 + 13) << 1 =
// 26; symbol 14 is the second of them and gets 27, written 11011.
DeflateWriter& DeflateWriter::code(const std::vector<int>& lengths, int symbol) {
    const int length = lengths.at(static_cast<size_t>(symbol));
    if (length == 0)
        throw std::logic_error("symbol without a code");
    // Canonical code: codes of one length are consecutive, in symbol order.
    int count[16] = {};
    for (int l : lengths)
        ++count[l];
    // Length 0 marks an unused symbol; counting those would push every first code upwards.
    count[0] = 0;
    int next[16] = {};
    for (int bitsLength = 1, codeValue = 0; bitsLength < 16; ++bitsLength) {
        codeValue = (codeValue + count[bitsLength - 1]) << 1;
        next[bitsLength] = codeValue;
    }
    int value = next[length];
    for (int s = 0; s < symbol; ++s)
        if (lengths[static_cast<size_t>(s)] == length)
            ++value;
    // bits() puts the lowest bit first, so the code goes out one bit at a time from its top.
    for (int i = length - 1; i >= 0; --i)
        bits(static_cast<uint32_t>(value >> i) & 1u, 1);
    return *this;
}

DeflateWriter& DeflateWriter::stored(bool last, const std::vector<uint8_t>& data, int inverse) {
    bits(last ? 1 : 0, 1).bits(0, 2);
    // LEN must start on a byte boundary, so the rest of the header's byte is filled with zeros.
    if (pendingBits_ > 0)
        bits(0, 8 - pendingBits_);
    const auto length = static_cast<uint32_t>(data.size());
    // Data may hold at most 65535 bytes, as LEN has 16 bits. Five bytes give LEN 5 and NLEN
    // 0xFFFA; any inverse from 0 up replaces NLEN to build a damaged block.
    bits(length, 16).bits(inverse < 0 ? (~length & 0xFFFFu) : static_cast<uint32_t>(inverse), 16);
    for (uint8_t byte : data)
        bits(byte, 8);
    return *this;
}

DeflateWriter& DeflateWriter::fixedBlock(bool last) {
    return bits(last ? 1 : 0, 1).bits(1, 2);
}

DeflateWriter& DeflateWriter::literal(int symbol) {
    return code(fixedLiteralLengths(), symbol);
}

// Needs a length of 3 to 258 and a distance of 1 to 32768, since the searches stop only at a base
// that fits. Length 20 takes base 19 at index 12: symbol 269, then 1 in two extra bits.
DeflateWriter& DeflateWriter::fixedMatch(int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length)
        --l;
    literal(257 + l);
    bits(static_cast<uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance)
        --d;
    // Thirty equal lengths make each 5-bit code equal to its symbol number.
    static const std::vector<int> distanceLengths(30, 5);
    code(distanceLengths, d);
    bits(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
    return *this;
}

const std::vector<int>& DeflateWriter::lengthCode() {
    static const std::vector<int> lengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
    return lengths;
}

DeflateWriter& DeflateWriter::dynamicHeader(bool last, int hlit, int hdist, const std::vector<int>& codeLengthLengths) {
    bits(last ? 1 : 0, 1).bits(2, 2);
    // The count field holds 15 because 19 lengths follow and the format stores the count minus 4.
    bits(static_cast<uint32_t>(hlit), 5).bits(static_cast<uint32_t>(hdist), 5).bits(15, 4);
    for (int i = 0; i < 19; ++i)
        bits(static_cast<uint32_t>(codeLengthLengths.at(static_cast<size_t>(kOrder[i]))), 3);
    return *this;
}

DeflateWriter& DeflateWriter::dynamicBlock(bool last, const std::vector<int>& literals,
                                           const std::vector<int>& distances) {
    dynamicHeader(last, static_cast<int>(literals.size()) - 257, static_cast<int>(distances.size()) - 1, lengthCode());
    // Each length from 0 to 15 is itself a symbol of lengthCode().
    for (int length : literals)
        code(lengthCode(), length);
    for (int length : distances)
        code(lengthCode(), length);
    return *this;
}

std::vector<uint8_t> DeflateWriter::take() {
    if (pendingBits_ > 0)
        bits(0, 8 - pendingBits_);
    return std::move(bytes_);
}

const std::vector<int>& fixedLiteralLengths() {
    static const std::vector<int> lengths = [] {
        std::vector<int> l(288);
        // Symbol 256 is the first with 7 bits, so the end of a block is seven zero bits.
        for (size_t s = 0; s < 288; ++s)
            l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        return l;
    }();
    return lengths;
}

} // namespace douyin_test
