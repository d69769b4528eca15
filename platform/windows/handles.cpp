// The one whole write for every handle (the screen's bytes, the standard output, a closing
// message, a refusal), and the system's words for an error code.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "base/digits.h"
#include "platform/windows/console.h"
#include "platform/windows/process.h"

namespace platform::windows {

namespace {

// A console takes a write of this much at most at once.
constexpr std::size_t largestPiece = std::size_t{1} << 20;

char messageText[256];

}  // namespace

bool writeWhole(HANDLE handle, const char* bytes, std::size_t count) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    while (count > 0) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min(count, largestPiece));
        if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

const char* systemMessage(DWORD error) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), messageText, sizeof messageText, nullptr);
    while (length > 0 && (messageText[length - 1] == '\n' || messageText[length - 1] == '\r' ||
                          messageText[length - 1] == ' '))
        --length;
    if (length == 0) {
        std::strcpy(messageText, "error ");
        length = static_cast<DWORD>(base::putDigits(messageText + 6, static_cast<unsigned>(error)) - messageText);
    }
    messageText[length] = '\0';
    return messageText;
}

}  // namespace platform::windows

namespace platform {

// Before the console is taken over, and after: the standard output as the caller left it.
void writeStandardOutput(std::string_view text) {
    windows::writeWhole(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size());
}

}  // namespace platform
