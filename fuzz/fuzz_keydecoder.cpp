// The terminal's key decoder on arbitrary byte streams.
//
// Input: two bytes that seed where the "nothing more came" events fall and where the reads
// are cut (the low half of the second also sets how rare the events are), then the byte
// stream. The stream is decoded whole, one byte after another with the
// events at their places, and again in reads cut at other places, the decoder's state carried
// from one read to the next by copy as the terminal keeps it; both must give the same keys.
//
// While decoding, the target follows what the decoder holds from the bytes alone: nothing, a
// CR whose LF may follow, a begun sequence (its first bytes say which: a control string, a
// mouse report, another key sequence, a UTF-8 character), or the swallowed tail of a control
// string cut at the limit. Checked at each event: no event finishes more than two keys, and
// two only when a byte breaks off a key sequence or character; "nothing more came" finishes
// exactly the key that is held (27 for a lone ESC) and forgets a CR's LF, so that a LF after
// it is an Enter of its own; no byte is lost (a byte that gives no key and leaves nothing
// pending is the LF of a CR LF pair or ends a cut string's tail); a control string gives one
// key 0 and nothing else, at its end (BEL or ESC \ for OSC, DCS, PM and APC, ESC \ for SOS)
// or when its content passes the limit, and its tail gives nothing (an OSC whose content
// begins 12 ;, the terminal's answer with its cursor colour, gives no key at all while that answer is
// awaited, which the seed decides, and only the first such string is the answer); an X10 mouse report gives
// its key 0 at its sixth byte; no key is invented (never more keys than bytes, a sequence never
// gives a printable ASCII or control key, a control key comes only as often as bytes that
// stand for it); plain ASCII between keys is its own key. Then every glyph of the screen's
// character set, typed as UTF-8 among ASCII, gives back its code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"
#include "platform/codec/glyphs.h"
#include "platform/codec/keydecoder.h"

namespace {

using fuzzing::check;
using testing_support::printable;

struct Random {
    std::uint64_t state;

    std::uint64_t next() {   // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    bool oneIn(unsigned n) { return next() % n == 0; }
};

std::string keysText(const std::vector<std::uint8_t>& keys) {
    return printable(std::string_view(reinterpret_cast<const char*>(keys.data()), keys.size()));
}

// What a run of held bytes began, told from its first bytes.
enum class RunKind { other, commandString, colourReply, characterString, mouseReport };

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::size_t introducerLength = 2;   // ESC and the letter of a control string
constexpr std::size_t mouseReportLength = 6;  // ESC [ M and three bytes

// Decodes the whole stream, byte by byte, checking each event as it happens.
struct Whole {
    platform::KeyDecoder decoder;
    std::vector<std::uint8_t> keys;
    std::size_t bytesFed = 0;
    unsigned byteCount[256] = {};
    unsigned keyCount[256] = {};
    int previousByte = -1;
    std::string_view stream;
    std::uint64_t seed = 0;
    bool answerAwaited = false;  // the program's question for the cursor colour waits for its answer

    // What the decoder holds, followed from the bytes and keys alone.
    bool holding = false;      // a begun key sequence, string, report or character
    bool crWaiting = false;    // a CR was the last byte, its LF may follow
    bool tail = false;         // a control string past the limit, up to its end
    std::uint8_t runStart[5] = {};
    std::size_t runLength = 0; // bytes of the held run so far

    std::string context() const {
        return "stream \"" + printable(stream) + "\", seed " + std::to_string(seed) + ", byte " +
               std::to_string(bytesFed);
    }
    void expect(bool condition, const char* what) const {
        check(condition, what, [this] { return context(); });
    }

    RunKind runKind() const {
        if (runLength < 2 || runStart[0] != esc) return RunKind::other;
        switch (runStart[1]) {
        case ']':
            if (answerAwaited && runLength >= 5 && runStart[2] == '1' && runStart[3] == '2' && runStart[4] == ';')
                return RunKind::colourReply;
            return RunKind::commandString;
        case 'P': case '^': case '_': return RunKind::commandString;
        case 'X': return RunKind::characterString;
        case '[': return runLength >= 3 && runStart[2] == 'M' ? RunKind::mouseReport : RunKind::other;
        default: return RunKind::other;
        }
    }

    void startRun(std::uint8_t byte) {
        holding = true;
        runStart[0] = byte;
        runLength = 1;
    }
    void extendRun(std::uint8_t byte) {
        if (runLength < sizeof runStart) runStart[runLength] = byte;
        ++runLength;
    }

    void record(const platform::DecodedKeys& got) {
        expect(got.count <= 2, "an event finishes at most two keys");
        for (std::uint8_t i = 0; i < got.count && i < 2; ++i) {
            keys.push_back(got.codes[i]);
            ++keyCount[got.codes[i]];
        }
        expect(keys.size() <= bytesFed, "never more keys than bytes");
    }

