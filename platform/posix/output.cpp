// The output on a POSIX terminal: the bytes the console's operations become (codec/render.h),
// gathered and written in one piece through the render buffer's sink, the teardown a fatal
// signal's handler writes, and the standard output stream.
//
// Every byte sent is one of these (CSI is ESC [, OSC is ESC ], numbers decimal, rows and
// columns from 1), or the UTF-8 of a glyph (codec/glyphs.h); no other control character is
// ever sent. All of them are carried out by every terminal in use (xterm, rxvt-unicode, st,
// mlterm, kitty, alacritty, tmux, GNU screen, dvtm, mosh, the Linux console):
//   CSI r ; c H             cursor to row r, column c (CSI r H for column 1, CSI H for the
//                           top left)
//   CR                      cursor to the first column of its row
//   CR LF..., LF...         cursor to the first column up to a few rows further down (where
//                           that is no longer than CSI r H), only from a known place above them
//                           inside the scrolling region: such a line feed never scrolls
//   LF on the last row      scroll the scrolling region up one row (from its last row, first
//                           column); a scroll sequence is ignored by some terminals (dvtm)
//   CSI n C, CSI n D        cursor right / left n columns on its row (n = 1 left out)
//   CSI 0 ; f ; b m         pen: reset, then colour f (30-37, 90-97) and background b (40-47)
//   CSI 0 ; f ; b ; 5 m     the same, blinking
//   CSI 0 m                 the terminal's default colours (for the blanks outside the screen,
//                           and at the end)
//   CSI n X                 erase n cells from the cursor on, in the pen's background, only on
//                           a terminal that erases with the pen (render.h's erasesWithPen; the
//                           others, GNU screen and dvtm, get blanks written)
//   CSI K                   erase to the end of the row (columns beyond the screen's 80, in
//                           the default colours)
//   CSI 2 J                 erase the whole terminal, when it is no larger than the screen and
//                           erases with the pen
//   CSI J                   erase to the end of the terminal (rows below the screen's 25, in
//                           the default colours)
//   CSI 1 ; n r             scrolling region: rows 1 to n, the rows the screen has on the
//                           terminal, so that nothing below the screen moves
//   CSI r                   scrolling region back to the whole terminal, at the end
//   CSI ? 7 l, CSI ? 7 h    auto-wrap off while running (writing the last column of the
//                           last row must not scroll), back on at the end
//   CSI ? 25 h, CSI ? 25 l  cursor shown / hidden
//   OSC 12 ; ? BEL          the question for the terminal's cursor colour, at a take-over
//                           before OSC 12 ; 7 while no answer has come, only on rxvt-unicode;
//                           the answer, ESC ] 12 ; colour BEL or ESC \, comes with the keys
//                           and is taken out of them (codec/keydecoder.h, keyboard.cpp)
//   OSC 12 ; 7 BEL          the cursor's colour: the palette's colour 7, at every take-over,
//                           only on rxvt-unicode (render.h's cursorColour)
//   OSC 12 ; colour BEL     the terminal's own cursor colour back, as it answered (at most 64
//                           letters, digits and : / # .), in the teardown, only there
//   OSC 112 BEL             the same where no answer has come: the terminal's default cursor
//                           colour back, in the teardown, only there
// The teardown is CSI r, CSI r;cH (the cursor's place), CSI ?25h or CSI ?25l (as the program
// last set it; always shown when the terminal goes back to the shell for a signal or a stop),
// CSI 0m, CSI ?7h, and where the cursor's colour was set OSC 12 ; colour BEL with the colour
// the terminal answered, or OSC 112 BEL without an answer. It goes out behind
// everything gathered, in the same write. With NO_COLOR set (and not empty) every pen is
// CSI 0 m, or CSI 0 ; 5 m when blinking: the terminal's own colours, which erasing uses on any
// terminal, and the cursor's colour is left alone.
//
// Output (platform.h states the contract) gathers in the render buffer across operations and
// leaves in one write: before every wait for a key, at every end, or when the buffer's 40960
// bytes are full. No write goes out between two waits otherwise, so a session typed ahead
// costs a write per 40960 bytes, an echoed key one write of its glyph, an answer that arrives
// whole one write for its echo and everything the program shows up to the next question.
//   before a wait    the view follows the cursor, the cursor is placed, one write; then the
//                    beforeWait hook, then poll. A key whose bytes the kernel holds already
//                    is read first, without writing.
//   at an end        exitProcess, SIGTERM, SIGHUP, a hang-up of the keyboard's terminal: the
//                    gathered bytes and the teardown in one write (on a terminal that has
//                    hung up the write fails, and nothing else is tried).
//   a fatal signal   its handler writes the gathered bytes, then the teardown prepared
//                    whenever the cursor changed. The fatal signals are blocked from the end
//                    of a write until the render call has noted its bytes as sent; one that
//                    comes during a write is left to the main thread, which alone knows how
//                    much is out, and which then ends the run as for SIGTERM.
//   a write failure  the run ends with status 1 at the top of the call that wrote (ending.h);
//                    nothing more is written.
//   a slow reader    write() blocks: no byte is dropped and no time is spent spinning. A
//                    request to terminate makes the descriptor non-blocking from its handler,
//                    so that the write returns and the run ends; the clean-up then waits for
//                    room (poll) at most cleanUpMilliseconds, then gives up writing and puts
//                    the modes back. The program's own end waits as long as it takes.
// Every write is fd.h's whole write; only a fatal signal's handler writes besides the main
// thread (fault.cpp), with write() alone, and poll() for room until its short deadline.
#include "platform/posix/output.h"

