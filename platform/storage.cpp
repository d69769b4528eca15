// The working storage of the real platforms (the terminal and the page): taken from the heap
// once, at start-up, and kept for the whole run.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

namespace {

void* reservedStorage = nullptr;

}  // namespace

std::size_t reserveStorage(std::size_t bytes) {
    if (bytes == 0) return 0;
    void* storage = std::malloc(bytes);
    if (storage == nullptr) return 0;
    reservedStorage = storage;  // kept for the whole run, never given back
    return bytes;
}

}  // namespace platform