    // A byte inside a control string (`kind`), or inside its tail past the limit.
    void stringByte(std::uint8_t byte, RunKind kind, const platform::DecodedKeys& got, bool pendingAfter) {
        const bool belEnds = kind == RunKind::commandString || kind == RunKind::colourReply;
        const bool reply = kind == RunKind::colourReply;
        const bool ends = (byte == bel && belEnds) || (byte == '\\' && previousByte == esc);
        if (!pendingAfter) {
            if (reply) answerAwaited = false;  // the one answer
            expect(ends, "a control string ends only at its terminator");
            expect(got.count == (tail || reply ? 0 : 1) && (got.count == 0 || got.codes[0] == 0),
                   "a control string gives one key 0 at its end, none when it was cut");
            holding = tail = false;
            return;
        }
        expect(!(byte == bel && belEnds), "a BEL ends OSC, DCS, PM and APC");
        expect(!(byte == '\\' && previousByte == esc), "ESC \\ ends a control string");
        if (tail) {
            expect(got.count == 0, "nothing of a cut control string's tail is typed");
            return;
        }
        extendRun(byte);
        if (reply) expect(got.count == 0, "nothing of an answer with the cursor colour is typed");
        if (got.count == 0) return;
        // The cut: the string's key as its content passes the limit (an ESC and the byte after
        // it count together), and from here on its tail.
        const std::size_t counted = runLength - introducerLength - (byte == esc ? 1 : 0);
        expect(got.count == 1 && got.codes[0] == 0, "a cut control string gives one key 0");
        expect(counted > platform::controlStringLimit && counted <= platform::controlStringLimit + 2u,
               "a control string is cut exactly when its content passes the limit");
        holding = false;
        tail = true;
    }

    void feed(std::uint8_t byte) {
        const bool pendingBefore = platform::decoderPending(decoder);
        const bool holdingBefore = holding, crWaitingBefore = crWaiting, tailBefore = tail;
        const RunKind kind = (holding || tail) ? runKind() : RunKind::other;
        expect(pendingBefore == (holding || crWaiting || tail), "the decoder is pending exactly while it holds something");
        ++bytesFed;
        ++byteCount[byte];
        const platform::DecodedKeys got = platform::decodeByte(decoder, byte);
        const bool pendingAfter = platform::decoderPending(decoder);
        record(got);
        crWaiting = false;
        if (!answerAwaited) expect(!platform::decoderMayBeAnswer(decoder), "only an awaited answer is waited for");

        if (tailBefore || (holdingBefore && (kind == RunKind::commandString || kind == RunKind::colourReply ||
                                             kind == RunKind::characterString))) {
            stringByte(byte, kind, got, pendingAfter);
            previousByte = byte;
            return;
        }
        if (holdingBefore && kind == RunKind::mouseReport) {
            extendRun(byte);
            const bool last = runLength == mouseReportLength;
            expect(pendingAfter != last, "a mouse report is ESC [ M and three bytes, whatever they are");
            expect(got.count == (last ? 1 : 0) && (got.count == 0 || got.codes[0] == 0),
                   "a mouse report gives one key 0 at its last byte");
            holding = pendingAfter;
            previousByte = byte;
            return;
        }

        if (!holdingBefore) {
            if (byte >= 0x20 && byte <= 0x7E) {
                expect(got.count == 1 && got.codes[0] == byte, "plain ASCII between keys is its own key");
            } else if (byte == 0x7F || byte == 8) {
                expect(got.count == 1 && got.codes[0] == 8, "DEL and BS are Backspace");
            } else if (byte == '\r') {
                expect(got.count == 1 && got.codes[0] == 13, "CR is Enter");
            } else if (byte == '\n') {
                expect(got.count == (crWaitingBefore ? 0 : 1) && (got.count == 0 || got.codes[0] == 13),
                       "a LF is Enter, unless it comes right behind a CR before the wait ended");
            } else if (byte < 0x20 && byte != esc) {
                expect(got.count == 1 && got.codes[0] == byte, "a control byte between keys is its own key");
            }
        } else {
            expect(got.count < 2 || kind == RunKind::other, "two keys only when a byte breaks off a sequence");
            if (got.count > 0) {
                const std::uint8_t first = got.codes[0];
                expect(first == 0 || first == 27 || first >= 127,
                       "a sequence gives a key without a character, ESC, or a character from 127 up");
                expect(first != 27 || (runLength == 1 && runStart[0] == esc), "only a lone ESC gives 27");
            }
            if (got.count == 1 && !pendingAfter) {
                // One key and nothing pending: the byte finished the sequence rather than breaking
                // it off (then it would have given a key of its own), so it is a final or a
                // continuation byte.
                expect((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xBF),
                       "a byte that breaks off a sequence still gives its own key");
            }
        }
        if (got.count == 0 && !pendingAfter) {
            expect(crWaitingBefore && byte == '\n', "no byte is lost: only the LF of a CR LF pair gives no key");
        }

        // What the decoder holds now.
        if (!pendingAfter) {
            holding = false;
        } else if (byte == '\r' && got.count > 0 && got.codes[got.count - 1] == 13) {
            holding = false;
            crWaiting = true;
        } else if (!holdingBefore || got.count > 0) {
            startRun(byte);   // a new sequence, perhaps begun by the byte that ended the last one
        } else {
            extendRun(byte);
        }
        previousByte = byte;
    }

