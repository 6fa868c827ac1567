/*
 * Pins down the scanf dialect of stream_scanf: what each conversion takes, what it leaves unread
 * and what the call returns. Each input is wrapped in a Scan, scanned, and then the next byte is
 * read to see where the scan stopped. The first tests list cases by hand, the next two compare
 * random inputs with sscanf, strtod and strtof. The last one reads the game's own sources and
 * looks for formats that store words without a width.
 */
#include "files/stream.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <random>

// A stream over the input; next() is the next unread byte (-1 at the end).
struct Scan {
    Stream *s;
    explicit Scan(const std::string &input) : s(memory_stream(input)) {}
    // The Scan owns its stream, so it must not be copied: both copies would close the same one.
    ~Scan() { stream_close(s); }
    int next() { return stream_getc(s); }
};

TEST(StreamScanf, TheTableOfCases)
{
    {
        Scan in("[ 1 2 3 ] 4 5");
        float v[5] = {0};
        // A blank in the format matches any run of white space, including none, so the closing
        // blank is harmless at the end of the input.
        EXPECT_EQ(5, stream_scanf(in.s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]));
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(i + 1, v[i]);
        EXPECT_EQ(-1, in.next());
    }
    {
        Scan in("[ 1 2 3 } 4 5");
        float v[5] = {0};
        // A literal that does not match makes the result -1, even with three values already
        // stored. The C library would return 3 here. The offending byte stays unread.
        EXPECT_EQ(-1, stream_scanf(in.s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]));
        EXPECT_EQ(3, v[2]);
        EXPECT_EQ(0, v[3]);
        EXPECT_EQ('}', in.next());
    }
    {
        Scan in("12 x");
        int a = 0, b = 0;
        // A conversion that fails, unlike a literal, ends the call with the count so far.
        EXPECT_EQ(1, stream_scanf(in.s, "%d %d", &a, &b));
        EXPECT_EQ(12, a);
        EXPECT_EQ('x', in.next());
    }
    {
        Scan in("");
        int a = 0, b = 0;
        EXPECT_EQ(-1, stream_scanf(in.s, "%d %d", &a, &b));
        EXPECT_EQ(-1, in.next());
    }
    {
        Scan in("a1ff");
        int a = 0;
        // The width stops the number after "a1", which is 10 * 16 + 1 = 161.
        EXPECT_EQ(1, stream_scanf(in.s, "%2x", &a));
        EXPECT_EQ(161, a);
        EXPECT_EQ('f', in.next());
    }
    {
        Scan in("0x1f");
        int a = 5;
        // %x knows no "0x" prefix: it takes the 0 and stops at the x, although the width allows
        // two characters.
        EXPECT_EQ(1, stream_scanf(in.s, "%2x", &a));
        EXPECT_EQ(0, a);
        EXPECT_EQ('x', in.next());
    }
    // %i picks the base from the prefix. "017" is octal, 8 + 7 = 15; "09" is octal too and stops
    // at the 9, giving 0; "0X" without digits is also accepted as 0.
    struct IntCase {
        const char *input;
        int value;
    } ints[] = {{"0x1F", 31}, {"017", 15}, {"-12", -12}, {"0X", 0}, {"+0", 0}, {"09", 0}};
    for (const IntCase &c : ints) {
        Scan in(c.input);
        // 99 is none of the expected values, so an assignment that never happened shows up.
        int a = 99;
        EXPECT_EQ(1, stream_scanf(in.s, "%i", &a)) << c.input;
        EXPECT_EQ(c.value, a) << c.input;
    }
    {
        Scan in("abcdefghijklmnopqrst");
        char word[16];
        // 15 characters and the terminator fill the buffer of 16.
        EXPECT_EQ(1, stream_scanf(in.s, "%15s", word));
        EXPECT_STREQ("abcdefghijklmno", word);
        EXPECT_EQ('p', in.next());
    }
    {
        Scan in("# a comment\n");
        char mark[2] = {0};
        // Recognises a comment line: the first "#" is stored and counted, and the rest is skipped
        // without counting. The newline is left for the caller.
        EXPECT_EQ(1, stream_scanf(in.s, " %1[#]%*[^\n]", mark));
        EXPECT_STREQ("#", mark);
        EXPECT_EQ('\n', in.next());
    }
    {
        Scan in("12");
        char mark[2] = {0};
        // No "#" gives 0, not -1, and the digit stays unread, so the caller can go on to scan the
        // line as data.
        EXPECT_EQ(0, stream_scanf(in.s, " %1[#]%*[^\n]", mark));
        EXPECT_EQ('1', in.next());
    }
    {
        Scan in(" ");
        char c = 0;
        // %c takes the blank itself; it does not skip white space first.
        EXPECT_EQ(1, stream_scanf(in.s, "%c", &c));
        EXPECT_EQ(' ', c);
        EXPECT_EQ(-1, in.next());
    }
    {
        Scan in("ab");
        char c[3] = {0};
        // Too few bytes for %3c: the two that exist are stored, but the conversion is not counted.
        // With nothing assigned the result is -1; after the 7 below it is 1.
        EXPECT_EQ(-1, stream_scanf(in.s, "%3c", c));
        EXPECT_EQ("ab", std::string(c, 2));
        Scan again("7 ab");
        int n = 0;
        EXPECT_EQ(1, stream_scanf(again.s, "%d %3c", &n, c));
    }
    // next shows what was consumed. "e5" and "-" fail and yet are used up, "3e" gives 3 and
    // swallows its bare "e", and a lone "." counts as 0. The huge exponents check that a zero
    // mantissa stays 0 and a tiny number ends at 0.
    struct FloatCase {
        const char *input;
        int result;
        double value;
        int next;
    } floats[] = {
        {"-1.5e2", 1, -150, -1}, {".", 1, 0, -1}, {"e5", 0, 0, -1}, {"2.5E-1x", 1, 0.25, 'x'}, {"3e", 1, 3, -1},
        {"+7.", 1, 7, -1},       {"-", 0, 0, -1}, {"1e-99999999999", 1, 0, -1},
        {"0e5000", 1, 0, -1},    {"-0.0e99999", 1, 0, -1},
    };
    for (const FloatCase &c : floats) {
        Scan in(c.input);
        double v = 0;
        EXPECT_EQ(c.result, stream_scanf(in.s, "%lf", &v)) << c.input;
        EXPECT_EQ(c.value, v) << c.input;
        EXPECT_EQ(c.next, in.next()) << c.input;
    }
    {
        Scan in("1e99999");
        float f = 0;
        long double l = 0;
        // A number too large becomes infinity and still counts as assigned.
        EXPECT_EQ(1, stream_scanf(in.s, "%f", &f));
        EXPECT_TRUE(std::isinf(f));
        Scan in2("1.25");
        EXPECT_EQ(1, stream_scanf(in2.s, "%Lf", &l));
        // 1.25 has an exact binary form, so plain equality is enough.
        EXPECT_EQ(1.25L, l);
    }
    {
        Scan in("123 ");
        int a = 0, n = 0;
        // %n stores the number of bytes read so far, 3, and does not add to the result.
        EXPECT_EQ(1, stream_scanf(in.s, "%d%n", &a, &n));
        EXPECT_EQ(123, a);
        EXPECT_EQ(3, n);
        EXPECT_EQ(' ', in.next());
    }
}

