// Streams over memory and the one-line text reader that the line-based track
// files scan through.
#include "files/line_text.h"
#include "files/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(MemoryStream, ReadsLikeAFileAndEndsAtItsSize)
{
    // The text is 17 characters long, and "rest" starts at offset 13, so a size of 16 ends the
    // stream after "res".
    const char text[] = "ab\ncd 12 3.5\nrest";
    Stream s;
    stream_init_memory(&s, text, 16); // leaves the "t" out
    char line[8];
    ASSERT_NE(stream_gets(&s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ab\n");
    char word[8];
    int n = 0;
    float f = 0;
    EXPECT_EQ(stream_scanf(&s, "%7s %d %f", word, &n, &f), 3);
    EXPECT_STREQ(word, "cd");
    EXPECT_EQ(n, 12);
    EXPECT_FLOAT_EQ(f, 3.5f);
    // The scan stops right after 3.5 and leaves the newline unread.
    EXPECT_EQ(stream_getc(&s), '\n');
    // Zeroed so that the three bytes read are followed by a terminator when compared as a string.
    char rest[8] = {};
    EXPECT_EQ(stream_read(&s, rest, sizeof rest), 3u);
    EXPECT_STREQ(rest, "res");
    EXPECT_EQ(stream_getc(&s), -1);
    EXPECT_EQ(stream_gets(&s, line, sizeof line), nullptr);
    // Seeking still works after the end was reached. An offset equal to the size, 16, is refused
    // below.
    EXPECT_EQ(stream_seek(&s, 3), 1);
    EXPECT_EQ(stream_getc(&s), 'c');
    EXPECT_EQ(stream_seek(&s, 16), 0);

    Stream empty;
    stream_init_memory(&empty, text, 0);
    EXPECT_EQ(stream_getc(&empty), -1);
    EXPECT_EQ(stream_scanf(&empty, "%d", &n), -1);
    // A negative size acts as an empty stream.
    stream_init_memory(&empty, text, -5);
    EXPECT_EQ(stream_getc(&empty), -1);
}

TEST(LineText, ScansOneLineAtATime)
{
    const std::string text = "1 2\n3\n" + std::string(1500, 'x') + "\nlast";
    Stream s;
    stream_init_memory(&s, text.data(), (int)text.size());
    LineText line;
    ASSERT_EQ(line_text_read(&line, &s, 1023), 1);
    int a = 0, b = 0, c = 0;
    // The scan ends with the line: the next line's 3 is not taken.
    EXPECT_EQ(stream_scanf(&line.stream, "%d %d %d", &a, &b, &c), 2);
    ASSERT_EQ(line_text_read(&line, &s, 1023), 1);
    EXPECT_EQ(stream_scanf(&line.stream, "%d", &c), 1);
    EXPECT_EQ(c, 3);
    // A long line comes in pieces of the given length.
    ASSERT_EQ(line_text_read(&line, &s, 1023), 1);
    EXPECT_EQ(line.length, 1023);
    ASSERT_EQ(line_text_read(&line, &s, 5000), 1);
    // 477 x's are left of the 1500, plus the newline: 478, well under the limit asked for.
    EXPECT_EQ(line.length, 1500 - 1023 + 1);
    // The last line has no newline and still counts as a line; only the read after it returns 0.
    ASSERT_EQ(line_text_read(&line, &s, 1023), 1);
    EXPECT_STREQ(line.text, "last");
    EXPECT_EQ(line_text_read(&line, &s, 1023), 0);
    EXPECT_EQ(line.length, 0);
    EXPECT_EQ(stream_getc(&line.stream), -1);

    // " %d" skips two blanks and takes "12", which puts the offset at 4. Offset 5 is the "a"; 99
    // lies past the end and leaves nothing to read.
    line_text_set(&line, "  12 abc");
    EXPECT_EQ(stream_scanf(&line.stream, " %d", &a), 1);
    EXPECT_EQ(line_text_offset(&line), 4);
    line_text_scan_from(&line, 5);
    char word[8];
    EXPECT_EQ(stream_scanf(&line.stream, "%7s", word), 1);
    EXPECT_STREQ(word, "abc");
    line_text_scan_from(&line, 99);
    EXPECT_EQ(stream_getc(&line.stream), -1);
}

TEST(LineText, AZeroByteEndsTheLineText)
{
    const char text[] = "ab\0cd\nef\n";
    Stream s;
    // Only the literal's own terminator is dropped; the zero after "ab" stays in the stream.
    stream_init_memory(&s, text, (int)sizeof text - 1);
    LineText line;
    ASSERT_EQ(line_text_read(&line, &s, 1023), 1);
    EXPECT_EQ(line.length, 2);
    EXPECT_EQ(stream_getc(&line.stream), 'a');
    // The "cd" behind the zero byte was consumed with its line, so this read starts at "ef".
    ASSERT_EQ(line_text_read(&line, &s, 1023), 1);
    EXPECT_STREQ(line.text, "ef\n");
}
