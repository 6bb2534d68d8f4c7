// Raw DEFLATE decoding: blocks, canonical Huffman codes and back-references, every byte counted
// against the cap and every input read checked against the end.
#include "douyin/inflater.h"

#include <stdexcept>

namespace ov::line_a::zip {

namespace {

// The longest code length DEFLATE allows; Huff::count has one slot more, for length 0.
constexpr int kMaxBits = 15;
constexpr int kMaxLiteralCodes = 286;
constexpr int kMaxDistanceCodes = 30;
// The fixed code also gives lengths to symbols 286 and 287, beyond kMaxLiteralCodes. They are
// needed to make the code complete, and codes refuses them when they turn up in the data.
constexpr int kFixedLiteralCodes = 288;

// Indexed by symbol - 257. Symbol 265 is index 8: base 11 and 1 extra bit, so a length of 11 or
// 12.
constexpr int16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int16_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int32_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                       33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int16_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr const char* kTruncated = "压缩数据不完整（文件可能被截断）";
constexpr const char* kTooLarge = "解压后太大，不像美颜配置";

} // namespace

void Inflater::fail(const char* message) {
    throw std::runtime_error(message);
}

// Takes the low bits of each input byte first. Bytes are loaded only while bits are lacking, so
// fewer than 8 bits stay in bitBuffer_ between calls. stored relies on this, and it keeps the
// largest request, 13 bits, well inside the 32-bit value.
uint32_t Inflater::bits(int need) {
    uint32_t value = bitBuffer_;
    while (bitCount_ < need) {
        if (position_ >= inputLength_)
            fail(kTruncated);
        value |= static_cast<uint32_t>(input_[position_++]) << bitCount_;
        bitCount_ += 8;
    }
    bitBuffer_ = value >> need;
    bitCount_ -= need;
    return value & ((1u << need) - 1u);
}

void Inflater::put(char byte) {
    if (output_.size() >= cap_)
        fail(kTooLarge);
    output_.push_back(byte);
}

int Inflater::construct(Huff& h, const int16_t* lengths, int n) {
    h.count.fill(0);
    for (int symbol = 0; symbol < n; ++symbol)
        ++h.count[static_cast<size_t>(lengths[symbol])];
    // Reported as complete, so a block of literals alone may come without distance codes; decode
    // on such a code can only throw.
    if (h.count[0] == n)
        return 0;
    // left is the number of codes still free: it doubles with each added bit and loses those used.
    // One code of length 1, one of length 2 and two of length 3 give 1, 1, 0, a complete code.
    int left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        left <<= 1;
        left -= h.count[static_cast<size_t>(length)];
        if (left < 0)
            return left;
    }
    // Symbols are placed by length, then by value, the order decode counts on. Lengths {2, 1, 3,
    // 3} give offsets 0, 1, 2 for lengths 1 to 3 and symbol = {1, 0, 2, 3}.
    std::array<int16_t, kMaxBits + 1> offsets{};
    for (size_t length = 1; length < kMaxBits; ++length)
        offsets[length + 1] = static_cast<int16_t>(offsets[length] + h.count[length]);
    for (int symbol = 0; symbol < n; ++symbol)
        if (lengths[symbol] != 0)
            h.symbol[static_cast<size_t>(offsets[static_cast<size_t>(lengths[symbol])]++)] =
                static_cast<int16_t>(symbol);
    return left;
}

