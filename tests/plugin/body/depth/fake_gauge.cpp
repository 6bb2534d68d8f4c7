// A scripted stand-in for the depth helper program, started by the depth client's tests exactly as
// the real one is. It records each start (its arguments and current folder) in starts.log of its
// folder and follows script.txt there, read at start and again before every reply:
//   exit_at_start C     end with code C at once, without touching the block
//   ready_ms N          write ready after N ms (-1: never)        [0]
//   fail C              write state failed with code C, then wait linger_ms and end with C
//   linger_ms N                                                   [0]
//   gpu 0|1, load_ms F  the ready fields                          [0, 12]
//   reply normal|stall|error|size    how to answer each request   [normal]
//   map W H             the map size of "normal" and "size" (size writes it raw, no map)  [4 3]
//   exit_after N C      end with code C after N replies
// After each reply it appends the request's sequence number to replies.log.
// A normal map holds the request's sequence number in every value. The fake ends with 0 on a stop
// request or when its parent has gone.

#include "platform/named_event.h"
#include "platform/named_file_mapping.h"
#include "shared/depth_exchange/block_fields.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dp = body_multi::depthproto;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::vector<std::string>> readScript(const fs::path& dir) {
    std::map<std::string, std::vector<std::string>> script;
    std::ifstream in(dir / "script.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        std::vector<std::string> values;
        for (std::string value; words >> value;)
            values.push_back(value);
        script[key] = values;
    }
    return script;
}

long long number(const std::map<std::string, std::vector<std::string>>& script, const std::string& key, size_t index,
                 long long fallback) {
    const auto found = script.find(key);
    if (found == script.end() || found->second.size() <= index)
        return fallback;
    return std::stoll(found->second[index]);
}

std::string word(const std::map<std::string, std::vector<std::string>>& script, const std::string& key,
                 const std::string& fallback) {
    const auto found = script.find(key);
    return found == script.end() || found->second.empty() ? fallback : found->second[0];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7)
        return 2;
    const std::string name = argv[2];
    const fs::path dir = argv[4];
    const pid_t parent = static_cast<pid_t>(std::atoll(argv[6]));
    {
        std::ofstream log(dir / "starts.log", std::ios::app);
        for (int i = 1; i < argc; ++i)
            log << argv[i] << '\n';
        log << "cwd " << fs::current_path().string() << "\n--\n";
    }
    auto script = readScript(dir);
    if (const long long code = number(script, "exit_at_start", 0, -1); code >= 0)
        return static_cast<int>(code);

    auto mapping = platform_mapping::NamedMapping::open(name, dp::kBlockSize);
    auto event = platform_event::NamedEvent::open(name + dp::kEventSuffix);
    if (!mapping.valid() || !event.valid())
        return 6;
    dp::BlockView block(mapping.view());
    if (!dp::headerValid(block))
        return 6;
    auto alive = [&] { return ::getppid() == parent && !dp::stopRequested(block); };

    if (const long long code = number(script, "fail", 0, -1); code >= 0) {
        dp::writeFailed(block, static_cast<std::int32_t>(code));
        std::this_thread::sleep_for(std::chrono::milliseconds(number(script, "linger_ms", 0, 0)));
        return static_cast<int>(code);
    }
    const long long readyMs = number(script, "ready_ms", 0, 0);
    if (readyMs < 0) {
        while (alive())
            event.wait(std::chrono::milliseconds(20));
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(readyMs));
    dp::writeReady(block, static_cast<float>(number(script, "load_ms", 0, 12)), number(script, "gpu", 0, 0) != 0);

    long long replies = 0;
    while (alive()) {
        if (!dp::requestPending(block)) {
            event.wait(std::chrono::milliseconds(20));
            continue;
        }
        script = readScript(dir);
        const dp::Request request = dp::readRequest(block);
        const std::string mode = word(script, "reply", "normal");
        const auto width = static_cast<int>(number(script, "map", 0, 4));
        const auto height = static_cast<int>(number(script, "map", 1, 3));
        if (mode == "stall") {
            event.wait(std::chrono::milliseconds(20));
            continue;
        }
        if (mode == "error") {
            dp::writeFailedReply(block, request.sequence, 1.0f);
        } else if (mode == "size") {
            // Raw fields as a broken helper might leave them: no map, any size.
            block.storeI32(dp::kOffMapHeight, height);
            block.storeI32(dp::kOffMapWidth, width);
            block.storeU32(dp::kOffError, 0);
            block.storeF32(dp::kOffRequestMs, 2.0f);
            block.storeU32(dp::kOffReplySeq, request.sequence);
        } else {
            const std::vector<float> map(static_cast<size_t>(width) * static_cast<size_t>(height),
                                         static_cast<float>(request.sequence));
            dp::writeMapReply(block, request.sequence, width, height, map, 3.0f);
        }
        std::ofstream(dir / "replies.log", std::ios::app) << request.sequence << '\n';
        ++replies;
        if (replies == number(script, "exit_after", 0, -1))
            return static_cast<int>(number(script, "exit_after", 1, 0));
    }
    return 0;
}