TEST(StreamScanf, LiteralsScansetsAndSuppression)
{
    {
        Scan in("50% 7");
        int a = 0, b = 0;
        EXPECT_EQ(2, stream_scanf(in.s, "%d%% %d", &a, &b));
        EXPECT_EQ(7, b);
    }
    {
        Scan in("key=a-]bc");
        char key[8], value[8];
        // A "]" right after the opening bracket belongs to the set, and a "-" at the end stands
        // for itself. The second set is thus "]", "a" and "-", and stops at the "b".
        EXPECT_EQ(2, stream_scanf(in.s, "%7[a-z]=%7[]a-]", key, value));
        EXPECT_STREQ("key", key);
        EXPECT_STREQ("a-]", value);
        EXPECT_EQ('b', in.next());
    }
    {
        Scan in("skip 42");
        int a = 0;
        // The suppressed word is skipped and not counted, so the result is 1.
        EXPECT_EQ(1, stream_scanf(in.s, "%*s %d", &a));
        EXPECT_EQ(42, a);
    }
    {
        Scan in("1 2");
        int a = 0, b = 0;
        // Formats the compiler would reject, so held in variables.
        const char *unknown = "%d %y %d", *unclosed = "%3[abc";
        EXPECT_EQ(1, stream_scanf(in.s, unknown, &a, &b)); // an unknown conversion ends the call
        Scan in2("abc");
        char text[4];
        EXPECT_EQ(0, stream_scanf(in2.s, unclosed, text)); // a scanset without its "]"
    }
    {
        Scan in("x");
        int a = 0;
        EXPECT_EQ(-1, stream_scanf(in.s, "y%d", &a)); // a failed literal, nothing assigned
        EXPECT_EQ('x', in.next());
        Scan in2("4 y");
        EXPECT_EQ(-1, stream_scanf(in2.s, "%d x", &a)); // and after an assignment
        EXPECT_EQ(4, a);
    }
    {
        // Integers wrap in 32 bits; "h" stores 16.
        Scan in("4294967297 -2147483649 70000");
        int a = 0, b = 0;
        short h = 0;
        // 4294967297 is 2^32 + 1 and wraps to 1; -2147483649 is one below the lowest value and
        // wraps to 2147483647; 70000 - 65536 = 4464.
        EXPECT_EQ(3, stream_scanf(in.s, "%d %d %hd", &a, &b, &h));
        EXPECT_EQ(1, a);
        EXPECT_EQ(2147483647, b);
        EXPECT_EQ((short)4464, h);
        Scan in2("99999999999999999999999999999999 z");
        // All 32 digits are consumed even though the value has long wrapped; only the stop
        // position is checked.
        EXPECT_EQ(1, stream_scanf(in2.s, "%d", &a));
        EXPECT_EQ(' ', in2.next());
    }
}

