// The game's scanf dialect. It looks at most one byte ahead: the byte that ends
// a conversion or fails a literal stays in the stream's pushed-back slot, so it
// is the next byte any reader of the stream sees. Numbers are read without the
// C library's locale, so "." is always the decimal point.
#include "files/stream.h"

#include <cassert>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#define SCAN_DEFAULT_WIDTH 1000000

// The format walk collects these bits for one conversion. Integer conversions look only at
// SCAN_SUPPRESS and SCAN_SHORT, and "ll" sets both SCAN_LONG and SCAN_LONG_DOUBLE.
enum ScanFlags {
    SCAN_SUPPRESS = 1,
    SCAN_SHORT = 2,
    SCAN_LONG = 4,
    SCAN_LONG_DOUBLE = 8,
    SCAN_WIDTH_GIVEN = 16,
};

// One Scanner lives for a single stream_vscanf call. The byte looked ahead at is kept in the
// stream instead, so it survives the call.
struct Scanner {
    Stream *stream;
    int consumed; // bytes consumed since the call began, for %n
};

// Fills the pushed-back slot when it is empty and leaves the byte there, so repeated peeks see the
// same byte. A negative slot means empty, so a peek at the end of the data asks stream_getc again.
static int scan_peek(Scanner *s)
{
    if (s->stream->pushed_back < 0)
        s->stream->pushed_back = stream_getc(s->stream);
    return s->stream->pushed_back;
}

// Call this only after a peek has returned a byte; it just empties the slot and counts, so
// otherwise consumed would count a byte that was not read.
static void scan_take(Scanner *s)
{
    s->stream->pushed_back = -1;
    s->consumed++;
}

