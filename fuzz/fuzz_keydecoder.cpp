// The terminal's key decoder on arbitrary byte streams.
//
// Input: two bytes that seed where the "nothing more came" events fall and where the reads
// are cut, then the byte stream. The stream is decoded whole, one byte after another with the
// events at their places, and again in reads cut at other places, the decoder's state carried
// from one read to the next by copy as the terminal keeps it; both must give the same keys.
//
// Checked while decoding: no event finishes more than two keys, and two only when it breaks
// off a sequence; "nothing more came" finishes exactly the key that is pending; no byte is
// lost (when the decoder is between keys, every byte fed has gone into a key, or is the LF
// of a CR LF pair; a byte that breaks off a sequence gives the sequence's key and its own);
// no key is invented (never more keys than bytes, a sequence never gives a printable ASCII or
// control key, and a control key comes only as often as bytes that stand for it); plain ASCII
// between keys is its own key. Then every glyph of the screen's character set, typed as UTF-8
// among ASCII, gives back its code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"
#include "platform/glyphs.h"
#include "platform/keydecoder.h"

namespace {

using fuzzing::check;
using fuzzing::printable;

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

    std::string context() const {
        return "stream \"" + printable(stream) + "\", seed " + std::to_string(seed);
    }
    void expect(bool condition, const char* what) const {
        check(condition, what, [this] { return context(); });
    }

    void take(const platform::DecodedKeys& got, bool pendingBefore, bool byteEvent, int lastByte = -1) {
        expect(got.count <= 2, "an event finishes at most two keys");
        expect(got.count < 2 || pendingBefore, "two keys only when a byte breaks off a sequence");
        for (std::uint8_t i = 0; i < got.count && i < 2; ++i) {
            keys.push_back(got.codes[i]);
            ++keyCount[got.codes[i]];
        }
        const bool pendingAfter = platform::decoderPending(decoder);
        if (got.count == 0 && !pendingAfter && byteEvent) {
            expect(!pendingBefore && lastByte == '\n' && previousByte == '\r',
                  "no byte is lost: only the LF of a CR LF pair gives no key");
        }
        if (pendingBefore && got.count > 0) {
            const std::uint8_t first = got.codes[0];
            expect(first == 0 || first == 27 || first >= 127,
                   "a sequence gives a key without a character, ESC, or a character from 127 up");
        }
        if (pendingBefore && got.count == 1 && !pendingAfter && byteEvent) {
            // One key and nothing pending: the byte finished the sequence rather than breaking it
            // off (then it would have given a key of its own), so it is a final or a continuation.
            expect((lastByte >= 0x40 && lastByte <= 0x7E) || (lastByte >= 0x80 && lastByte <= 0xBF),
                   "a byte that breaks off a sequence still gives its own key");
        }
        expect(keys.size() <= bytesFed, "never more keys than bytes");
    }

    void feed(std::uint8_t byte) {
        const bool pendingBefore = platform::decoderPending(decoder);
        ++bytesFed;
        ++byteCount[byte];
        const platform::DecodedKeys got = platform::decodeByte(decoder, byte);
        if (!pendingBefore) {
            if (byte >= 0x20 && byte <= 0x7E) {
                expect(got.count == 1 && got.codes[0] == byte, "plain ASCII between keys is its own key");
            } else if (byte == 0x7F || byte == 8) {
                expect(got.count == 1 && got.codes[0] == 8, "DEL and BS are Backspace");
            } else if (byte == '\r') {
                expect(got.count == 1 && got.codes[0] == 13, "CR is Enter");
            } else if (byte < 0x20 && byte != 0x1B && byte != '\n') {
                expect(got.count == 1 && got.codes[0] == byte, "a control byte between keys is its own key");
            }
        }
        take(got, pendingBefore, true, byte);
        previousByte = byte;
    }

    void silence() {
        const bool pendingBefore = platform::decoderPending(decoder);
        const platform::DecodedKeys got = platform::decodeSilence(decoder);
        expect(got.count == (pendingBefore ? 1 : 0), "nothing more came: exactly the pending key is finished");
        expect(!platform::decoderPending(decoder), "nothing is pending after the silence");
        take(got, pendingBefore, false);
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
                                        Random& random) {
    std::vector<std::uint8_t> keys;
    platform::KeyDecoder kept;   // the terminal's copy between reads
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
    if (size < 2 || size > 8192) return 0;
    const std::uint64_t seed = data[0] | static_cast<std::uint64_t>(data[1]) << 8;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    Random random{seed};
    std::vector<bool> silenceAfter(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) silenceAfter[i] = random.oneIn(8);

    Whole whole;
    whole.stream = stream;
    whole.seed = seed;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        whole.feed(static_cast<std::uint8_t>(stream[i]));
        if (silenceAfter[i]) whole.silence();
    }
    whole.silence();   // the end of the input
    whole.checkControlKeys();

    const std::vector<std::uint8_t> inReads = decodeInReads(stream, silenceAfter, random);
    check(inReads == whole.keys, "the same keys whatever the reads", [&] {
        return whole.context() + ": whole \"" + keysText(whole.keys) + "\", in reads \"" + keysText(inReads) + "\"";
    });

    checkGlyphs(stream, random);
    return 0;
}
