// kvpack: the game's data tool.
//   kvpack pack OUT.saf FOLDER...      archive of every file below the folders
//                                      (a later folder's file replaces an earlier one)
//   kvpack gzip IN OUT                 gzip member, reproducible (mtime 0, no name)
//   kvpack scram KEYFILE IN OUT        scrambled file of IN's bytes (".scram")
//   kvpack gzscram KEYFILE IN OUT      scrambled gzip of IN (".gz.scram")
//   kvpack digest FILE                 RIPEMD-160 of the file's first MiB, in hex
//   kvpack digest-header FILE OUT.h    that digest as the header the game is built with
// Scrambling takes "-k HEX" (64 hex digits) before KEYFILE to fix the block key;
// otherwise the key is derived from the content, so output is reproducible.
#include "files/file_index.h"
#include "files/ripemd160.h"
#include "files/scram.h"
#include "tools/kvpack/aes256_encrypt.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

// Returns 1 so that a command can write "return fail(...)" and pass it on as the exit status. The
// format must hold exactly one %s; fixed messages go in as the argument of "%s".
static int fail(const char *format, const char *what)
{
    fprintf(stderr, "kvpack: ");
    fprintf(stderr, format, what);
    fprintf(stderr, "\n");
    return 1;
}

static bool read_file(const std::string &path, std::string *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->append(buffer, got);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart. An
    // empty file is a success with an empty string; after an error the string may hold part of the
    // file.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// Written beside the target and renamed over it, so a failed run leaves no half file.
static bool write_file(const std::string &path, const std::string &bytes)
{
    std::string temporary = path + ".part";
    FILE *file = fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so the file is closed even after a short write. Buffered bytes may only
    // be written out here, so its result counts too.
    ok = fclose(file) == 0 && ok;
    if (ok)
        ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        remove(temporary.c_str());
    return ok;
}

// A member name the game can look up and the header can hold.
static bool member_name_ok(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return false;
    // The length 3 keeps the NUL in the set, where a plain C string would end. A line break in a
    // name would split its line in the archive header.
    if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Only a whole part equal to ".." is refused: "a/../b" fails, while "a..b" passes.
        if (part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// Maps the member name of each regular file below the folder to its path on disk. The prefix grows
// with each level, so the file x.txt in the subfolder sub becomes "sub/x.txt", whatever the top
// folder is called. A false return may leave the map partly filled.
static bool collect(const std::string &folder, const std::string &prefix, std::map<std::string, std::string> *files,
                    int depth)
{
    // stat below follows symbolic links, so a link back to a parent folder would keep the
    // recursion going; the depth limit turns that into a failure.
    if (depth > 32)
        return false;
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return false;
    std::vector<std::string> names;
    for (struct dirent *item; (item = readdir(listing));) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            return false;
        std::string member = prefix + name;
        if (S_ISDIR(status.st_mode)) {
            if (!collect(path, member + "/", files, depth + 1))
                return false;
        } else if (S_ISREG(status.st_mode)) {
            if (!member_name_ok(member)) {
                fprintf(stderr, "kvpack: refusing member name \"%s\"\n", member.c_str());
                return false;
            }
            (*files)[member] = path;
        }
    }
    return true;
}

// Writes a text header with one "size name" line per member, a line with "-", then the members'
// bytes joined in the same order. No offsets are stored: with sizes 5 and 3, the second member
// starts 5 bytes after the header, so both strings must grow in step.
static int command_pack(int argc, char **argv)
{
    if (argc < 4)
        return fail("%s", "usage: kvpack pack OUT.saf FOLDER...");
    std::map<std::string, std::string> files; // sorted by member name
    for (int i = 3; i < argc; i++)
        if (!collect(argv[i], "", &files, 0))
            return fail("cannot pack the folder %s", argv[i]);
    std::string header, data;
    for (const auto &file : files) {
        std::string bytes;
        if (!read_file(file.second, &bytes))
            return fail("cannot read %s", file.second.c_str());
        // Keeps each size and the joined data within a signed 32-bit integer. The check comes
        // before the append, so the data never grows past the limit.
        if (bytes.size() > 0x7fffffffu || data.size() + bytes.size() > 0x7fffffffu)
            return fail("%s makes the archive too large", file.second.c_str());
        std::string line = std::to_string(bytes.size()) + " " + file.first + "\n";
        // The game refuses the whole archive when one header line is longer.
        if (line.size() > ARCHIVE_LINE_MAX) {
            fprintf(stderr, "kvpack: refusing member name \"%s\": its header line is too long\n", file.first.c_str());
            return 1;
        }
        header += line;
        data += bytes;
    }
    header += "-\n";
    if (!write_file(argv[2], header + data))
        return fail("cannot write %s", argv[2]);
    return 0;
}

// Compresses in one deflate call, so the caller must first check that the input size fits zlib's
// 32-bit count.
static bool gzip_bytes(const std::string &in, std::string *out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Window bits 31: a gzip wrapper with zlib's default header (time 0, no name).
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives the worst-case size, so a single Z_FINISH call can take all the input and
    // end the stream; any result but Z_STREAM_END is a failure.
    out->assign(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef *)out->data();
    z.avail_out = (uInt)out->size();
    int result = deflate(&z, Z_FINISH);
    size_t written = out->size() - z.avail_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return false;
    out->resize(written);
    // Byte 9 names the system the file was made on; fixed so builds match everywhere.
    (*out)[9] = 3;
    return true;
}

static int command_gzip(int argc, char **argv)
{
    if (argc != 4)
        return fail("%s", "usage: kvpack gzip IN OUT");
    std::string in, out;
    if (!read_file(argv[2], &in))
        return fail("cannot read %s", argv[2]);
    if (in.size() > 0xffffffffu || !gzip_bytes(in, &out))
        return fail("cannot compress %s", argv[2]);
    if (!write_file(argv[3], out))
        return fail("cannot write %s", argv[3]);
    return 0;
}

static int hex_value(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Big-endian hex of exactly 2 * n digits into n little-endian bytes.
static bool hex_to_le(const std::string &hex, uint8_t *out, size_t n)
{
    if (hex.size() != 2 * n)
        return false;
    for (size_t i = 0; i < n; i++) {
        int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // Fills from the end: "01ff" with n = 2 puts 0x01 in out[1] and 0xff in out[0].
        out[n - 1 - i] = (uint8_t)(hi * 16 + lo);
    }
    return true;
}

// A key file: lines "modulus HEX" and "private HEX" (128 hex digits each,
// most significant first); "#" starts a comment line.
static bool key_file_read(const char *path, uint8_t modulus[64], uint8_t private_exponent[64])
{
    std::string text;
    if (!read_file(path, &text))
        return false;
    bool have_modulus = false, have_private = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Dropping the carriage return lets files with CRLF line ends work. Dropping trailing
        // spaces also means that a space found below has a value after it, so the substr for the
        // value cannot start at npos.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t space = line.find(' ');
        if (space == std::string::npos)
            return false;
        std::string key = line.substr(0, space), value = line.substr(line.find_first_not_of(' ', space));
        // Other names are skipped. If a name is repeated, the last line decides, and a malformed
        // value clears the flag so the whole read fails.
        if (key == "modulus")
            have_modulus = hex_to_le(value, modulus, 64);
        else if (key == "private")
            have_private = hex_to_le(value, private_exponent, 64);
    }
    return have_modulus && have_private;
}

// Returns a 64-byte header followed by the AES blocks, or an empty string if the modular power
// fails. The header is the masked key, the length and the marker raised to the private exponent,
// so the matching public exponent recovers them. For 20 bytes of input the result is 64 + 32 = 96
// bytes.
static std::string scramble(const std::string &plain, const uint8_t key[32], const uint8_t private_exponent[64])
{
    uint8_t message[64];
    memset(message, 0, sizeof message);
    for (int i = 0; i < 32; i++)
        message[i] = key[i] ^ SCRAM_KEY_MASK[i];
    // The true length, least significant byte first, lets a reader drop the zero padding of the
    // last block.
    uint32_t length = (uint32_t)plain.size();
    for (int i = 0; i < 4; i++)
        message[SCRAM_LENGTH_OFFSET + i] = (uint8_t)(length >> (8 * i));
    memcpy(message + SCRAM_MARKER_OFFSET, SCRAM_MARKER, 6);
    // Byte 63 stays 0, so the message is below the modulus (whose top byte is not).
    uint8_t header[64];
    if (!scram_modexp(message, private_exponent, 64, SCRAM_MODULUS, header))
        return std::string();
    std::string out((const char *)header, 64);
    Aes256EncryptContext cipher;
    aes256_encrypt_setup(&cipher, key);
    for (size_t offset = 0; offset < plain.size(); offset += 16) {
        uint8_t block[16];
        memset(block, 0, sizeof block);
        memcpy(block, plain.data() + offset, std::min<size_t>(16, plain.size() - offset));
        // Mixes the low 32 bits of the offset into the first four bytes, so equal plain blocks at
        // different offsets encrypt differently. At offset 272 (0x110), block[0] is XORed with
        // 0x10 and block[1] with 0x01.
        for (int i = 0; i < 4; i++)
            block[i] ^= (uint8_t)(offset >> (8 * i));
        aes256_encrypt_block(&cipher, block);
        out.append((const char *)block, 16);
    }
    memset(&cipher, 0, sizeof cipher);
    return out;
}

static void digest_of(const void *bytes, size_t n, uint8_t out[20])
{
    Ripemd160Context context;
    ripemd160_init(&context);
    ripemd160_update(&context, bytes, n);
    ripemd160_final(&context);
    memcpy(out, context.digest, 20);
}

// Compression, if asked for, comes before the key is derived and the length is stored, so both
// describe the bytes that are encrypted, not the contents of IN.
static int command_scram(int argc, char **argv, bool compress)
{
    int first = 2;
    uint8_t key[32];
    bool key_given = false;
    if (argc > 3 && strcmp(argv[2], "-k") == 0) {
        uint8_t reversed[32];
        if (!hex_to_le(argv[3], reversed, 32))
            return fail("%s", "-k needs 64 hex digits");
        for (int i = 0; i < 32; i++)
            key[i] = reversed[31 - i]; // the key's bytes in the order written
        key_given = true;
        // With -k the three file arguments start at 4, so argc must be 7; without it they start at
        // 2 and argc must be 5.
        first = 4;
    }
    if (argc != first + 3)
        return fail("%s", "usage: kvpack scram|gzscram [-k HEX] KEYFILE IN OUT");
    uint8_t modulus[64], private_exponent[64];
    if (!key_file_read(argv[first], modulus, private_exponent))
        return fail("cannot read the key file %s", argv[first]);
    // scramble works with SCRAM_MODULUS, so an exponent that belongs to another modulus would give
    // a header the public exponent cannot undo.
    if (memcmp(modulus, SCRAM_MODULUS, 64) != 0)
        return fail("the key file %s is not for the game's modulus", argv[first]);
    std::string plain;
    if (!read_file(argv[first + 1], &plain))
        return fail("cannot read %s", argv[first + 1]);
    if (compress) {
        std::string packed;
        if (plain.size() > 0xffffffffu || !gzip_bytes(plain, &packed))
            return fail("cannot compress %s", argv[first + 1]);
        plain = packed;
    }
    if (plain.size() >= 0xffffffffu)
        return fail("%s is too large to scramble", argv[first + 1]);
    if (!key_given) {
        uint8_t d1[20], d2[20];
        digest_of(plain.data(), plain.size(), d1);
        digest_of(d1, sizeof d1, d2);
        // A digest has 20 bytes but the key needs 32, so the last 12 come from the digest of the
        // digest.
        memcpy(key, d1, 20);
        memcpy(key + 20, d2, 12);
    }
    std::string out = scramble(plain, key, private_exponent);
    memset(private_exponent, 0, sizeof private_exponent);
    // Success yields at least the 64-byte header, even for empty input, so an empty string can
    // only mean failure.
    if (out.empty())
        return fail("%s", "scrambling failed");
    if (!write_file(argv[first + 2], out))
        return fail("cannot write %s", argv[first + 2]);
    return 0;
}

static bool first_mib_digest(const char *path, char hex[41])
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    // A shorter file is digested whole, since got holds the bytes read; changes past the first
    // 1048576 bytes leave the digest the same.
    std::vector<unsigned char> bytes(1048576);
    size_t got = fread(bytes.data(), 1, bytes.size(), file);
    bool ok = !ferror(file);
    fclose(file);
    if (!ok)
        return false;
    uint8_t digest[20];
    digest_of(bytes.data(), got, digest);
    digest_to_hex(digest, hex);
    return true;
}

static int command_digest(int argc, char **argv)
{
    if (argc != 3)
        return fail("%s", "usage: kvpack digest FILE");
    char hex[41];
    if (!first_mib_digest(argv[2], hex))
        return fail("cannot read %s", argv[2]);
    printf("%s\n", hex);
    return 0;
}

static int command_digest_header(int argc, char **argv)
{
    if (argc != 4)
        return fail("%s", "usage: kvpack digest-header FILE OUT.h");
    char hex[41];
    if (!first_mib_digest(argv[2], hex))
        return fail("cannot read %s", argv[2]);
    std::string text = "// Made by kvpack from the game's data archive: the digest of its first MiB.\n"
                       "#pragma once\n#define KV_DATA_DIGEST \"" +
                       std::string(hex) + "\"\n";
    // A missing or unreadable old header is no error: read_file returns false and the file is
    // written afresh.
    std::string old;
    // Left alone when unchanged, so nothing that includes it is rebuilt.
    if (read_file(argv[3], &old) && old == text)
        return 0;
    if (!write_file(argv[3], text))
        return fail("cannot write %s", argv[3]);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return fail("%s", "usage: kvpack pack|gzip|scram|gzscram|digest|digest-header ...");
    std::string command = argv[1];
    if (command == "pack")
        return command_pack(argc, argv);
    if (command == "gzip")
        return command_gzip(argc, argv);
    if (command == "scram")
        return command_scram(argc, argv, false);
    if (command == "gzscram")
        return command_scram(argc, argv, true);
    if (command == "digest")
        return command_digest(argc, argv);
    if (command == "digest-header")
        return command_digest_header(argc, argv);
    return fail("unknown command %s", argv[1]);
}