TEST(StreamScanf, AgreesWithTheCLibraryOnIntegersAndWords)
{
    std::mt19937 random(12345);
    // Blanks, signs and a few letters among the digits make empty fields, broken numbers and stops
    // in odd places common.
    const char alphabet[] = "0123456789  \n\t-+abxyz";
    const char *formats[] = {"%d %d", "%d%d", "%3d%2d", "%x %x", "%o", "%5s %d", "%c%c%d", "%4[0-9a-z] %d"};
    int compared = 0;
    for (int round = 0; round < 4000; round++) {
        std::string input;
        int length = (int)(random() % 12);
        for (int i = 0; i < length; i++)
            input += alphabet[random() % (sizeof alphabet - 1)];
        // The dialects differ where the C library takes a "0x" prefix for %x and
        // %i; numbers beyond a long (19 digits) cannot occur in 12 bytes.
        const char *format = formats[round % 8];
        if (input.find("0x") != std::string::npos)
            continue;
        // Both sides start from zero, so a value that only one of them assigned shows up as a
        // difference.
        int a1 = 0, b1 = 0, a2 = 0, b2 = 0;
        char w1[16] = {0}, w2[16] = {0}, c1[2] = {0}, c2[2] = {0};
        int r1, r2;
        Scan in(input);
        // The arguments must fit the format in number and type, so each shape of format has its
        // own pair of calls. A new format in the list has to fit one of these branches.
        if (strchr(format, 's') || strchr(format, '[')) {
            r1 = stream_scanf(in.s, format, w1, &a1);
            r2 = sscanf(input.c_str(), format, w2, &a2);
        } else if (strncmp(format, "%c", 2) == 0) {
            r1 = stream_scanf(in.s, format, &c1[0], &c1[1], &a1);
            r2 = sscanf(input.c_str(), format, &c2[0], &c2[1], &a2);
        } else if (strcmp(format, "%o") == 0) {
            r1 = stream_scanf(in.s, format, (int *)&a1);
            r2 = sscanf(input.c_str(), format, (unsigned *)&a2);
        } else if (format[1] == 'x') {
            r1 = stream_scanf(in.s, format, &a1, &b1);
            r2 = sscanf(input.c_str(), format, (unsigned *)&a2, (unsigned *)&b2);
        } else {
            r1 = stream_scanf(in.s, format, &a1, &b1);
            r2 = sscanf(input.c_str(), format, &a2, &b2);
        }
        EXPECT_EQ(r2, r1) << format << " on \"" << input << "\"";
        EXPECT_EQ(a2, a1) << format << " on \"" << input << "\"";
        EXPECT_EQ(b2, b1) << format << " on \"" << input << "\"";
        EXPECT_STREQ(w2, w1) << format << " on \"" << input << "\"";
        // The two characters have no terminator, so they are compared by length.
        EXPECT_EQ(std::string(c2, 2), std::string(c1, 2)) << format << " on \"" << input << "\"";
        compared++;
    }
    // Guards against a change that makes the loop skip nearly all its inputs and pass without
    // testing much.
    EXPECT_GT(compared, 1000);
}

// The distance in units of the gap between b and the next double above it. For b = 1 and a = 1 +
// 2^-52 it is 1. The equality test comes first so that equal infinities give 0.
static double ulp_distance(double a, double b)
{
    if (a == b)
        return 0;
    return std::fabs(a - b) / std::fabs(std::nextafter(b, INFINITY) - b);
}

