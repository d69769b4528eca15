// The start-up's refusals (start_refusal.h).
#include "platform/start_refusal.h"

#include <cstring>
#include <initializer_list>

namespace platform {

std::size_t startRefusalLine(char* line, std::size_t size, const char* what, const char* reason) {
    if (size < 2) {
        if (size == 1) line[0] = '\0';
        return 0;
    }
    // Room is kept for the line end, which a line cut short keeps too.
    line[0] = '\0';
    for (const char* part : {"belvanter: cannot start: ", what, ": ", reason})
        std::strncat(line, part, size - 2 - std::strlen(line));
    std::strcat(line, "\n");
    return std::strlen(line);
}

bool wantsNoColour(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace platform