static int is_space(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// 1 when white space was skipped up to a byte, 0 at the end of the data.
static int scan_skip_space(Scanner *s)
{
    for (;;) {
        int ch = scan_peek(s);
        if (ch < 0)
            return 0;
        if (!is_space(ch))
            return 1;
        scan_take(s);
    }
}

// 99 is above every base used here, so the end of the data and punctuation stop a number by the
// same d >= base test as a digit too large for the base.
static int digit_value(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    return 99;
}

// base 0 takes the base from the prefix ("0x" hexadecimal, "0" octal).
static int stream_scan_int(Scanner *s, va_list *args, int base, int width, int flags)
{
    // Returns 1 for a number, 0 when no digit was found and -1 at the end of the data; the caller
    // turns these into a ScanStep.
    if (scan_peek(s) < 0)
        return -1;
    int negative = 0;
    int digits = 0;
    uint32_t value = 0;
    int ch = scan_peek(s);
    if (width > 0 && (ch == '+' || ch == '-')) {
        negative = ch == '-';
        scan_take(s);
        width--;
    }
    if (base == 0) {
        base = 10;
        if (width > 0 && scan_peek(s) == '0') {
            scan_take(s);
            width--;
            // The leading zero already counts as a digit, so "0" alone matches. For "0x1F" the
            // base goes to 8 here, then to 16 at the x, and the loop below reads 31.
            digits = 1;
            base = 8;
            ch = scan_peek(s);
            if (width > 0 && (ch == 'x' || ch == 'X')) {
                scan_take(s);
                width--;
                base = 16;
            }
        }
    }
    while (width > 0) {
        int d = digit_value(scan_peek(s));
        if (d >= base)
            break;
        // Unsigned arithmetic: an overflowing number wraps instead of being undefined.
        value = value * (uint32_t)base + (uint32_t)d;
        scan_take(s);
        width--;
        digits++;
    }
    if (!digits)
        return 0;
    // Negating in unsigned arithmetic is defined for every value: 5 becomes 4294967291, which is
    // stored as -5.
    if (negative)
        value = 0u - value;
    if (!(flags & SCAN_SUPPRESS)) {
        if (flags & SCAN_SHORT)
            *va_arg(*args, short *) = (short)(uint16_t)value;
        else
            *va_arg(*args, int *) = (int)value;
    }
    return 1;
}

// Entry j holds 10^(2^j), so any exponent is a product of the entries that match its binary
// digits.
static const long double POWERS_OF_TEN[13] = {1e1L,   1e2L,   1e4L,    1e8L,    1e16L,   1e32L,  1e64L,
                                               1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};

// 10^k for k >= 0 in extended precision, from the factors 10^(2^j).
static long double power_of_ten(int64_t k)
{
    // For k = 13, which is 8 + 4 + 1, the loop multiplies 1e1, 1e4 and 1e8. Bits from 12 up are
    // handled afterwards as a count of 10^4096 factors.
    long double result = 1.0L;
    for (int j = 0; j < 12; j++)
        if (k & ((int64_t)1 << j))
            result *= POWERS_OF_TEN[j];
    // Beyond three factors of 10^4096 the result is infinite already.
    for (int64_t q = k >> 12; q > 0 && q <= 3; q--)
        result *= POWERS_OF_TEN[12];
    // The loop above does not run at all for a count over 3, so from k = 16384 on four factors are
    // multiplied here, which bounds the work for huge exponents.
    if ((k >> 12) > 3)
        result *= POWERS_OF_TEN[12] * POWERS_OF_TEN[12] * POWERS_OF_TEN[12] * POWERS_OF_TEN[12];
    return result;
}

// Adds a digit to a decimal exponent count, saturating far beyond any finite value.
static int64_t exponent_add_digit(int64_t e, int d)
{
    // The test comes before the multiplication, so the result stays at or below 1000000009 and
    // cannot overflow.
    return e > 100000000 ? e : e * 10 + d;
}

// Gathers all digits into one mantissa and lets the point only lower the exponent. "12.5e1" gives
// mantissa 125 and exponent -1, the written 1 brings the exponent to 0, and the value is 125.
static int stream_scan_float(Scanner *s, va_list *args, int width, int flags)
{
    if (scan_peek(s) < 0)
        return -1;
    int negative = 0;
    int ch = scan_peek(s);
    if (width > 0 && (ch == '+' || ch == '-')) {
        negative = ch == '-';
        scan_take(s);
        width--;
    }
    long double mantissa = 0;
    int64_t exponent = 0;
    int seen_digit = 0, seen_point = 0;
    while (width > 0) {
        ch = scan_peek(s);
        if (ch >= '0' && ch <= '9') {
            mantissa = mantissa * 10 + (ch - '0');
            if (seen_point && exponent > -100000000)
                exponent--;
            seen_digit = 1;
        } else if (ch == '.' && !seen_point) {
            seen_point = 1;
        } else {
            break;
        }
        scan_take(s);
        width--;
    }
    ch = scan_peek(s);
    if (width > 0 && (ch == 'e' || ch == 'E')) {
        // With one byte of lookahead the "e" cannot be put back once the byte after it is looked
        // at. "12em" therefore reads as 12 and leaves "m" as the next byte.
        scan_take(s);
        width--;
        int exponent_negative = 0;
        ch = scan_peek(s);
        if (width > 0 && (ch == '+' || ch == '-')) {
            exponent_negative = ch == '-';
            scan_take(s);
            width--;
        }
        int64_t written = 0;
        while (width > 0 && (ch = scan_peek(s)) >= '0' && ch <= '9') {
            written = exponent_add_digit(written, ch - '0');
            scan_take(s);
            width--;
        }
        exponent += exponent_negative ? -written : written;
    }
    if (!seen_digit && !seen_point)
        return 0;
    // Zero stays zero: with an exponent beyond the extended range the power is
    // infinite, and 0 times infinity would store a NaN.
    long double value = mantissa == 0                ? 0.0L
                        : exponent >= 0             ? mantissa * power_of_ten(exponent)
                                                    : mantissa * (1.0L / power_of_ten(-exponent));
    if (negative)
        value = -value;
    // The stored type must agree with the pointer the caller passed: float by default, double for
    // "l", long double for "L", "q" or "ll". A suppressed conversion takes no argument.
    if (!(flags & SCAN_SUPPRESS)) {
        if (flags & SCAN_LONG_DOUBLE)
            *va_arg(*args, long double *) = value;
        else if (flags & SCAN_LONG)
            *va_arg(*args, double *) = (double)value;
        else
            *va_arg(*args, float *) = (float)value;
    }
    return 1;
}

// The result of a conversion as the walk sees it.
enum ScanStep { STEP_MATCHED, STEP_NO_MATCH, STEP_END };

// Walks the format and returns the number of conversions stored, or -1. The argument list is
// passed by pointer so that what the number readers take from it also moves it on for the next
// conversion.
static int stream_vscanf(Stream *stream, const char *format, va_list *args)
{
    Scanner scanner = {stream, 0};
    Scanner *s = &scanner;
    int count = 0;
    // Unsigned bytes keep format characters from 0x80 up from becoming negative subscripts into
    // the set table below.
    const unsigned char *f = (const unsigned char *)format;
    while (*f) {
        // White space in the format matches any amount, including none, so reaching the end of the
        // data here is no failure.
        if (is_space(*f)) {
            f++;
            scan_skip_space(s);
            continue;
        }
        if (*f != '%') {
            // A literal that does not match returns -1 whatever has been stored so far, unlike a
            // conversion without a match, which returns the count.
            if (scan_peek(s) != *f)
                return -1;
            scan_take(s);
            f++;
            continue;
        }
        f++;
        int flags = 0;
        int64_t width = 0;
        int longs = 0;
        for (;; f++) {
            if (*f == '*')
                flags |= SCAN_SUPPRESS;
            else if (*f >= '0' && *f <= '9') {
                // The width stops growing once it passes INT_MAX, so the 64-bit product cannot
                // overflow; it is clamped to INT_MAX after the loop.
                width = width > INT_MAX ? width : width * 10 + (*f - '0');
                flags |= SCAN_WIDTH_GIVEN;
            } else if (*f == 'h')
                flags |= SCAN_SHORT;
            else if (*f == 'l') {
                if (++longs >= 2)
                    flags |= SCAN_LONG_DOUBLE;
                flags |= SCAN_LONG;
            } else if (*f == 'L' || *f == 'q')
                flags |= SCAN_LONG_DOUBLE;
            else
                break;
        }
        if (width > INT_MAX)
            width = INT_MAX;
        int conversion = *f;
        if (!conversion)
            return count;
        f++;
        ScanStep step = STEP_MATCHED;
        int assigns = 1;
        switch (conversion) {
        case '%':
            if (scan_peek(s) != '%')
                return -1;
            scan_take(s);
            assigns = 0;
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'f': {
            // Skipped white space does not use up the width, but it does count for %n.
            if (!scan_skip_space(s)) {
                step = STEP_END;
                break;
            }
            int w = width > 0 ? (int)width : INT_MAX;
            int result;
            if (conversion == 'f')
                result = stream_scan_float(s, args, w, flags);
            else
                result = stream_scan_int(s, args, conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16, w, flags);
            step = result > 0 ? STEP_MATCHED : result == 0 ? STEP_NO_MATCH : STEP_END;
            break;
        }
        case 's': {
            // A call that stores a word must say how much room it has.
            assert((flags & (SCAN_SUPPRESS | SCAN_WIDTH_GIVEN)) && "%s needs a width");
            if (!scan_skip_space(s)) {
                step = STEP_END;
                break;
            }
            int w = width > 0 ? (int)width : SCAN_DEFAULT_WIDTH;
            char *out = (flags & SCAN_SUPPRESS) ? nullptr : va_arg(*args, char *);
            int n = 0;
            // The terminator goes after up to w bytes, so the buffer needs one byte more than the
            // width: "%31s" needs 32.
            while (n < w) {
                int ch = scan_peek(s);
                if (ch < 0 || is_space(ch))
                    break;
                if (out)
                    out[n] = (char)ch;
                n++;
                scan_take(s);
            }
            if (out)
                out[n] = 0;
            break;
        }
        case 'c': {
            // Unlike %s, this skips no white space and writes no terminator. If the data ends
            // early, the bytes already stored stay but the conversion is not counted.
            int w = width > 0 ? (int)width : 1;
            char *out = (flags & SCAN_SUPPRESS) ? nullptr : va_arg(*args, char *);
            for (int n = 0; n < w; n++) {
                int ch = scan_peek(s);
                if (ch < 0) {
                    step = STEP_END;
                    break;
                }
                if (out)
                    out[n] = (char)ch;
                scan_take(s);
            }
            break;
        }
        case '[': {
            assert((flags & (SCAN_SUPPRESS | SCAN_WIDTH_GIVEN)) && "%[ needs a width");
            unsigned char set[256];
            int complement = 0;
            if (*f == '^') {
                complement = 1;
                f++;
            }
            memset(set, 0, sizeof set);
            const unsigned char *start = f;
            // A "]" right after the opening or after "^" belongs to the set, because start is
            // taken once the "^" has been passed.
            while (*f && (*f != ']' || f == start)) {
                // A "-" just before the closing "]" is an ordinary member, so "[a-]" holds "a" and
                // "-". A range written backwards adds nothing.
                if (f[1] == '-' && f[2] && f[2] != ']') {
                    for (int ch = f[0]; ch <= f[2]; ch++)
                        set[ch] = 1;
                    f += 3;
                } else {
                    set[*f] = 1;
                    f++;
                }
            }
            if (!*f)
                return count;
            f++;
            int w = width > 0 ? (int)width : SCAN_DEFAULT_WIDTH;
            int ch = scan_peek(s);
            if (ch < 0) {
                step = STEP_END;
                break;
            }
            char *out = (flags & SCAN_SUPPRESS) ? nullptr : va_arg(*args, char *);
            int n = 0;
            while (n < w) {
                ch = scan_peek(s);
                // Both sides are 0 or 1: a plain set stops at a byte marked 0, a complemented one
                // at a byte marked 1.
                if (ch < 0 || set[ch] == complement)
                    break;
                if (out)
                    out[n] = (char)ch;
                n++;
                scan_take(s);
            }
            if (out)
                out[n] = 0;
            if (n == 0)
                step = STEP_NO_MATCH;
            break;
        }
        // The byte peeked at but not taken is not in consumed, so %n gives exactly the bytes used
        // up.
        case 'n':
            if (!(flags & SCAN_SUPPRESS)) {
                if (flags & SCAN_SHORT)
                    *va_arg(*args, short *) = (short)s->consumed;
                else
                    *va_arg(*args, int *) = s->consumed;
            }
            assigns = 0;
            break;
        default:
            return count;
        }
        // Only stored values count here: "%*d %d" on "5" matches the first conversion, finds the
        // end at the second and returns -1.
        if (step == STEP_END)
            return count ? count : -1;
        if (step == STEP_NO_MATCH)
            return count;
        if (assigns && !(flags & SCAN_SUPPRESS))
            count++;
    }
    return count;
}

int stream_scanf(Stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = stream_vscanf(stream, format, &args);
    va_end(args);
    return n;
}
