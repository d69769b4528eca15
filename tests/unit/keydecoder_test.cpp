#include "platform/codec/keydecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace {

using platform::controlStringLimit;
using platform::decodeByte;
using platform::decoderPending;
using platform::decodeSilence;
using platform::DecodedKeys;
using platform::KeyDecoder;

using testing_support::printable;

using Keys = std::vector<int>;

void collect(Keys& keys, const DecodedKeys& decoded) {
    for (int i = 0; i < decoded.count; ++i) keys.push_back(decoded.codes[i]);
}

Keys feed(KeyDecoder& decoder, const std::string& bytes) {
    Keys keys;
    for (char c : bytes) collect(keys, decodeByte(decoder, static_cast<std::uint8_t>(c)));
    return keys;
}

// The bytes, then the end of the input.
Keys decodeStream(const std::string& bytes) {
    KeyDecoder decoder;
    Keys keys = feed(decoder, bytes);
    collect(keys, decodeSilence(decoder));
    return keys;
}

struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
};

const Case cases[] = {
    {"printable ASCII", "a1 ~Z", {'a', '1', ' ', '~', 'Z'}},
    {"CR", "\r", {13}},
    {"LF", "\n", {13}},
    {"CR LF is one Enter", "\r\n", {13}},
    {"CR CR LF", "\r\r\n", {13, 13}},
    {"LF LF", "\n\n", {13, 13}},
    {"LF CR", "\n\r", {13, 13}},
    {"CR LF LF", "\r\n\n", {13, 13}},
    {"CR, a key, LF", "\ra\n", {13, 'a', 13}},
    {"DEL and BS are Backspace", "\x7f\b", {8, 8}},
    {"control bytes as themselves", std::string("\x03\x00\x09\x1a\x1c", 5), {3, 0, 9, 26, 28}},
    {"lone Esc", "\x1b", {27}},
    {"two Escs", "\x1b\x1b", {27, 27}},
    {"Esc then a letter", "\x1bx", {27, 'x'}},
    {"Esc then Enter", "\x1b\r", {27, 13}},
    {"cursor key", "\x1b[A", {0}},
    {"modified cursor key", "\x1b[1;5C", {0}},
    {"editing key", "\x1b[3~", {0}},
    {"function key with two digits", "\x1b[15~", {0}},
    {"console function key", "\x1b[[A", {0}},
    {"single-shift function key", "\x1bOP", {0}},
    {"single-shift with parameters", "\x1bO1;2Q", {0}},
    {"keys back to back", "\x1b[A\x1b[Bz", {0, 0, 'z'}},
    {"sequence cut short by silence", "\x1b[1;", {0}},
    {"Esc [ then silence", "\x1b[", {0}},
    {"Esc O then silence", "\x1bO", {0}},
    {"sequence broken by a control byte", "\x1b[1\r", {0, 13}},
    {"sequence broken by Esc", "\x1b[2\x1b[A", {0, 0}},
    {"e acute", "\xc3\xa9", {0x82}},
    {"house", "\xe2\x8c\x82", {127}},
    {"no-break space", "\xc2\xa0", {255}},
    {"full block", "\xe2\x96\x88", {0xdb}},
    {"alpha", "\xce\xb1", {0xe0}},
    {"euro sign has no code", "\xe2\x82\xac", {0}},
    {"four-byte character", "\xf0\x9f\x98\x80", {0}},
    {"glyph of code 1 is not a control key", "\xe2\x98\xba", {0}},
    {"glyph of code 13 is not Enter", "\xe2\x99\xaa", {0}},
    {"glyph of code 3 is not Ctrl-C", "\xe2\x99\xa5", {0}},
    {"stray continuation byte", "\x80", {0}},
    {"C0 lead is invalid", "\xc0\x80", {0, 0}},
    {"lead cut short by ASCII", "\xc3x", {0, 'x'}},
    {"three-byte lead cut short", "\xe2\x82x", {0, 'x'}},
    {"lead cut short by another lead", "\xc3\xc3\xa9", {0, 0x82}},
    {"surrogate", "\xed\xa0\x80", {0, 0, 0}},
    {"overlong three-byte form", "\xe0\x80\x80", {0, 0, 0}},
    {"above U+10FFFF", "\xf4\x90\x80\x80", {0, 0, 0, 0}},
    {"bytes never in UTF-8", "\xf5\xff", {0, 0}},
    {"lead cut short by silence", "\xc3", {0}},
    {"typed line", "12.5\x7f" "0\r", {'1', '2', '.', '5', 8, '0', 13}},
};

