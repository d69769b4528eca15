// The start-up's refusals (start_refusal.h).
#include "platform/start_refusal.h"

#include <cstring>
#include <initializer_list>

namespace platform {

std::size_t startRefusalLine(char* line, std::size_t size, const char* what, const char* reason) {
    if (size == 0) return 0;
    line[0] = '\0';
    for (const char* part : {"belvanter: cannot start: ", what, ": ", reason, "\n"})
        std::strncat(line, part, size - std::strlen(line) - 1);
    return std::strlen(line);
}

bool wantsNoColour(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace platform
