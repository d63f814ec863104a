// tests/io/digest_test.cpp: MD5, SHA-1, base64 and percent encoding, against the RFC vectors and python3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/base64.h"
#include "io/digest_builtins.h"
#include "io/md5.h"
#include "io/sha1.h"
#include "io/url_encode.h"
#include "runtime/builtin_registry.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/io/python_peer.h"

namespace {

// Calls a one-argument built-in with a string argument and answers its string result.
std::string call(BuiltinFunction f, const std::string& argument)
{
    // The argument travels as a zero-terminated string, so a test text must not contain a zero
    // byte.
    ScriptValue arg{}, result{};
    value_make_string(&arg, argument.c_str());
    f(&result, nullptr, nullptr, 1, &arg);
    // A result of another kind keeps this text and shows up as a readable mismatch, while a string
    // value without a text reads as empty.
    std::string out = "(not a string)";
    if (value_kind(&result) == VALUE_STRING) out = result.text && result.text->text ? result.text->text : "";
    // Released only now, after the characters have been copied into out.
    value_release(&arg);
    value_release(&result);
    return out;
}

// Writes the high half of a byte first, so 0xA9 becomes "a9", in the lower case used by the
// expected digests.
std::string hex_of(const uint8_t* bytes, size_t n)
{
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
        hex += "0123456789abcdef"[bytes[i] >> 4];
        hex += "0123456789abcdef"[bytes[i] & 15];
    }
    return hex;
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes from 0x80 up may be as plain char.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

TEST(Digest, Md5MatchesTheRfc1321Vectors)
{
    struct Case { std::string text; const char* digest; };
    // The lengths reach different padding paths. MD5 works in 64-byte blocks and appends one
    // marker byte and an 8-byte length: the 62-character text needs 71 bytes and spills into a
    // second block, and the 80-character one already starts in a second block.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Each text goes through the script built-in and through md5_hex, so a fault in handling
    // script values can be told from one in the digest itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(call(builtin_md5_string_utf8, c.text), c.digest);
        EXPECT_EQ(md5_hex(c.text.data(), c.text.size()), c.digest);
    }
    // The UTF-16 form of "abc" is the six bytes 61 00 62 00 63 00.
    EXPECT_EQ(call(builtin_md5_string_unicode, "abc"), md5_hex("a\0b\0c\0", 6));
}

