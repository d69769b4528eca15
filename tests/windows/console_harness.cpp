// The console harness: runs a program on this process's own console, as a cashier's console
// window would run it, types its keys into the console's input with WriteConsoleInputW and
// reads back what the console shows with ReadConsoleOutputW: every cell's character and
// attribute, the cursor's place and whether it is shown, and the input's mode after the end.
//
//   console_harness PLAN RESULTS
//
// PLAN holds runs, one line each step:
//   run NAME                      a run begins
//   program ARGUMENTS...          the command line (the first word is the program)
//   env NAME=VALUE                an environment variable for the program
//   ahead CODES...                keys typed before the program starts (typed ahead)
//   keys CODES...                 keys typed once the program waits with no key pending
//   break                         Ctrl-C sent to the console's processes (the break)
//   event NAME                    the named event is set (a test's own signal to the program)
//   size COLUMNS ROWS             the console's buffer and window made this size before the start
//   window ROWS                   the window this many rows high (at most the terminal's), the
//                                 buffer at least as long (default: at most 25)
//   colours HEX                   the console's text colours before the start (default 07)
//   closed N                      the program started without standard handle N (0 input,
//                                 1 output, 2 error); the others are the console's
//   end                           the run ends: the screen is read
// Codes are the program's key codes: 13 Enter, 8 Backspace, 3 Ctrl-C, 27 Esc, 0 a key without
// a character (F1), 1-31 Ctrl with a letter, -1 Shift pressed alone, else the code page 437
// character.
//
// The program says that it waits with no key pending by setting the event named in its
// BELVANTER_IDLE_EVENT; every step waits for that or for the program's end (at most 30
// seconds), never for a time.
//
// RESULTS gets, for each run:
//   result NAME
//   status exited|waiting|timeout
//   exit STATUS                   (exited only)
//   cursor ROW COLUMN VISIBLE
//   buffer COLUMNS ROWS           the console's buffer after the run
//   played N                      how many of the steps were taken (each waits for the program
//                                 to wait with no key pending; an end stops the rest)
//   title TEXT                    the console window's title, in UTF-8
//   below TEXT                    the buffer's row below the screen's 25 (empty when it has none)
//   cpu MICROSECONDS              the processor time the program has used (user and kernel)
//   mode-restored 0|1             the console input's mode as before the run
//   row TEXT                      25 times: the 80 characters in UTF-8
//   attrs HEX                     25 times: the 80 attributes, two hex digits each
//   end
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec/glyphs.h"

namespace {

constexpr int rows = 25, columns = 80;
constexpr DWORD stepMilliseconds = 30000;

HANDLE consoleInput, consoleOutput;

BOOL WINAPI ignoreControl(DWORD) { return TRUE; }  // the break the harness sends is not for it

std::wstring wide(const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
}

std::string utf8(const wchar_t* text, int count) {
    std::string out(static_cast<std::size_t>(count) * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, count, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The key event a console delivers for a key code.
INPUT_RECORD recordFor(int code) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = TRUE;
    key.wRepeatCount = 1;
    wchar_t character = 0;
    WORD virtualKey = 0;
    DWORD state = 0;
    switch (code) {
    case 13: virtualKey = VK_RETURN; character = L'\r'; break;
    case 8: virtualKey = VK_BACK; character = 8; break;
    case 27: virtualKey = VK_ESCAPE; character = 27; break;
    case 9: virtualKey = VK_TAB; character = 9; break;
    case 0: virtualKey = VK_F1; break;
    case -1: virtualKey = VK_SHIFT; state = SHIFT_PRESSED; break;
    default:
        if (code < 32) {
            virtualKey = static_cast<WORD>('A' + code - 1);
            character = static_cast<wchar_t>(code);
            state = LEFT_CTRL_PRESSED;
        } else if (code < 127) {
            character = static_cast<wchar_t>(code);
            const SHORT scan = VkKeyScanW(character);
            virtualKey = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
        } else {
            character = static_cast<wchar_t>(platform::glyphCodePoint(static_cast<std::uint8_t>(code)));
        }
    }
    key.wVirtualKeyCode = virtualKey;
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtualKey, 0));
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = state;
    return record;
}

bool type(const std::vector<int>& codes) {
    if (codes.empty()) return true;
    std::vector<INPUT_RECORD> records;
    for (int code : codes) records.push_back(recordFor(code));
    DWORD written = 0;
    return WriteConsoleInputW(consoleInput, records.data(), static_cast<DWORD>(records.size()), &written) &&
           written == records.size();
}

struct Step {
    enum Kind { keys, brk, event } kind;
    std::vector<int> codes;
    std::string name;
};

struct Run {
    std::string name;
    std::string commandLine;
    std::vector<std::string> environment;
    std::vector<int> ahead;
    std::vector<Step> steps;
    SHORT sizeColumns = columns, sizeRows = rows;
    SHORT windowRows = rows;
    int closed = -1;
    WORD colours = 7;
};

