// The dialogue every whole-dialogue benchmark types: the pause, then per item the cost, the
// markup (the default or 40), the tax, a sale on every third item, and another item until the
// last.
#pragma once

#include <string>

inline std::string dialogueKeys(long items) {
    std::string keys = "\r";
    for (long i = 0; i < items; ++i) {
        keys += "12.50\r";
        keys += (i % 2 == 0) ? "\r" : "40\r";
        keys += "6\r";
        keys += (i % 3 == 0) ? "y\r20\r" : "n\r";
        keys += (i + 1 < items) ? "y\r" : "n\r";
    }
    return keys;
}