TEST(Digest, Sha1MatchesTheRfc3174Vectors)
{
    struct Case { std::string text; int repeat; const char* digest; };
    // The 56-character text leaves no room for the marker and length in its first block, since 56
    // + 1 + 8 is 65. The last entry makes 32 * 20 = 640 bytes, exactly ten blocks, so its padding
    // takes a block of its own. The million single bytes exercise the buffering between calls.
    const Case cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"01234567012345670123456701234567", 20, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        Sha1Context ctx;
        sha1_reset(ctx);
        for (int i = 0; i < c.repeat; ++i) sha1_input(ctx, c.text.data(), c.text.size());
        // sha1_result() does the padding and has to succeed before the digest bytes are read from
        // the context.
        ASSERT_TRUE(sha1_result(ctx));
        uint8_t bytes[20];
        sha1_digest_bytes(ctx, bytes);
        EXPECT_EQ(hex_of(bytes, 20), c.digest);
    }
    EXPECT_EQ(call(builtin_sha1_string_utf8, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Input after the result corrupts the context instead of changing the digest.
    Sha1Context ctx;
    // One context is used from here to the end: a repeated result is still good, but the "x" that
    // follows makes the next one fail. A context needs sha1_reset() before it takes a new message.
    sha1_reset(ctx);
    sha1_input(ctx, "abc", 3);
    ASSERT_TRUE(sha1_result(ctx));
    EXPECT_TRUE(sha1_result(ctx)) << "padding happens once";
    sha1_input(ctx, "x", 1);
    EXPECT_FALSE(sha1_result(ctx));
}

// Feeds the same 3000 bytes in random pieces to both digests and compares with the one-call forms,
// so that the way a message is cut has no influence on its digest.
TEST(Digest, PiecewiseInputEqualsOneCall)
{
    std::mt19937 rng(99);
    std::string data(3000, '\0');
    // Keeps the low byte of each draw, zero included; that is fine here because every call below
    // is given a length.
    for (char& c : data) c = char(rng());
    for (int trial = 0; trial < 50; ++trial) {
        Md5Context m;
        Sha1Context s;
        md5_init(m);
        sha1_reset(s);
        for (size_t at = 0; at < data.size();) {
            // Pieces are 0 to 129 bytes long, so there are empty ones, ones that stay inside a
            // 64-byte block and ones that cross two block ends. min() cuts the last piece to what
            // is left. An empty piece does not advance the position; the loop just draws again.
            const size_t n = std::min(data.size() - at, size_t(rng() % 130));
            md5_update(m, data.data() + at, n);
            sha1_input(s, data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(hex_of(md5_final(m), 16), md5_hex(data.data(), data.size()));
        ASSERT_TRUE(sha1_result(s));
        uint8_t bytes[20];
        sha1_digest_bytes(s, bytes);
        EXPECT_EQ(hex_of(bytes, 20), sha1_hex(data.data(), data.size()));
    }
}

// Random texts (characters outside the Basic Multilingual Plane included) against python3's
// hashlib, base64 and urllib.parse.quote.
TEST(Digest, AgreesWithPythonOnRandomTexts)
{
    // The values sit in all four UTF-8 lengths, and the last three need surrogate pairs in UTF-16.
    // Line breaks and zero must stay out of the pool: the first separates texts in the script's
    // input, the second would end a built-in's argument early.
    const uint32_t pool[] = {'a', 'Z', '0', ' ', '/', '%', '+', '~', '-', '.', '_', '"', 0x7F, 0xE9, 0x3B1, 0x20AC, 0xFFFD, 0x1F600, 0x10348, 0x10FFFF};
    const unsigned seed = 4242;
    std::mt19937 rng(seed);
    // The empty text is put in by hand, so it is covered whatever the generator draws.
    std::vector<std::string> texts = {""};
    for (int i = 0; i < 120; ++i) {
        std::string t;
        const int n = int(rng() % 80);
        for (int k = 0; k < n; ++k) {
            const uint32_t cp = pool[rng() % (sizeof pool / sizeof pool[0])];
            // Encodes the code point as UTF-8, six bits to each following byte. 0xE9 takes the
            // two-byte form: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9. 0x20AC gives E2 82 AC, and
            // 0x1F600 gives F0 9F 98 80.
            if (cp < 0x80) t += char(cp);
            else if (cp < 0x800) t += char(0xC0 | cp >> 6), t += char(0x80 | (cp & 63));
            else if (cp < 0x10000) t += char(0xE0 | cp >> 12), t += char(0x80 | (cp >> 6 & 63)), t += char(0x80 | (cp & 63));
            else t += char(0xF0 | cp >> 18), t += char(0x80 | (cp >> 12 & 63)), t += char(0x80 | (cp >> 6 & 63)), t += char(0x80 | (cp & 63));
        }
        texts.push_back(t);
    }
    std::string input;
    // Every text is closed by a line break, the last one too, which is why the script drops the
    // final piece after its split.
    for (const std::string& t : texts) input += t + '\n';
    const std::string out = python_peer::run(
        "import sys, hashlib, base64, urllib.parse\n"
        "for line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
        "    s = line.decode('utf-8')\n"
        "    u16 = s.encode('utf-16-le')\n"
        "    print(hashlib.md5(line).hexdigest(), hashlib.md5(u16).hexdigest(),\n"
        "          hashlib.sha1(line).hexdigest(), hashlib.sha1(u16).hexdigest(),\n"
        "          base64.b64encode(line).decode() or '-', urllib.parse.quote(s, safe='') or '-')\n",
        input);
    std::istringstream lines(out);
    for (const std::string& t : texts) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " text " << t);
        std::string md5_8, md5_16, sha1_8, sha1_16, b64, quoted;
        // Reading with >> relies on six words without spaces per text. The script prints '-' for
        // an empty encoding, as an empty word would shift all that follow; the comparisons below
        // make the same swap.
        ASSERT_TRUE(lines >> md5_8 >> md5_16 >> sha1_8 >> sha1_16 >> b64 >> quoted);
        EXPECT_EQ(call(builtin_md5_string_utf8, t), md5_8);
        EXPECT_EQ(call(builtin_md5_string_unicode, t), md5_16);
        EXPECT_EQ(call(builtin_sha1_string_utf8, t), sha1_8);
        EXPECT_EQ(call(builtin_sha1_string_unicode, t), sha1_16);
        const std::string encoded = call(builtin_base64_encode, t);
        EXPECT_EQ(encoded.empty() ? "-" : encoded, b64);
        // Decoding gives back the whole text only because it has no zero byte inside.
        EXPECT_EQ(call(builtin_base64_decode, encoded), t);
        const std::string percent = url_percent_encode(t.c_str());
        // Folding the case leaves the spelling of the hex digits open here; the table in the next
        // URL test fixes it as upper case.
        EXPECT_EQ(lower(percent.empty() ? "-" : percent), lower(quoted));
    }
}

TEST(Base64, DecodingRules)
{
    struct Case { const char* text; std::string bytes; size_t length; };
    // Four characters carry 24 bits, so a cut group of three has 18 and yields two bytes, and a
    // group of two yields one. The expected length can exceed the bytes written: with a line break
    // after the first group decoding stops at 3 bytes, but the length is 6. It serves to size a
    // buffer, and the count base64_decode returns tells how much of it is filled.
    const Case cases[] = {
        {"TWFu", "Man", 3},            // a full group
        {"TWE=", "Ma", 2},             // one '='
        {"TQ==", "M", 1},              // two '='
        {"TWFuTQ==", "ManM", 4},       // eight characters, two '='
        {"TWF", "Ma", 2},              // a cut group of 3
        {"TW", "M", 1},                // a cut group of 2
        {"T", "", 0},                  // a lone character carries nothing
        {"TW!u", "M", 1},              // stops at a character outside the alphabet
        {"TWFu\nTWFu", "Man", 6},      // a line break is outside the alphabet too
        {"TW=u", "M", 1},              // stops at the first '='
        {"", "", 0},
        {"+/+/", "\xFB\xFF\xBF", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[32] = {};
        // Nothing is terminated in this mode, so the text below is built from the returned count.
        const size_t n = base64_decode(c.text, sizeof out, out, false);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes);
        EXPECT_EQ(base64_decoded_length(c.text), c.length);
    }
    // The capacity is never passed; `terminate` keeps one byte for the zero.
    uint8_t small[4];
    // The input holds six bytes, "ManMan", and the capacity of 4 ends the output in the middle of
    // the second group.
    EXPECT_EQ(base64_decode("TWFuTWFu", 4, small, false), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 4), "ManM");
    // With the same capacity one byte now goes to the zero, so three characters fit and the count
    // leaves the zero out.
    EXPECT_EQ(base64_decode("TWFuTWFu", 4, small, true), 3u);
    EXPECT_STREQ(reinterpret_cast<char*>(small), "Man");
    // The built-in's text ends at the first decoded zero byte.
    EXPECT_EQ(call(builtin_base64_decode, "YQBi"), "a");
    // "AGE=" decodes to 00 61, so the zero comes first and the text is empty.
    EXPECT_EQ(call(builtin_base64_decode, "AGE="), "");
    EXPECT_EQ(base64_encode("", 0), "");
    // FF FE splits into the six-bit values 63, 63 and 56, the last one filled up with two zero
    // bits, which gives "//4" and one '='.
    EXPECT_EQ(base64_encode("\xFF\xFE", 2), "//4=");
}

