/*
 * Names the calling thread, cutting the name to 15 bytes because pthread_setname_np refuses longer
 * ones.
 */
#include "platform/thread_description.h"

#include <pthread.h>

#include <cstring>

namespace platform_thread {

bool describeThisThread(const char* name) noexcept {
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    return pthread_setname_np(pthread_self(), shortName) == 0;
}

} // namespace platform_thread
