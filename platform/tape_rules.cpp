#include "platform/tape_rules.h"

namespace platform::taperules {

namespace {

std::string_view lineOf(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

Start refused(std::string_view reason) {
    Start start;
    start.refusal = reason;
    return start;
}

Start writing(std::string_view bytes) {
    Start start;
    start.write = bytes;
    return start;
}

}  // namespace

// The first lines this program appends behind: its own header (with CR LF, or LF alone as a
// spreadsheet saves it). A header form that earlier tapes carry is one more comparison here.
bool isHeaderLine(std::string_view line, std::string_view header) { return line == lineOf(header); }

std::size_t headLength(std::string_view header) { return byteOrderMark.size() + header.size(); }

Start startTape(const Found& found, std::string_view header) {
    if (!found.isFile || found.size == 0) return writing(header);
    if (!found.readable) {
        Start start;
        start.endUnknown = true;
        return start;
    }
    std::string_view head = found.head;
    if (head.starts_with(byteOrderMark)) head.remove_prefix(byteOrderMark.size());
    // The whole file is the start of the header: a new tape whose header a crash cut short.
    // Its rest makes it whole.
    if (found.size == found.head.size() && header.starts_with(head)) return writing(header.substr(head.size()));
    const std::size_t end = head.find('\n');
    if (end == std::string_view::npos) return refused(notATape);
    std::string_view line = head.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!isHeaderLine(line, header)) return refused(notATape);
    if (found.last == '\r') return writing("\n");
    if (found.last != '\n') return writing("\r\n");
    return {};
}

std::string recordWrite(bool emptied, bool endUnknown, std::string_view header, std::string_view record) {
    std::string bytes(emptied ? header : endUnknown ? "\r\n" : "");
    bytes += record;
    return bytes;
}

std::string_view folderOf(std::string_view name, std::string_view separators) {
    const std::size_t last = name.find_last_of(separators);
    if (last == std::string_view::npos) return ".";
    // A root ("/", "C:\") keeps its separator.
    std::string_view folder = name.substr(0, last);
    if (folder.empty() || folder.back() == ':') folder = name.substr(0, last + 1);
    return folder;
}

}  // namespace platform::taperules