    void silence() {
        const bool pendingBefore = platform::decoderPending(decoder);
        expect(pendingBefore == (holding || crWaiting || tail), "the decoder is pending exactly while it holds something");
        const platform::DecodedKeys got = platform::decodeSilence(decoder);
        record(got);
        const bool reply = holding && runKind() == RunKind::colourReply;
        if ((holding || tail) && runKind() == RunKind::colourReply) answerAwaited = false;
        expect(got.count == (holding && !reply ? 1 : 0), "nothing more came: exactly the held key is finished");
        if (got.count == 1) {
            const bool loneEsc = runLength == 1 && runStart[0] == esc;
            expect(got.codes[0] == (loneEsc ? 27 : 0), "a lone ESC is 27 after the wait, a begun sequence 0");
        }
        expect(!platform::decoderPending(decoder), "nothing is pending after the silence");
        holding = crWaiting = tail = false;
        previousByte = -1;
    }

    // Control keys come only from bytes that stand for them.
    void checkControlKeys() const {
        for (unsigned c = 1; c < 32; ++c) {
            unsigned sources = byteCount[c];
            if (c == 8) sources += byteCount[0x7F];
            if (c == 13) sources += byteCount[0x0A];
            if (c == '\n') sources = 0;
            check(keyCount[c] <= sources, "no control key is invented", [&] {
                return context() + ": code " + std::to_string(c) + " " + std::to_string(keyCount[c]) + " times";
            });
        }
    }
};

std::vector<std::uint8_t> decodeInReads(std::string_view stream, const std::vector<bool>& silenceAfter,
                                        bool answerAwaited, Random& random) {
    std::vector<std::uint8_t> keys;
    platform::KeyDecoder kept;   // the terminal's copy between reads
    if (answerAwaited) platform::awaitAnswer(kept);
    std::size_t i = 0;
    while (i < stream.size()) {
        std::size_t end = i + 1 + random.next() % 16;
        if (end > stream.size()) end = stream.size();
        platform::KeyDecoder decoder = kept;
        for (; i < end; ++i) {
            const auto add = [&](const platform::DecodedKeys& got) {
                for (std::uint8_t k = 0; k < got.count && k < 2; ++k) keys.push_back(got.codes[k]);
            };
            add(platform::decodeByte(decoder, static_cast<std::uint8_t>(stream[i])));
            if (silenceAfter[i]) add(platform::decodeSilence(decoder));
        }
        kept = decoder;
    }
    const platform::DecodedKeys last = platform::decodeSilence(kept);
    for (std::uint8_t k = 0; k < last.count && k < 2; ++k) keys.push_back(last.codes[k]);
    return keys;
}

// Every code from 127 up typed as its glyph's UTF-8, and printable ASCII as itself, with
// silences between the keys: the keys are the codes.
void checkGlyphs(std::string_view stream, Random& random) {
    platform::KeyDecoder decoder;
    std::vector<std::uint8_t> want, got;
    const auto add = [&](const platform::DecodedKeys& keys) {
        for (std::uint8_t k = 0; k < keys.count && k < 2; ++k) got.push_back(keys.codes[k]);
    };
    for (const char c : stream) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x20) continue;
        want.push_back(code);
        for (const char b : platform::glyphUtf8(code)) add(platform::decodeByte(decoder, static_cast<std::uint8_t>(b)));
        if (random.oneIn(4)) add(platform::decodeSilence(decoder));
    }
    add(platform::decodeSilence(decoder));
    check(got == want, "a glyph typed as UTF-8 gives back its code",
          [&] { return "got \"" + keysText(got) + "\", want \"" + keysText(want) + "\""; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 16384) return 0;  // room for a few strings past the limit
    const std::uint64_t seed = data[0] | static_cast<std::uint64_t>(data[1]) << 8;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    Random random{seed};
    std::vector<bool> silenceAfter(stream.size());
    // The low half of the second byte thins the silences out (one in 8 bytes up to one in
    // 262144), so that long control strings can reach the limit.
    const unsigned silenceEvery = 8u << (data[1] & 0x0F);
    for (std::size_t i = 0; i < stream.size(); ++i) silenceAfter[i] = random.oneIn(silenceEvery);

    Whole whole;
    whole.stream = stream;
    whole.seed = seed;
    // The next bit: whether the program's question for the cursor colour waits for its answer.
    const bool answerAwaited = (data[1] & 0x10) != 0;
    whole.answerAwaited = answerAwaited;
    if (answerAwaited) platform::awaitAnswer(whole.decoder);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        whole.feed(static_cast<std::uint8_t>(stream[i]));
        if (silenceAfter[i]) whole.silence();
    }
    whole.silence();   // the end of the input
    whole.checkControlKeys();

    const std::vector<std::uint8_t> inReads = decodeInReads(stream, silenceAfter, answerAwaited, random);
    check(inReads == whole.keys, "the same keys whatever the reads", [&] {
        return whole.context() + ": whole \"" + keysText(whole.keys) + "\", in reads \"" + keysText(inReads) + "\"";
    });

    checkGlyphs(stream, random);
    return 0;
}