// A control string or a mouse report, pasted or sent by the terminal, is one key without a
// character: none of its bytes is typed into the answer.
const Case controlStrings[] = {
    {"window title (OSC) ended by BEL", "\x1b]0;title\x07", {0}},
    {"OSC ended by ST", "\x1b]2;title\x1b\\", {0}},
    {"device control string (DCS)", "\x1bP1\x1b\\", {0}},
    {"DCS ended by BEL", "\x1bP1$r0m\x07", {0}},
    {"privacy message (PM)", "\x1b^note\x1b\\", {0}},
    {"application program command (APC)", "\x1b_Gi=1;AAAA\x1b\\", {0}},
    {"start of string (SOS) keeps its BEL", "\x1bXa\x07" "b\x1b\\", {0}},
    {"keys after a control string are typed", "\x1b]0;t\x07x\x1bP\x1b\\y", {0, 'x', 0, 'y'}},
    {"controls and UTF-8 inside a string", std::string("\x1b]0;\r\n\x03\x7f\xc3\xa9\x00\x1bPz\x07", 15), {0}},
    {"ESC inside a string is part of it", "\x1b]a\x1b[Ab\x07" "c", {0, 'c'}},
    {"ESC ESC \\ ends a string", "\x1b]a\x1b\x1b\\c", {0, 'c'}},
    {"ESC BEL ends an OSC", "\x1b]a\x1b\x07" "c", {0, 'c'}},
    {"ESC BEL does not end an SOS", "\x1bXa\x1b\x07" "c\x1b\\d", {0, 'd'}},
    {"empty OSC", "\x1b]\x07", {0}},
    {"OSC cut short by silence", "\x1b]0;ti", {0}},
    {"OSC with its ESC cut short by silence", "\x1b]0;ti\x1b", {0}},
    {"DCS introducer then silence", "\x1bP", {0}},
    {"X10 mouse report", "\x1b[M !!", {0}},
    {"X10 mouse report of any bytes", "\x1b[M\xff\x1b\r", {0}},
    {"X10 mouse report then a key", "\x1b[M#!!x", {0, 'x'}},
    {"X10 mouse report cut short by silence", "\x1b[M !", {0}},
    {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5m", {0, 0}},
    {"urxvt mouse report", "\x1b[32;10;5M", {0}},
    {"CSI M with a parameter is no X10 report", "\x1b[2Mx", {0, 'x'}},
};

TEST(KeyDecoder, DecodesEachStream) {
    for (const Case& c : cases) EXPECT_EQ(decodeStream(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, ControlStringOrMouseReportIsOneKeyAndItsTailIsNotTyped) {
    for (const Case& c : controlStrings) EXPECT_EQ(decodeStream(c.bytes), c.keys) << c.what;
}

// Wherever a read ends, what has been decoded so far is the start of the keys of the whole
// stream (nothing is decided early and taken back), and the rest gives exactly the rest.
TEST(KeyDecoder, GivesTheSameKeysWhereverTheBytesAreCut) {
    for (const std::span<const Case> table : {std::span<const Case>(cases), std::span<const Case>(controlStrings)}) {
        for (const Case& c : table) {
            for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
                KeyDecoder decoder;
                Keys keys = feed(decoder, c.bytes.substr(0, cut));
                ASSERT_LE(keys.size(), c.keys.size()) << c.what << " cut at " << cut;
                EXPECT_TRUE(std::equal(keys.begin(), keys.end(), c.keys.begin())) << c.what << " cut at " << cut;
                Keys rest = feed(decoder, c.bytes.substr(cut));
                keys.insert(keys.end(), rest.begin(), rest.end());
                collect(keys, decodeSilence(decoder));
                EXPECT_EQ(keys, c.keys) << c.what << " cut at " << cut;
            }
        }
    }
}

// A control string that does not end is one key once its content passes the limit, and what
// follows, up to the string's end, is swallowed: a paste of a runaway string types nothing.
TEST(KeyDecoder, ControlStringThatNeverEndsIsCutAtTheLimitAndNothingOfItIsTyped) {
    const std::string full(controlStringLimit, 'a');
    for (const char* introducer : {"\x1b]", "\x1bP", "\x1b^", "\x1b_", "\x1bX"}) {
        SCOPED_TRACE(printable(introducer));
        KeyDecoder decoder;
        EXPECT_EQ(feed(decoder, introducer + full), Keys{});   // the limit itself is still whole
        EXPECT_EQ(feed(decoder, "a"), Keys{0});                // one more is past it: the key
        EXPECT_EQ(feed(decoder, "typed 12\r" + full + full), Keys{});
        EXPECT_TRUE(decoderPending(decoder));
        EXPECT_EQ(feed(decoder, "\x1b\\x"), (Keys{'x'}));      // the end; then keys again
        EXPECT_FALSE(decoderPending(decoder));
    }
    // At the limit exactly the string still ends in its own key.
    EXPECT_EQ(decodeStream("\x1b]" + full + "\x07x"), (Keys{0, 'x'}));
    // Past the limit, its ESC and the byte after it count as two more bytes.
    EXPECT_EQ(decodeStream("\x1b]" + full.substr(1) + "\x1b" "b" "\x07x"), (Keys{0, 'x'}));
    // The wait ends a cut string too, without a second key.
    KeyDecoder decoder;
    EXPECT_EQ(feed(decoder, "\x1b]" + full + "aa"), Keys{0});
    EXPECT_EQ(decodeSilence(decoder).count, 0);
    EXPECT_EQ(feed(decoder, "y"), Keys{'y'});
}

// Every byte on its own is exactly one key: nothing is lost and nothing invented.
TEST(KeyDecoder, AccountsForEverySingleByte) {
    for (int b = 0; b < 256; ++b) {
        int expected = b;
        if (b == 10) expected = 13;
        if (b == 127) expected = 8;
        if (b >= 128) expected = 0;  // a high byte alone is never a whole character
        EXPECT_EQ(decodeStream(std::string(1, static_cast<char>(b))), Keys{expected}) << "byte " << b;
    }
}

TEST(KeyDecoder, SaysWhenItNeedsMore) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoderPending(decoder));
    EXPECT_EQ(decodeSilence(decoder).count, 0);  // silence with nothing begun gives nothing
    for (const char* begun : {"\x1b", "\x1b[", "\x1b[12;", "\x1bO", "\x1b[[", "\xe2", "\xe2\x8c", "\x1b]0;t",
                              "\x1b]0;t\x1b", "\x1bX\x07", "\x1b[M", "\x1b[M !"}) {
        feed(decoder, begun);
        EXPECT_TRUE(decoderPending(decoder)) << printable(begun);
        EXPECT_EQ(decodeSilence(decoder).count, 1) << printable(begun);
        EXPECT_FALSE(decoderPending(decoder)) << printable(begun);
    }
}