#include <cerrno>
#include <string_view>

#include "platform/posix/ending.h"
#include "platform/posix/fd.h"
#include "platform/posix/signals.h"
#include "platform/posix/state.h"

namespace platform::posix {

namespace {

// Before every write of the screen's output: a request to terminate found while writing ends
// the run from here, unless an end is under way already; that one then only waits a short
// time more. The end writes the rest of the piece behind what is out (the sink again), which
// only this write knows: the one end the platform makes below the top of a call.
void actOnEndingWhileWriting(long& deadline) {
    const int sig = signals.fatalPending != 0 ? signals.fatalPending : signals.endingSignal;
    if (sig != 0) {
        if (!endUnderWay()) endBySignal(sig);
        if (output.cleanUpDeadline < 0) {
            output.cleanUpDeadline = nowMilliseconds() + cleanUpMilliseconds;
            output.endCutShort = true;
        }
    }
    deadline = output.cleanUpDeadline;
}

}  // namespace

// Writes bytes[writtenOfPiece, count), waiting as long as the terminal takes (or until the
// clean-up's deadline). A request to terminate makes the write stop blocking (its handler
// makes the descriptor non-blocking) and is acted on before the next write.
void sendBytes(const char* bytes, std::size_t count, void*) {
    if (output.failed || !terminal.held) return;  // away from the terminal: drawn again on return
    // Entered again by an end that began inside the write: the first part is out already.
    const std::size_t done = output.writing.load() ? output.writtenOfPiece.load() : 0;
    output.writtenOfPiece.store(done);
    output.writing.store(true);
    releaseFatalSignals();
    WriteRules rules;
    rules.deadline = output.cleanUpDeadline;
    rules.wakeFd = signals.wakePipe[0];
    rules.beforeEachWrite = actOnEndingWhileWriting;
    rules.progress = &output.writtenOfPiece;
    const bool written = writeWhole(outputFd, bytes, count, done, rules) == count;
    holdFatalSignals();
    output.writing.store(false);
    output.writtenOfPiece.store(0);
    if (written) {
        long deadline = noDeadline;
        actOnEndingWhileWriting(deadline);  // a fatal signal that came at the very end of the write
        return;
    }
    output.failed = true;  // the end comes at the top of the call (endIfDue)
    signals.anyNoticed = 1;
}

void prepareEmergencyText() {
    int next = 1 - output.emergencyCopy.load(std::memory_order_relaxed);
    output.emergencyLength[next] = render::leaveSequence(output.display, true, output.emergencyText[next]);
    output.emergencyCopy.store(next, std::memory_order_release);
}

}  // namespace platform::posix

// --- The standard output stream -------------------------------------------------------------

namespace platform {

// Before the console is taken over the descriptor blocks as the caller left it.
void writeStandardOutput(std::string_view text) {
    posix::writeAll(posix::outputFd, text.data(), text.size(), posix::WriteRules{});
}

}  // namespace platform