std::vector<int> codesOf(std::istringstream& words) {
    std::vector<int> codes;
    int code;
    while (words >> code) codes.push_back(code);
    return codes;
}

std::vector<Run> readPlan(const char* path) {
    std::ifstream file(path);
    std::vector<Run> runs;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "run") {
            runs.emplace_back();
            words >> runs.back().name;
        } else if (runs.empty()) {
            continue;
        } else if (word == "program") {
            std::getline(words >> std::ws, runs.back().commandLine);
        } else if (word == "env") {
            std::string setting;
            std::getline(words >> std::ws, setting);
            runs.back().environment.push_back(setting);
        } else if (word == "ahead") {
            runs.back().ahead = codesOf(words);
        } else if (word == "keys") {
            runs.back().steps.push_back({Step::keys, codesOf(words), {}});
        } else if (word == "break") {
            runs.back().steps.push_back({Step::brk, {}, {}});
        } else if (word == "colours") {
            words >> std::hex >> runs.back().colours >> std::dec;
        } else if (word == "closed") {
            words >> runs.back().closed;
        } else if (word == "size") {
            words >> runs.back().sizeColumns >> runs.back().sizeRows;
            runs.back().windowRows = std::min<SHORT>(runs.back().sizeRows, rows);
        } else if (word == "window") {
            words >> runs.back().windowRows;
            runs.back().sizeRows = std::max(runs.back().sizeRows, runs.back().windowRows);
        } else if (word == "event") {
            Step step{Step::event, {}, {}};
            words >> step.name;
            runs.back().steps.push_back(step);
        }
    }
    return runs;
}

// The console as a fresh window shows it: 80 x 25, blanks in light grey on black, the cursor
// shown at the top left, the input in the mode a console starts in, the harness's title.
const DWORD freshInputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_INSERT_MODE |
                             ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS | ENABLE_MOUSE_INPUT;

const wchar_t harnessTitle[] = L"console_harness";

void freshConsole(SHORT width, SHORT height, SHORT windowHeight, WORD colours) {
    // The window first, so that the buffer may then shrink to it.
    SMALL_RECT window{0, 0, static_cast<SHORT>(std::min<SHORT>(width, columns) - 1),
                      static_cast<SHORT>(std::min<SHORT>(height, windowHeight) - 1)};
    SetConsoleWindowInfo(consoleOutput, TRUE, &window);
    SetConsoleScreenBufferSize(consoleOutput, COORD{width, height});
    DWORD done = 0;
    FillConsoleOutputCharacterW(consoleOutput, L' ', static_cast<DWORD>(width * height), COORD{0, 0}, &done);
    FillConsoleOutputAttribute(consoleOutput, colours, static_cast<DWORD>(width * height), COORD{0, 0}, &done);
    SetConsoleTextAttribute(consoleOutput, colours);
    SetConsoleCursorPosition(consoleOutput, COORD{0, 0});
    CONSOLE_CURSOR_INFO cursor{25, TRUE};
    SetConsoleCursorInfo(consoleOutput, &cursor);
    FlushConsoleInputBuffer(consoleInput);
    SetConsoleMode(consoleInput, freshInputMode);
    SetConsoleTitleW(harnessTitle);
}

// The environment block of this process with the run's settings in front.
std::wstring environmentWith(const std::vector<std::string>& settings) {
    std::wstring block;
    for (const std::string& setting : settings) {
        block += wide(setting);
        block.push_back(L'\0');
    }
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* p = own; *p != L'\0'; p += std::wcslen(p) + 1) {
        block += p;
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(own);
    block.push_back(L'\0');
    return block;
}