TEST(UrlEncode, KeepsUnreservedCharactersAndEncodesEveryOtherByte)
{
    struct Case { const char* text; const char* want; };
    // Here '/' and '%' are escaped like other bytes, so the function suits one component and not a
    // whole address, and encoding twice changes the result again. A character of two bytes becomes
    // two escapes.
    const Case cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"-._~AZaz09", "-._~AZaz09"},
        {"\xC3\xA9", "%C3%A9"},
        {"%+=&?", "%25%2B%3D%26%3F"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(url_percent_encode(c.text), c.want) << c.text;
    EXPECT_EQ(url_percent_encode(nullptr), "");
}

// Addresses as typed: after the host, what an address may not hold is escaped, the rest kept.
// Except where a '%' starts no escape, python3's urllib.parse.quote judges each address, with
// the delimiters of RFC 3986 and '%' as its safe characters.
TEST(UrlEncode, AddressesAreEscapedAfterTheHost)
{
    struct Case {
        const char* url;
        const char* want;
        bool judged = true;  ///< python3 judges it too
    };
    const Case cases[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h:8080/high scores/Zo\xC3\xAB", "http://h:8080/high%20scores/Zo%C3%AB"},
        {"http://h/scores?name=John Smith&x=1", "http://h/scores?name=John%20Smith&x=1"},
        {"http://h/already%41%20done?q=a%2Bb#top", "http://h/already%41%20done?q=a%2Bb#top"},
        {"https://user:pw@h/p?a=[1]&b=(2)*!$';,+", "https://user:pw@h/p?a=[1]&b=(2)*!$';,+"},
        {"http://h/\"<>\\^`{|}\t\x7F", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D%09%7F"},
        {"http://h?q=a b#frag ment", "http://h?q=a%20b#frag%20ment"},
        {"http://h", "http://h"},
        {"", ""},
        // A '%' that starts no escape is a percent sign of the text.
        {"http://h/100% sure", "http://h/100%25%20sure", false},
        {"http://h/%4g%4", "http://h/%254g%254", false},
    };
    std::string input;
    for (const Case& c : cases) {
        EXPECT_EQ(url_address_escape(c.url), c.want) << c.url;
        // Only the judged addresses are sent, one per line, so none of them may contain a line
        // break.
        if (c.judged) input += std::string(c.url) + '\n';
    }
    const std::string out = python_peer::run(
        "import sys, urllib.parse\n"
        "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
        "    scheme, sep, rest = line.partition('://')\n"
        "    cut = min([i for i in (rest.find(c) for c in '/?#') if i >= 0] or [len(rest)])\n"
        "    print(scheme + sep + rest[:cut] + urllib.parse.quote(rest[cut:], safe=\"-._~:/?#[]@!$&'()*+,;=%\"))\n",
        input);
    std::istringstream lines(out);
    for (const Case& c : cases) {
        // Must skip the same entries as the loop above, or the lines read here would belong to
        // other addresses.
        if (!c.judged) continue;
        std::string judged;
        // getline is used because the empty address gives an empty line, which >> would pass over.
        std::getline(lines, judged);
        EXPECT_EQ(url_address_escape(c.url), judged) << c.url;
    }
}

TEST(DigestBuiltins, RegisterUnderTheirScriptNames)
{
    // Empties the registry first, so that the count and the positions checked below come from this
    // one registration.
    builtins_free();
    digest_builtins_register();
    const char* names[] = {"base64_encode", "base64_decode", "md5_string_unicode", "md5_string_utf8", "sha1_string_unicode", "sha1_string_utf8"};
    // An assertion that ends the test, because the loop reads six entries by index.
    ASSERT_EQ(g_builtins.count, 6);
    for (int i = 0; i < 6; ++i) {
        // The position is checked along with the name, so a change in the order of registration
        // fails here as well.
        EXPECT_STREQ(g_builtins.entries[i].name, names[i]);
        EXPECT_EQ(g_builtins.entries[i].argc, 1);
    }
    // Leaves the shared registry empty for whichever test runs next.
    builtins_free();
}