// A CR is Enter at once, and a LF right behind it is its other half only within the short
// wait that the terminal makes after it; a LF that comes after the wait, as Ctrl-J a second
// later, is an Enter of its own.
TEST(KeyDecoder, LateLineFeedIsASecondEnterNotTheRestOfTheCarriageReturn) {
    KeyDecoder decoder;
    EXPECT_EQ(feed(decoder, "\r"), Keys{13});
    EXPECT_TRUE(decoderPending(decoder));  // the terminal waits for a LF...
    EXPECT_EQ(decodeSilence(decoder).count, 0);  // ...and the wait ending gives no key
    EXPECT_FALSE(decoderPending(decoder));
    EXPECT_EQ(feed(decoder, "\n"), Keys{13});
    EXPECT_EQ(feed(decoder, "\r\n"), Keys{13});  // within the wait: one Enter
    EXPECT_EQ(feed(decoder, "\r"), Keys{13});
    EXPECT_EQ(feed(decoder, "\n"), Keys{});      // in the next read, still within the wait
    EXPECT_FALSE(decoderPending(decoder));
    EXPECT_EQ(feed(decoder, "\n"), Keys{13});
}

}  // namespace

namespace colour_replies {

using platform::cursorColourReplyLimit;
using platform::takeCursorColourReply;

struct ReplyCase {
    const char* what;
    std::string bytes;
    Keys keys;
    std::string colour;  // kept; empty: nothing kept
};

const std::string longest(cursorColourReplyLimit, 'f');

// The terminal's answer with its cursor colour is never a key, wherever it comes among the
// keys; a well-formed one is kept, anything else after ESC ] 1 2 ; is dropped.
const ReplyCase replies[] = {
    {"reply alone, ended by BEL", "\x1b]12;rgb:ffff/ffff/ffff\x07", {}, "rgb:ffff/ffff/ffff"},
    {"reply ended by ST", "\x1b]12;rgb:0000/0000/0000\x1b\\", {}, "rgb:0000/0000/0000"},
    {"reply between keys", "1\x1b]12;#00ff00\x07" "2\r", {'1', '2', 13}, "#00ff00"},
    {"reply after Enter keeps the Enter whole", "\r\x1b]12;white\x07\n", {13, 13}, "white"},
    {"reply of one letter", "\x1b]12;r\x07x", {'x'}, "r"},
    {"reply of the longest colour", "\x1b]12;" + longest + "\x07x", {'x'}, longest},
    {"reply one longer", "\x1b]12;" + longest + "f\x07x", {'x'}, ""},
    {"reply far too long", "\x1b]12;" + std::string(controlStringLimit + 10, 'f') + "\x07x", {'x'}, ""},
    {"empty colour", "\x1b]12;\x07x", {'x'}, ""},
    {"a question, not a colour", "\x1b]12;?\x07x", {'x'}, ""},
    {"a control inside", "\x1b]12;rgb:0/0\r/0\x07x", {'x'}, ""},
    {"an ESC inside", "\x1b]12;rgb\x1b[A\x07x", {'x'}, ""},
    {"a space inside", "\x1b]12;light grey\x07x", {'x'}, ""},
    {"reply cut short by silence", "\x1b]12;rgb:ff", {}, ""},
    {"another OSC stays a key", "\x1b]11;rgb:ffff/ffff/ffff\x07x", {0, 'x'}, ""},
    {"OSC 1 is not OSC 12", "\x1b]1;2\x07x", {0, 'x'}, ""},
    {"DCS of the same text stays a key", "\x1bP12;white\x1b\\x", {0, 'x'}, ""},
};

// The keys and the colour kept of a stream cut at `cut`, with the end of the input behind it,
// the answer awaited.
std::pair<Keys, std::string> decodeReply(const std::string& bytes, std::size_t cut) {
    KeyDecoder decoder;
    platform::awaitAnswer(decoder);
    std::string colour;
    char out[cursorColourReplyLimit];
    Keys keys = feed(decoder, bytes.substr(0, cut));
    colour.append(out, takeCursorColourReply(decoder, out));
    Keys rest = feed(decoder, bytes.substr(cut));
    keys.insert(keys.end(), rest.begin(), rest.end());
    collect(keys, decodeSilence(decoder));
    colour.append(out, takeCursorColourReply(decoder, out));
    return {keys, colour};
}

TEST(KeyDecoder, ColourReplyIsNeverAKeyAndIsKeptOnlyWhenWellFormed) {
    for (const ReplyCase& c : replies) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            const auto [keys, colour] = decodeReply(c.bytes, cut);
            EXPECT_EQ(keys, c.keys) << c.what << " cut at " << cut;
            EXPECT_EQ(colour, c.colour) << c.what << " cut at " << cut;
        }
    }
}

