/*
 * Keeps a store and its folder together for one test. The store gets a root inside a temporary
 * folder, while the helpers read and write the same paths with plain file calls, so a test can
 * damage a file behind the store's back or check what a store call left on disk.
 */
#pragma once
// A profile store on a fresh temporary root, with helpers to look at its files directly.

#include "profiles/profile_store.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::test {

class StoreTest : public ::testing::Test {
protected:
    // The root is only named here, not created. Its last two folder names matter, as removeAll
    // refuses a root that is named otherwise.
    StoreTest() : root(temp.path() / "客户方案" / "主播档案"), store(root) {}

    std::filesystem::path profileFile(int id) const { return root / std::to_string(id) / "档案.json"; }
    std::filesystem::path faceFile(int id) const { return root / std::to_string(id) / "脸.bin"; }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void put(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Does not follow links and gives 0 for a missing path. A file replaced by a rename gets
    // another number, so an equal number shows that it was not replaced.
    static uint64_t inode(const std::filesystem::path& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 ? uint64_t(status.st_ino) : 0;
    }
    // Names in a folder that hold ".tmp".
    static int temporaries(const std::filesystem::path& folder) {
        int count = 0;
        // With the error code, a missing folder counts as 0 instead of throwing.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            count += entry.path().filename().string().find(".tmp") != std::string::npos;
        return count;
    }

    // Members are built in this order: root needs temp, and store needs root.
    TempFolder temp{"orvane-profiles"};
    std::filesystem::path root;
    anchor::Store store;
};

} // namespace orvane::test