TEST(StreamScanf, FloatsWithinOneUlpOfStrtod)
{
    std::mt19937 random(777);
    for (int round = 0; round < 20000; round++) {
        std::string text;
        if (random() % 2)
            text += '-';
        int digits = 1 + (int)(random() % 19);
        // When point equals digits the loop never reaches it, and the number gets no decimal
        // point.
        int point = (int)(random() % (digits + 1));
        for (int i = 0; i < digits; i++) {
            if (i == point)
                text += '.';
            text += (char)('0' + random() % 10);
        }
        // A third of the numbers get an exponent from -300 to 299, so some overflow and some come
        // close to zero.
        if (random() % 3 == 0)
            text += "e" + std::to_string((int)(random() % 600) - 300);
        Scan in(text);
        double ours = 0;
        float ours_float = 0;
        ASSERT_EQ(1, stream_scanf(in.s, "%lf", &ours)) << text;
        // The first scan used up its stream, so the float needs a fresh one.
        Scan in2(text);
        ASSERT_EQ(1, stream_scanf(in2.s, "%f", &ours_float)) << text;
        double reference = strtod(text.c_str(), nullptr);
        if (std::isinf(reference) || std::fabs(reference) < 2.3e-308)
            continue; // overflow and subnormals: only finite normal values are compared
        EXPECT_LE(ulp_distance(ours, reference), 1.0) << text << " gave " << ours << ", strtod " << reference;
        float reference_float = strtof(text.c_str(), nullptr);
        // A float overflows far earlier than a double, so it needs its own limits; 1.2e-38 is just
        // above the smallest normal float.
        if (!std::isinf(reference_float) && std::fabs(reference_float) > 1.2e-38f) {
            EXPECT_LE(std::fabs(ours_float - reference_float),
                      std::fabs(std::nextafter(reference_float, INFINITY) - reference_float))
                << text;
        }
    }
}

// Every format string handed to stream_scanf in the game must give "%s" and
// "%[" a width: without one they may write up to 1,000,000 bytes.
TEST(StreamScanf, EveryFormatInTheGameGivesWordsAWidth)
{
    std::vector<std::string> offenders;
    int formats = 0;
    // Subfolders are not walked, which is why "platform/host" and "tools/kvpack" are listed on
    // their own. A new source folder has to be added here, since one that is not listed goes
    // unchecked.
    for (const char *folder : {"platform", "platform/host", "files", "render", "ui", "terrain", "track", "bike",
                               "game", "editor", "tools", "tools/kvpack"}) {
        std::string dir = std::string(KV_SOURCE_DIR) + "/" + folder;
        DIR *listing = opendir(dir.c_str());
        if (!listing)
            continue;
        for (struct dirent *item; (item = readdir(listing));) {
            std::string name = item->d_name;
            bool source = (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0) ||
                          (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0);
            if (!source)
                continue;
            std::string text = file_read_all(dir + "/" + name);
            // Stepping one past each hit keeps find from returning the same call forever.
            for (size_t at = 0; (at = text.find("stream_scanf(", at)) != std::string::npos; at++) {
                size_t quote = text.find('"', at);
                size_t stop = text.find_first_of(";)", at);
                if (quote == std::string::npos || stop < quote)
                    continue; // the declaration, or a format that is not a literal
                std::string format;
                size_t p = quote;
                // Neighbouring literals are joined as the compiler would join them, so a format
                // split over several lines is checked as one.
                while (p < text.size() && text[p] == '"') {
                    for (p++; p < text.size() && text[p] != '"'; p++) {
                        // The backslash is dropped and the character behind it kept, so an escaped
                        // quote does not end the literal.
                        if (text[p] == '\\')
                            p++;
                        format += text[p];
                    }
                    p = text.find_first_not_of(" \t\n", p + 1);
                }
                formats++;
                for (size_t i = 0; i + 1 < format.size(); i++) {
                    if (format[i] != '%')
                        continue;
                    // Walks over the star, the width and the length letters to the conversion
                    // itself. In "%15s" it sees a digit and stops at the "s"; "%*s" stores nothing
                    // and needs no width.
                    size_t j = i + 1;
                    bool suppressed = false, width = false;
                    for (; j < format.size() && strchr("*0123456789hlLq", format[j]); j++) {
                        suppressed |= format[j] == '*';
                        width |= isdigit((unsigned char)format[j]) != 0;
                    }
                    if (j < format.size() && (format[j] == 's' || format[j] == '[') && !suppressed && !width)
                        offenders.push_back(name + ": \"" + format + "\"");
                    // Jumps over the second "%" of "%%", which would otherwise look like the start
                    // of a conversion: "%%s" is a percent sign and a plain "s".
                    if (j < format.size() && format[j] == '%')
                        i = j;
                }
            }
        }
        closedir(listing);
    }
    // The message is built only when the check fails, so offenders[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(offenders.empty()) << offenders.size() << " formats, the first: " << offenders[0];
    (void)formats;
}