// Only the answer to the question asked is one: the first string after the question, well
// formed or not. A second one, one nobody asked for and one after the question was given up
// are control strings like any other, and their colour is not kept.
TEST(KeyDecoder, OnlyTheAwaitedAnswerIsTaken) {
    char out[cursorColourReplyLimit];
    struct Case {
        const char* what;
        bool asked, givenUp;
        std::string bytes;
        Keys keys;
        std::string colour;
    };
    const Case cases[] = {
        {"unasked", false, false, "\x1b]12;red\x07x", {0, 'x'}, ""},
        {"asked, answered twice", true, false, "\x1b]12;red\x07\x1b]12;blue\x07x", {0, 'x'}, "red"},
        {"asked, a malformed answer first", true, false, "\x1b]12;?\x07\x1b]12;blue\x07", {0}, ""},
        {"asked, given up", true, true, "\x1b]12;red\x07", {0}, ""},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        if (c.asked) platform::awaitAnswer(decoder);
        if (c.givenUp) platform::stopAwaitingAnswer(decoder);
        EXPECT_EQ(feed(decoder, c.bytes), c.keys) << c.what;
        EXPECT_EQ(std::string(out, takeCursorColourReply(decoder, out)), c.colour) << c.what;
        EXPECT_EQ(takeCursorColourReply(decoder, out), 0u) << c.what << ": taken once";
    }
}

// An answer cut short by the silence is the answer too: a colour after it is not kept.
TEST(KeyDecoder, AnAnswerCutShortIsTheAnswer) {
    char out[cursorColourReplyLimit];
    KeyDecoder decoder;
    platform::awaitAnswer(decoder);
    EXPECT_EQ(feed(decoder, "\x1b]12;rgb:1"), Keys{});
    EXPECT_EQ(decodeSilence(decoder).count, 0);
    EXPECT_EQ(feed(decoder, "\x1b]12;red\x07"), Keys{0});
    EXPECT_EQ(takeCursorColourReply(decoder, out), 0u);
}

// While the answer is awaited, the decoder says which bytes so far may be its start, for the
// longer wait of its rest.
TEST(KeyDecoder, SaysWhatMayBeTheAnswersStart) {
    const std::pair<std::string, bool> starts[] = {
        {"", false},          {"\x1b", true},          {"\x1b]", true},       {"\x1b]1", true},
        {"\x1b]12", true},   {"\x1b]12;rgb:1", true}, {"\x1b]12;a\x1b", true}, {"\x1b]11", false},
        {"\x1b]2", false},   {"\x1b[", false},        {"\x1bP12", false},    {"\x1b]12;red\x07", false},
    };
    for (const auto& [bytes, may] : starts) {
        KeyDecoder asked;
        platform::awaitAnswer(asked);
        feed(asked, bytes);
        EXPECT_EQ(platform::decoderMayBeAnswer(asked), may) << testing::PrintToString(bytes);
        KeyDecoder unasked;
        feed(unasked, bytes);
        EXPECT_FALSE(platform::decoderMayBeAnswer(unasked)) << testing::PrintToString(bytes);
    }
}

}  // namespace colour_replies