int Inflater::decode(const Huff& h) {
    int code = 0;  // the bits read so far, first bit most significant
    int first = 0; // the first code of the current length
    int index = 0; // where the symbols of the current length begin
    for (size_t length = 1; length <= kMaxBits; ++length) {
        code |= static_cast<int>(bits(1));
        const int count = h.count[length];
        // With lengths {2, 1, 3, 3}, the bits 1, 1, 0 match nothing at length 1 (code 1, first 0)
        // or length 2 (code 3, first 2). At length 3 code and first are both 6 and index is 2, so
        // the result is symbol[2] = 2.
        if (code - count < first)
            return h.symbol[static_cast<size_t>(index + (code - first))];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    fail("压缩数据坏了（编码不对）");
}

void Inflater::stored() {
    // A stored block starts on a byte boundary. bitBuffer_ holds less than a byte here, so
    // clearing it drops only the rest of the current byte.
    bitBuffer_ = 0;
    bitCount_ = 0;
    if (inputLength_ - position_ < 4)
        fail(kTruncated);
    const uint32_t length = input_[position_] | static_cast<uint32_t>(input_[position_ + 1]) << 8;
    const uint32_t inverse = input_[position_ + 2] | static_cast<uint32_t>(input_[position_ + 3]) << 8;
    position_ += 4;
    if ((length ^ inverse) != 0xFFFFu)
        fail("压缩数据坏了（存储块长度不符）");
    if (inputLength_ - position_ < length)
        fail(kTruncated);
    for (uint32_t i = 0; i < length; ++i)
        put(static_cast<char>(input_[position_++]));
}

void Inflater::codes(const Huff& lengthCode, const Huff& distanceCode) {
    for (;;) {
        const int symbol = decode(lengthCode);
        if (symbol < 256) {
            put(static_cast<char>(symbol));
            continue;
        }
        if (symbol == 256)
            return;
        const int lengthIndex = symbol - 257;
        if (lengthIndex >= 29)
            fail("压缩数据坏了（长度码不对）");
        // The length's extra bits precede the distance code in the stream, so these two reads must
        // keep their order.
        const uint32_t length = static_cast<uint32_t>(kLengthBase[lengthIndex]) + bits(kLengthExtra[lengthIndex]);
        const int distanceIndex = decode(distanceCode);
        if (distanceIndex >= kMaxDistanceCodes)
            fail("压缩数据坏了（距离码不对）");
        const uint64_t distance =
            static_cast<uint64_t>(kDistanceBase[distanceIndex]) + bits(kDistanceExtra[distanceIndex]);
        if (distance > output_.size())
            fail("压缩数据坏了（距离太远）");
        // The subtraction can't wrap, since this check and the one in put keep output_ within
        // cap_.
        if (length > cap_ - output_.size())
            fail(kTooLarge);
        // Byte by byte from distance back, so an overlapping copy repeats what it just wrote.
        const size_t start = output_.size();
        output_.resize(start + length);
        // Both pointers are taken after the resize, which may move the buffer.
        char* out = output_.data() + start;
        const char* from = out - distance;
        for (size_t i = 0; i < length; ++i)
            out[i] = from[i];
    }
}

void Inflater::fixed() {
    int16_t lengths[kFixedLiteralCodes];
    int symbol = 0;
    for (; symbol < 144; ++symbol)
        lengths[symbol] = 8;
    for (; symbol < 256; ++symbol)
        lengths[symbol] = 9;
    for (; symbol < 280; ++symbol)
        lengths[symbol] = 7;
    for (; symbol < kFixedLiteralCodes; ++symbol)
        lengths[symbol] = 8;
    Huff lengthCode;
    construct(lengthCode, lengths, kFixedLiteralCodes);
    for (symbol = 0; symbol < kMaxDistanceCodes; ++symbol)
        lengths[symbol] = 5;
    Huff distanceCode;
    // Only 30 of the 32 five-bit codes are assigned, so construct reports an incomplete code here.
    // The result is not used; decode throws on the two unassigned ones.
    construct(distanceCode, lengths, kMaxDistanceCodes);
    codes(lengthCode, distanceCode);
}

void Inflater::dynamic() {
    const int literalCount = static_cast<int>(bits(5)) + 257;
    const int distanceCount = static_cast<int>(bits(5)) + 1;
    const int codeLengthCount = static_cast<int>(bits(4)) + 4;
    if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes)
        fail("压缩数据坏了（码表大小不对）");

    // The array first holds the 19 lengths of the code-length code, then the literal and distance
    // lengths, which overwrite them. By then construct has put the first code into lengthCode.
    int16_t lengths[kMaxLiteralCodes + kMaxDistanceCodes + 4] = {};
    for (int i = 0; i < 19; ++i)
        lengths[kCodeLengthOrder[i]] = i < codeLengthCount ? static_cast<int16_t>(bits(3)) : int16_t{0};
    Huff lengthCode;
    if (construct(lengthCode, lengths, 19) != 0)
        fail("压缩数据坏了（码长表不完整）");

    // Both tables are read as one run, so a repeat may start in the literal lengths and end in the
    // distance lengths. lengthCode must stay the code-length code until this loop is done.
    const int total = literalCount + distanceCount;
    for (int index = 0; index < total;) {
        int symbol = decode(lengthCode);
        if (symbol < 16) {
            lengths[index++] = static_cast<int16_t>(symbol);
            continue;
        }
        int16_t repeated = 0;
        int times = 0;
        if (symbol == 16) {
            if (index == 0)
                fail("压缩数据坏了（重复码没有前一个）");
            repeated = lengths[index - 1];
            times = 3 + static_cast<int>(bits(2));
        } else if (symbol == 17) {
            times = 3 + static_cast<int>(bits(3));
        } else {
            times = 11 + static_cast<int>(bits(7));
        }
        if (index + times > total)
            fail("压缩数据坏了（码长太多）");
        while (times-- > 0)
            lengths[index++] = repeated;
    }
    // Symbol 256 is the only way out of codes short of an exception.
    if (lengths[256] == 0)
        fail("压缩数据坏了（没有结束码）");

    // An incomplete code is accepted only when it has a single code.
    int left = construct(lengthCode, lengths, literalCount);
    if (left < 0 || (left > 0 && literalCount - lengthCode.count[0] != 1))
        fail("压缩数据坏了（长度码表不对）");
    Huff distanceCode;
    left = construct(distanceCode, lengths + literalCount, distanceCount);
    if (left < 0 || (left > 0 && distanceCount - distanceCode.count[0] != 1))
        fail("压缩数据坏了（距离码表不对）");
    codes(lengthCode, distanceCode);
}

std::string Inflater::run() {
    for (bool last = false; !last;) {
        last = bits(1) != 0;
        switch (bits(2)) {
        case 0:
            stored();
            break;
        case 1:
            fixed();
            break;
        case 2:
            dynamic();
            break;
        default:
            fail("压缩数据坏了（块类型不对）");
        }
    }
    return std::move(output_);
}

} // namespace ov::line_a::zip
