// Strict ELF checks of OBS's program files: every offset bounds-checked, every structure of the
// expected shape, anything unexpected refused.
#include "shared/host/elf_image.h"

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace orvane_host {
namespace {

// Decides whether a byte buffer is an acceptable image for a role and, if so, builds its facts.
// elfImageFacts checks the header, collects the program headers as segments, and hands them to
// soname, which walks the dynamic table and maps its string table address back to a file offset
// through fileOffset. The interpreter and soname found are then matched against the role. Failed
// checks end in refuse, which throws, and isProgramImage turns that exception into false.
constexpr uint64_t kMaxImage = 0x10000000;
constexpr uint32_t kLoad = 1, kDynamic = 2, kInterp = 3;
constexpr int64_t kNull = 0, kStrtab = 5, kStrsz = 10, kSoname = 14;
// Indexed by Role, so the order must match the role constants. The library entries serve as file
// names and as the sonames to expect.
constexpr std::array<const char*, 3> names = {"obs", "libobs.so.0", "libobs-frontend-api.so.0"};

[[noreturn]] void refuse() {
    throw std::runtime_error(kImageRefused);
}

// Keeps a reference, not a copy, so the vector must outlive this object.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void require(uint64_t offset, uint64_t size) const {
        // Compares by subtraction because offset + size could wrap around for values taken from
        // the file. In 100 bytes, offset 96 with size 8 is refused, as 8 exceeds the 4 left.
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            refuse();
    }
    template <class T>
    T at(uint64_t offset) const {
        require(offset, sizeof(T));
        T value;
        // Copying avoids a misaligned read, since offsets from the file need not suit T.
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    size_t size() const { return bytes_.size(); }
    const uint8_t* data() const { return bytes_.data(); }

private:
    const std::vector<uint8_t>& bytes_;
};

struct Segment {
    uint32_t type;
    uint64_t offset, vaddr, fileSize;
};

// The file offset of a virtual address range wholly inside one loaded segment's file bytes.
uint64_t fileOffset(const std::vector<Segment>& segments, uint64_t vaddr, uint64_t size) {
    // With a segment at vaddr 0x2000, offset 0x1000 and fileSize 0x500, address 0x2100 maps to
    // 0x1100. Memory past fileSize has no bytes in the file and does not match.
    for (const Segment& s : segments)
        if (s.type == kLoad && vaddr >= s.vaddr && vaddr - s.vaddr <= s.fileSize &&
            size <= s.fileSize - (vaddr - s.vaddr))
            return s.offset + (vaddr - s.vaddr);
    refuse();
}

// An empty result means there is no dynamic segment or no soname entry; a malformed table is
// refused instead.
std::optional<std::string> soname(const Bytes& b, const std::vector<Segment>& segments) {
    const Segment* dynamic = nullptr;
    for (const Segment& s : segments)
        if (s.type == kDynamic) {
            if (dynamic)
                refuse();
            dynamic = &s;
        }
    if (!dynamic)
        return std::nullopt;
    // Must come before the loop: it proves that offset + fileSize neither wraps nor leaves the
    // buffer.
    b.require(dynamic->offset, dynamic->fileSize);
    // Entries are 16 bytes, an 8-byte tag and an 8-byte value, so the size limit allows 4096 of
    // them.
    if (dynamic->fileSize % 16 != 0 || dynamic->fileSize > 65536)
        refuse();
    std::optional<uint64_t> strtab, strsz, name;
    for (uint64_t at = dynamic->offset; at < dynamic->offset + dynamic->fileSize; at += 16) {
        const int64_t tag = b.at<int64_t>(at);
        const uint64_t value = b.at<uint64_t>(at + 8);
        if (tag == kNull)
            break;
        std::optional<uint64_t>* slot = tag == kStrtab   ? &strtab
                                        : tag == kStrsz  ? &strsz
                                        : tag == kSoname ? &name
                                                         : nullptr;
        if (slot) {
            // A repeated tag is refused, so the result cannot depend on which copy is used.
            if (slot->has_value())
                refuse();
            *slot = value;
        }
    }
    if (!name)
        return std::nullopt;
    // Requiring the name offset to be below the table size keeps the length given to memchr above
    // zero.
    if (!strtab || !strsz || *strsz == 0 || *strsz > 0x1000000 || *name >= *strsz)
        refuse();
    const uint64_t table = fileOffset(segments, *strtab, *strsz);
    b.require(table, *strsz);
    const auto* begin = reinterpret_cast<const char*>(b.data() + table);
    // The search stops at the table's end, so an unterminated name is refused rather than read
    // past it.
    const void* end = std::memchr(begin + *name, 0, *strsz - *name);
    if (!end)
        refuse();
    return std::string(begin + *name, static_cast<const char*>(end));
}

} // namespace

const char* roleFileName(Role role) {
    return role <= kFrontendLibrary ? names[role] : "";
}

// The version is not read from the bytes; the caller's value goes into both version fields and the
// strings.
ImageFacts elfImageFacts(const std::vector<uint8_t>& bytes, Role role, Version4 version) {
    if (role > kFrontendLibrary || bytes.size() < 64 || bytes.size() > kMaxImage)
        refuse();
    const Bytes b(bytes);
    if (std::memcmp(bytes.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        bytes[4] != 2 || bytes[5] != 1 || bytes[6] != 1)
        refuse(); // 64-bit, little-endian, current version
    const uint16_t type = b.at<uint16_t>(16);
    if (b.at<uint16_t>(18) != 62 || b.at<uint32_t>(20) != 1)
        refuse(); // x86-64
    if (type != 3 && !(type == 2 && role == kProgram))
        refuse(); // libraries are shared objects; the program may be fixed or position-independent
    const uint64_t phoff = b.at<uint64_t>(32);
    const uint16_t phentsize = b.at<uint16_t>(54), phnum = b.at<uint16_t>(56);
    if (b.at<uint16_t>(52) != 64 || phentsize != 56 || phnum == 0 || phnum > 512)
        refuse();
    b.require(phoff, uint64_t(phnum) * phentsize);
    std::vector<Segment> segments;
    bool interpreter = false;
    for (uint16_t i = 0; i < phnum; ++i) {
        const uint64_t at = phoff + uint64_t(i) * phentsize;
        const Segment s{b.at<uint32_t>(at), b.at<uint64_t>(at + 8), b.at<uint64_t>(at + 16), b.at<uint64_t>(at + 32)};
        // Only load segments are checked here; soname checks the dynamic segment's range itself.
        if (s.type == kLoad)
            b.require(s.offset, s.fileSize);
        interpreter = interpreter || s.type == kInterp;
        segments.push_back(s);
    }
    const std::optional<std::string> name = soname(b, segments);
    // An absent soname compares unequal to any name, so a library without one is refused too.
    if (role == kProgram ? (!interpreter || name.has_value()) : (interpreter || name != names[role]))
        refuse();

    ImageFacts facts;
    facts.role = role;
    facts.fileVersion = version;
    facts.productVersion = version;
    facts.fileFlagsMask = 0x3F;
    facts.fileFlags = 0;
    facts.keptStrings = officialStrings(role, version);
    return facts;
}

// The blank version is harmless because no structural check uses it. Only runtime_error becomes
// false; other exceptions, such as bad_alloc, pass through.
bool isProgramImage(const std::vector<uint8_t>& bytes) {
    try {
        elfImageFacts(bytes, kProgram, Version4{});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace orvane_host
