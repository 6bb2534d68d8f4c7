// The ELF checks of OBS's program files, on images built here and on this machine's OBS.
#include "shared/host/elf_image.h"
#include "shared/host/host_verdict.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace orvane_host;
using Bytes = std::vector<uint8_t>;

// Builds small 64-bit ELF images byte by byte and checks which of them elfImageFacts accepts for a
// role. officialShape gives the properties a role needs, makeElf lays them out as a file, and the
// refusal cases either change one property first or patch the finished bytes. Values are stored
// little-endian, lowest byte first, and `at` throws if a write would leave the buffer. The last
// test puts the installed OBS files through the same checks.
template <class T>
void put(Bytes& b, size_t at, T value) {
    for (size_t i = 0; i < sizeof value; ++i)
        b.at(at + i) = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// The defaults describe an x86-64 image (machine 62) without interpreter or soname. Type 3 is also
// what a position-independent program has, so the interpreter is what sets a program apart here.
struct ElfShape {
    uint16_t type = 3; // shared object
    uint16_t machine = 62;
    bool interpreter = false;
    std::optional<std::string> soname;
};

// A minimal 64-bit ELF image: header, program headers (one load segment covering the file, an
// interpreter when asked, the dynamic segment), the dynamic array and its string table.
Bytes makeElf(const ElfShape& shape) {
    // The parts follow each other without gaps: program headers at 64, the dynamic array at 64 + 3
    // x 56 = 232, the string table at 232 + 4 x 16 = 296. The patches in the refusal test compute
    // their offsets from this layout.
    constexpr size_t phoff = 64, phnum = 3, dynamicAt = phoff + phnum * 56, strtabAt = dynamicAt + 4 * 16;
    // An ELF string table starts with a null byte, so index 0 is the empty name and the soname
    // lands at index 1.
    std::string strings(1, '\0');
    uint64_t sonameIndex = 0;
    if (shape.soname) {
        sonameIndex = strings.size();
        strings += *shape.soname + '\0';
    }
    const size_t interpAt = strtabAt + strings.size();
    const std::string interp = "/lib64/ld-linux-x86-64.so.2";
    // The buffer is zeroed, so unused dynamic entries read as the null tag that ends the array:
    // the fourth one, and the third as well when there is no soname.
    Bytes b(interpAt + interp.size() + 1, 0);
    // Magic, then 64-bit class, little-endian data and version 1. The literal is split because the
    // hex escape would otherwise take in the E of ELF as another digit.
    std::memcpy(b.data(),
                "\x7f"
                "ELF\x02\x01\x01",
                7);
    put<uint16_t>(b, 16, shape.type);
    put<uint16_t>(b, 18, shape.machine);
    put<uint32_t>(b, 20, 1);
    put<uint64_t>(b, 32, phoff);
    put<uint16_t>(b, 52, 64);
    put<uint16_t>(b, 54, 56);
    put<uint16_t>(b, 56, phnum);
    // File offset and virtual address get the same value, so the string table's address in the
    // dynamic array is also its position in the file.
    auto segment = [&](size_t index, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t at = phoff + index * 56;
        put<uint32_t>(b, at, type);
        put<uint64_t>(b, at + 8, offset);
        put<uint64_t>(b, at + 16, offset);
        put<uint64_t>(b, at + 32, size);
    };
    segment(0, 1, 0, b.size());
    // Without an interpreter the segment becomes a note (type 4) over the same bytes, so the
    // layout and the header count stay the same.
    segment(1, shape.interpreter ? 3 : 4, interpAt, interp.size() + 1);
    segment(2, 2, dynamicAt, 4 * 16);
    // An entry is an 8-byte tag and an 8-byte value. Tag 5 is the string table's address, 10 its
    // size and 14 the soname's index in it.
    put<int64_t>(b, dynamicAt, 5);
    put<uint64_t>(b, dynamicAt + 8, strtabAt);
    put<int64_t>(b, dynamicAt + 16, 10);
    put<uint64_t>(b, dynamicAt + 24, strings.size());
    if (shape.soname) {
        put<int64_t>(b, dynamicAt + 32, 14);
        put<uint64_t>(b, dynamicAt + 40, sonameIndex);
    }
    std::memcpy(b.data() + strtabAt, strings.data(), strings.size());
    std::memcpy(b.data() + interpAt, interp.c_str(), interp.size() + 1);
    return b;
}

ElfShape officialShape(Role role) {
    if (role == kProgram)
        return ElfShape{3, 62, true, std::nullopt};
    return ElfShape{3, 62, false, std::string(roleFileName(role))};
}

// Returns the failure's text, or an empty string if the image is accepted.
std::string refusal(const Bytes& bytes, Role role) {
    return orvane::test::failureText([&] { elfImageFacts(bytes, role, Version4::of(29, 0, 2)); });
}

TEST(ElfImage, OfficialImagesOfEachRoleGiveStableFacts) {
    for (Role role = 0; role < 3; ++role) {
        const ImageFacts facts = elfImageFacts(makeElf(officialShape(role)), role, Version4::of(29, 0, 2));
        EXPECT_EQ(facts.role, role);
        EXPECT_EQ(facts.fileVersion, Version4::of(29, 0, 2));
        EXPECT_TRUE(imageStable(facts)) << role;
    }
    ElfShape fixed = officialShape(kProgram);
    // Type 2 is a program linked to a fixed address, which is accepted for the program role; the
    // same type is refused for a library below.
    fixed.type = 2;
    EXPECT_NO_THROW(elfImageFacts(makeElf(fixed), kProgram, Version4::of(29, 0, 2)));
}

TEST(ElfImage, ImagesOfTheWrongKindOrShapeAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        Role role;
    };
    auto shaped = [](Role role, auto change) {
        ElfShape shape = officialShape(role);
        change(shape);
        return makeElf(shape);
    };
    Bytes notElf = makeElf(officialShape(kProgram));
    notElf[0] = 'M';
    Bytes elf32 = makeElf(officialShape(kProgram));
    // Byte 4 of the header is the class, where 1 means 32-bit; byte 5, patched next, is the byte
    // order, where 2 means big-endian.
    elf32[4] = 1;
    Bytes bigEndian = makeElf(officialShape(kProgram));
    bigEndian[5] = 2;
    Bytes headersOutside = makeElf(officialShape(kProgram));
    // The table needs 3 x 56 = 168 bytes but now starts 10 bytes before the end of the file.
    put<uint64_t>(headersOutside, 32, headersOutside.size() - 10);
    Bytes sonameOutside = makeElf(officialShape(kCoreLibrary));
    // 64 + 3 x 56 + 40 = 272 is the value of the soname entry; index 1000 lies far beyond the
    // short string table.
    put<uint64_t>(sonameOutside, 64 + 3 * 56 + 40, 1000);
    Bytes loadOutside = makeElf(officialShape(kCoreLibrary));
    // 64 + 32 is the file size field of the first program header, the load segment, now one byte
    // more than the file holds.
    put<uint64_t>(loadOutside, 64 + 32, loadOutside.size() + 1);
    const Case cases[] = {
        {"too short", Bytes(63, 0), kProgram},
        {"not ELF", notElf, kProgram},
        {"32-bit", elf32, kProgram},
        {"big-endian", bigEndian, kProgram},
        {"other machine", shaped(kProgram, [](ElfShape& s) { s.machine = 183; }), kProgram},
        {"relocatable", shaped(kProgram, [](ElfShape& s) { s.type = 1; }), kProgram},
        {"program without interpreter", shaped(kProgram, [](ElfShape& s) { s.interpreter = false; }), kProgram},
        {"program with a soname", shaped(kProgram, [](ElfShape& s) { s.soname = "obs"; }), kProgram},
        {"library as the program", makeElf(officialShape(kCoreLibrary)), kProgram},
        {"program as a library", makeElf(officialShape(kProgram)), kCoreLibrary},
        {"fixed-address library", shaped(kCoreLibrary, [](ElfShape& s) { s.type = 2; }), kCoreLibrary},
        {"library of another name", makeElf(officialShape(kFrontendLibrary)), kCoreLibrary},
        {"library without soname", shaped(kCoreLibrary, [](ElfShape& s) { s.soname.reset(); }), kCoreLibrary},
        {"program headers outside the file", headersOutside, kProgram},
        {"soname outside its table", sonameOutside, kCoreLibrary},
        {"load segment outside the file", loadOutside, kCoreLibrary},
        {"unknown role", makeElf(officialShape(kProgram)), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.bytes, c.role), kImageRefused) << c.name;
}

// This machine's OBS: the program and the two libraries as Debian installs them.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(ElfImage, ThisMachinesObsFilesPassTheirRolesAndNoOther) {
    // The order matters: the position in this array is used as the role number below.
    const std::filesystem::path files[] = {"/usr/bin/obs", "/usr/lib/x86_64-linux-gnu/libobs.so.0",
                                           "/usr/lib/x86_64-linux-gnu/libobs-frontend-api.so.0"};
    for (const auto& file : files)
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << "OBS is not installed here";
    for (Role role = 0; role < 3; ++role) {
        const Bytes bytes = readFile(files[role]);
        EXPECT_TRUE(imageStable(elfImageFacts(bytes, role, Version4::of(29, 0, 2)))) << role;
        // Tries the file against one wrong role, the next in order, with the last wrapping round
        // to the program.
        EXPECT_EQ(refusal(bytes, (role + 1) % 3), kImageRefused) << role;
    }
}

} // namespace