void report(std::string& out, const Run& run, HANDLE child, const char* status, DWORD exitStatus, bool modeRestored,
            std::size_t played) {
    CHAR_INFO cells[rows * columns];
    SMALL_RECT region{0, 0, columns - 1, rows - 1};
    ReadConsoleOutputW(consoleOutput, cells, COORD{columns, rows}, COORD{0, 0}, &region);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(consoleOutput, &info);
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(consoleOutput, &cursor);
    char line[64];
    out += "result " + run.name + "\nstatus " + status + "\n";
    if (std::strcmp(status, "exited") == 0) {
        std::snprintf(line, sizeof line, "exit %lu\n", static_cast<unsigned long>(exitStatus));
        out += line;
    }
    std::snprintf(line, sizeof line, "cursor %d %d %d\nbuffer %d %d\nmode-restored %d\n", info.dwCursorPosition.Y,
                  info.dwCursorPosition.X, cursor.bVisible ? 1 : 0, info.dwSize.X, info.dwSize.Y, modeRestored ? 1 : 0);
    out += line;
    out += "played " + std::to_string(played) + "\n";
    wchar_t title[256] = {0};
    const DWORD titleLength = GetConsoleTitleW(title, 256);
    out += "title " + utf8(title, static_cast<int>(titleLength)) + "\n";
    wchar_t below[columns];
    DWORD belowRead = 0;
    if (info.dwSize.Y <= rows ||
        !ReadConsoleOutputCharacterW(consoleOutput, below, columns, COORD{0, rows}, &belowRead))
        belowRead = 0;
    out += "below " + utf8(below, static_cast<int>(belowRead)) + "\n";
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(child, &created, &exited, &kernel, &user);
    auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    std::snprintf(line, sizeof line, "cpu %llu\n", (ticks(kernel) + ticks(user)) / 10);
    out += line;
    for (int r = 0; r < rows; ++r) {
        wchar_t text[columns];
        for (int c = 0; c < columns; ++c) text[c] = cells[r * columns + c].Char.UnicodeChar;
        out += "row " + utf8(text, columns) + "\n";
    }
    for (int r = 0; r < rows; ++r) {
        out += "attrs ";
        for (int c = 0; c < columns; ++c) {
            std::snprintf(line, sizeof line, "%02x", cells[r * columns + c].Attributes & 0xFF);
            out += line;
        }
        out += "\n";
    }
    out += "end\n";
}

void play(const Run& run, std::string& out) {
    freshConsole(run.sizeColumns, run.sizeRows, run.windowRows, run.colours);
    DWORD modeBefore = 0;
    GetConsoleMode(consoleInput, &modeBefore);
    const std::wstring idleName = L"belvanter-idle-" + std::to_wstring(GetCurrentProcessId()) + L"-" + wide(run.name);
    HANDLE idle = CreateEventW(nullptr, FALSE, FALSE, idleName.c_str());
    std::vector<std::string> settings = run.environment;
    settings.push_back("BELVANTER_IDLE_EVENT=" + std::string(idleName.begin(), idleName.end()));
    std::wstring environment = environmentWith(settings);
    // Keys typed ahead wait in the console's input as they were typed: written while the
    // console does not take Ctrl-C for itself, as it would while a program reads raw keys.
    SetConsoleMode(consoleInput, freshInputMode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    type(run.ahead);
    SetConsoleMode(consoleInput, freshInputMode);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::wstring commandLine = wide(run.commandLine);
    BOOL inherit = FALSE;
    if (run.closed >= 0) {
        // The console's own handles, but for the one left out.
        HANDLE given[3] = {consoleInput, consoleOutput, consoleOutput};
        for (HANDLE& handle : given)
            DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &handle, 0, TRUE, DUPLICATE_SAME_ACCESS);
        given[run.closed] = INVALID_HANDLE_VALUE;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = given[0];
        startup.hStdOutput = given[1];
        startup.hStdError = given[2];
        inherit = TRUE;
    }
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &child)) {
        out += "result " + run.name + "\nstatus cannot-start\nend\n";
        CloseHandle(idle);
        return;
    }
    HANDLE waits[2] = {child.hProcess, idle};
    auto settle = [&] { return WaitForMultipleObjects(2, waits, FALSE, stepMilliseconds); };
    DWORD state = settle();
    std::size_t played = 0;
    for (const Step& step : run.steps) {
        if (state != WAIT_OBJECT_0 + 1) break;  // ended, or timed out
        ++played;
        if (step.kind == Step::keys) {
            if (step.codes.empty()) continue;
            type(step.codes);
        } else if (step.kind == Step::brk) {
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        } else {
            HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(step.name).c_str());
            if (event != nullptr) {
                SetEvent(event);
                CloseHandle(event);
            }
        }
        state = settle();
    }
    DWORD exitStatus = 0;
    const char* status = "waiting";
    if (state == WAIT_OBJECT_0) {
        status = "exited";
        GetExitCodeProcess(child.hProcess, &exitStatus);
    } else if (state != WAIT_OBJECT_0 + 1) {
        status = "timeout";
    }
    DWORD modeAfter = 0;
    GetConsoleMode(consoleInput, &modeAfter);
    report(out, run, child.hProcess, status, exitStatus, modeAfter == modeBefore, played);
    if (state != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 255);
        WaitForSingleObject(child.hProcess, stepMilliseconds);
    }
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(idle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: console_harness PLAN RESULTS\n", stderr);
        return 2;
    }
    SetConsoleCtrlHandler(ignoreControl, TRUE);
    consoleInput = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    consoleOutput = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (!GetConsoleMode(consoleInput, &mode)) {
        std::fputs("console_harness: no console to run on (run it in a terminal)\n", stderr);
        return 2;
    }
    std::string out;
    for (const Run& run : readPlan(argv[1])) play(run, out);
    std::ofstream results(argv[2], std::ios::binary);
    results << out;
    return results ? 0 : 1;
}
