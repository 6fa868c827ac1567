/*
 * Puts one set of calls over loose files, archive members, memory, scrambled data and gzip.
 * Opening finds a source, sets base and limit, and starts the descrambler before the inflater.
 * Reads pass from stream_getc or stream_read through the pushed-back byte and the limit check to
 * stream_layer_read, which picks the outermost layer; position counts the bytes that layer hands
 * over, not offsets in the file. The write calls go straight to the FILE and leave position and
 * the pushed-back byte alone.
 */
#include "files/stream.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/scram.h"
#include "files/services.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int stream_mode_is_write(const char *mode)
{
    return !strchr(mode, 'r') || strchr(mode, '+');
}

// Must run before stream_name_set, since it empties the name. pushed_back starts at -1 because 0
// is a real byte.
static void stream_reset(Stream *stream, FILE *file, int base, int limit, int gzip, int scrambled)
{
    stream->file = file;
    stream->base = base;
    stream->limit = limit;
    stream->position = 0;
    stream->pushed_back = -1;
    stream->gzip = gzip;
    stream->scrambled = scrambled;
    stream->descrambler = nullptr;
    stream->read_pointer = stream->output;
    stream->memory = nullptr;
    stream->name[0] = 0;
    stream->budgeted = 0;
    stream->budget_said = 0;
    stream->gzip_refusal = nullptr;
}

static void stream_name_set(Stream *stream, const char *name)
{
    snprintf(stream->name, sizeof stream->name, "%s", name);
}

// Starts the descrambling and gzip layers the flags ask for; on failure the
// file is closed and 0 returned.
static int stream_layers_start(Stream *stream)
{
    if (stream->scrambled) {
        stream->descrambler = scram_open(stream->file);
        if (!stream->descrambler) {
            fclose(stream->file);
            stream->file = nullptr;
            return 0;
        }
        // The length is the header's word only: an archive member's plaintext
        // cannot go on past the whole blocks the member holds, into the bytes
        // of whatever follows it in the archive.
        uint32_t room = stream->limit > SCRAM_HEADER_BYTES
                            ? (uint32_t)(stream->limit - SCRAM_HEADER_BYTES) / 16u * 16u
                            : 0u;
        // For a member of 100 bytes, 36 follow the header, which makes room 32: a header length of
        // 40 is cut to 32, one of 20 stays.
        if (stream->descrambler->length > room)
            stream->descrambler->length = room;
    }
    if (stream->gzip && !stream_gz_begin(stream)) {
        if (stream->gzip_refusal)
            message_printf("Warning: %s in gzip file '%.900s'", stream->gzip_refusal, stream->name);
        // Everything is released here because stream_open frees just the record after a failure.
        // The descrambler is null for plain gzip, which scram_free accepts.
        scram_free(stream->descrambler);
        stream->descrambler = nullptr;
        fclose(stream->file);
        stream->file = nullptr;
        return 0;
    }
    return 1;
}

// Opens a file for reading only when it is a regular file: on this system a
// folder opens and reads as empty, and a named pipe would block the game.
static FILE *open_for_reading(const char *path, const char *mode)
{
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    return fopen(path, mode);
}

int stream_init_path(Stream *stream, const char *path, const char *mode)
{
    int write = stream_mode_is_write(mode);
    if (write)
        path_create_folders(path);
    FILE *file = write ? fopen(path, mode) : open_for_reading(path, mode);
    int gzip = 0, scrambled = 0;
    if (!file && !write) {
        static const char *const SUFFIXES[3] = {".gz", ".scram", ".gz.scram"};
        for (int form = 0; form < 3 && !file; form++) {
            char candidate[1024];
            int n = snprintf(candidate, sizeof candidate, "%s%s", path, SUFFIXES[form]);
            // snprintf returns the full length even when it had to cut, so a shortened path is
            // skipped rather than opened.
            if (n < 0 || n > 1022)
                continue;
            file = open_for_reading(candidate, mode);
            if (file) {
                // Form 0 is gzip alone, form 1 scrambled alone, form 2 both.
                gzip = form != 1;
                scrambled = form != 0;
            }
        }
    }
    if (!file)
        return 0;
    stream_reset(stream, file, 0, STREAM_NO_LIMIT, gzip, scrambled);
    stream_name_set(stream, path);
    return stream_layers_start(stream);
}

int stream_init(Stream *stream, const char *name, const char *mode)
{
    file_index_build();
    if (name[0] != '@')
        return stream_init_path(stream, name, mode);
    const char *rest = name + 1;
    // Data from outside names files too: nothing may lead out of a search folder.
    if (!at_name_rest_is_safe(rest))
        return 0;
    // The first folder whose file opens wins, ahead of the file index. A file whose descrambling
    // or gzip layer fails to start counts as not found, and the search goes on.
    for (int i = 0; search_folder(i); i++) {
        char path[PATH_NAME_MAX + 1];
        if (name_to_path(name, i, path, sizeof path) && stream_init_path(stream, path, mode))
            return 1;
    }
    if (stream_mode_is_write(mode))
        return 0;

    static const char *const SUFFIXES[4] = {"", ".gz", ".scram", ".gz.scram"};
    int best = -1, best_form = -1;
    for (int form = 0; form < 4; form++) {
        size_t n = strlen(rest) + strlen(SUFFIXES[form]) + 1;
        char *candidate = (char *)xmalloc(n);
        snprintf(candidate, n, "%s%s", rest, SUFFIXES[form]);
        int found = file_index_find(candidate);
        free(candidate);
        if (found < 0)
            continue;
        const FileIndexEntry *entry = (const FileIndexEntry *)grow_array_at(&g_file_index, found);
        const FileIndexEntry *held = best >= 0 ? (const FileIndexEntry *)grow_array_at(&g_file_index, best) : nullptr;
        // The lowest source wins whatever the form: a plain file in source 3 loses to a ".gz" in
        // source 1. The strict comparison leaves a tie with the earlier form, plain first.
        if (!held || entry->source < held->source) {
            best = found;
            best_form = form;
        }
    }
    if (best < 0)
        return 0;
    const FileIndexEntry *entry = (const FileIndexEntry *)grow_array_at(&g_file_index, best);
    FILE *file = fopen(entry->path, "rb");
    if (!file)
        return 0;
    stream_reset(stream, file, entry->offset, entry->size, best_form == 1 || best_form == 3,
                 best_form == 2 || best_form == 3);
    stream_name_set(stream, entry->path);
    // The layers read from the file's current place, so it must stand at the member's start before
    // they are started.
    if (fseeko(file, (off_t)entry->offset, SEEK_SET) != 0) {
        fclose(file);
        return 0;
    }
    return stream_layers_start(stream);
}

void stream_init_memory(Stream *stream, const void *data, int size)
{
    stream_reset(stream, nullptr, 0, size > 0 ? size : 0, 0, 0);
    stream->memory = (const unsigned char *)data;
}

Stream *stream_open(const char *name, const char *mode)
{
    if (!name || !mode)
        return nullptr;
    Stream *stream = (Stream *)malloc(sizeof(Stream));
    if (!stream)
        return nullptr;
    memset(stream, 0, sizeof *stream);
    if (!stream_init(stream, name, mode)) {
        free(stream);
        return nullptr;
    }
    return stream;
}

void stream_close(Stream *stream)
{
    if (!stream)
        return;
    // Layers are taken down before the file they read from. The record itself is freed too, so
    // this is for streams from stream_open, not for those set up on the caller's own storage.
    if (stream->gzip)
        inflateEnd(&stream->inflater);
    scram_free(stream->descrambler);
    if (stream->file)
        fclose(stream->file);
    free(stream);
}

// Up to n bytes from the layer that serves reads, without the limit.
static size_t stream_layer_read(Stream *stream, void *buffer, size_t n)
{
    // Gzip is tested first because a scrambled gzip stream has a descrambler as well, and reading
    // that directly would deliver compressed bytes. position is left for the callers to advance.
    if (stream->gzip)
        return stream_inflate_read(stream, buffer, n);
    if (stream->descrambler)
        return scram_read(stream->descrambler, buffer, n);
    if (stream->memory) {
        size_t left = stream->position < (unsigned int)stream->limit
                          ? (size_t)((unsigned int)stream->limit - stream->position)
                          : 0;
        if (n > left)
            n = left;
        memcpy(buffer, stream->memory + stream->position, n);
        return n;
    }
    if (!stream->file)
        return 0;
    // Text readers take a byte at a time: getc spares them fread's per-call work.
    if (n == 1) {
        int byte = getc(stream->file);
        if (byte == EOF)
            return 0;
        *(unsigned char *)buffer = (unsigned char)byte;
        return 1;
    }
    return fread(buffer, 1, n, stream->file);
}

void stream_set_budget(Stream *stream, unsigned int bytes)
{
    unsigned int limit = (unsigned int)stream->limit;
    // At position 100 with limit 1000, a budget of 50 sets the limit to 150; a limit already that
    // near stays. Comparing the difference means the sum below is less than the old limit and
    // cannot overflow.
    if (stream->position > limit || limit - stream->position <= bytes)
        return;
    stream->limit = (int)(stream->position + bytes);
    stream->budgeted = 1;
}

// At a lowered limit: says once that the file goes on past what its reader takes.
static void stream_budget_reached(Stream *stream)
{
    if (!stream->budgeted || stream->budget_said)
        return;
    // Set before the test read, so the test is made once even if the data ended exactly at the
    // limit. The byte it takes is not counted in position, which stays at the limit.
    stream->budget_said = 1;
    unsigned char byte;
    if (stream_layer_read(stream, &byte, 1) == 1)
        message_printf("Warning: data past %u bytes ignored in '%.900s'", (unsigned int)stream->limit, stream->name);
}

int stream_getc(Stream *stream)
{
    // The pushed-back byte is handed out before the limit is looked at and without moving
    // position, so it still arrives when the limit has been reached.
    if (stream->pushed_back >= 0) {
        int byte = stream->pushed_back;
        stream->pushed_back = -1;
        return byte;
    }
    if (stream->position >= (unsigned int)stream->limit) {
        stream_budget_reached(stream);
        return -1;
    }
    unsigned char byte;
    if (stream_layer_read(stream, &byte, 1) != 1)
        return -1;
    stream->position++;
    return byte;
}

char *stream_gets(Stream *stream, char *buffer, int n)
{
    if (n <= 0)
        return nullptr;
    int stored = 0;
    int ended = 0;
    // One byte is kept for the terminator: with n = 4, "abcdef" and a line feed come back as
    // "abc", "def" and the line feed alone. With n = 1 nothing is read and the result is an empty
    // string, not null.
    while (stored < n - 1) {
        int byte = stream_getc(stream);
        if (byte < 0) {
            ended = 1;
            break;
        }
        buffer[stored++] = (char)byte;
        if (byte == '\n')
            break;
    }
    buffer[stored] = 0;
    if (stored == 0 && ended)
        return nullptr;
    return buffer;
}

size_t stream_read(Stream *stream, void *buffer, size_t n)
{
    if (n == 0)
        return 0;
    unsigned char *out = (unsigned char *)buffer;
    size_t pushed = 0;
    if (stream->pushed_back >= 0) {
        *out++ = (unsigned char)stream->pushed_back;
        stream->pushed_back = -1;
        pushed = 1;
        n--;
    }
    unsigned int left = stream->position >= (unsigned int)stream->limit
                            ? 0u
                            : (unsigned int)stream->limit - stream->position;
    // The pushed-back byte is outside this count: asked for 10 with one pushed back and 4 left,
    // the call returns up to 5.
    if (n > left) {
        n = left;
        if (left == 0)
            stream_budget_reached(stream);
    }
    size_t got = n ? stream_layer_read(stream, out, n) : 0;
    stream->position += (unsigned int)got;
    return got + pushed;
}

// This and the other write calls need a stream with a file behind it; a memory stream's file is
// null.
int stream_putc(Stream *stream, int byte)
{
    return fputc(byte, stream->file) != EOF;
}

int stream_puts(Stream *stream, const char *text)
{
    return fputs(text, stream->file);
}

size_t stream_write(Stream *stream, const void *data, size_t n)
{
    return fwrite(data, 1, n, stream->file);
}

void stream_flush(Stream *stream)
{
    fflush(stream->file);
}

int stream_seek(Stream *stream, int offset)
{
    // In gzip and scrambled streams position counts decoded bytes, which do not match file
    // offsets. The limit itself is refused too: with limit 100 the last offset taken is 99, and a
    // budget lowers that.
    if (stream->gzip || stream->scrambled || offset < 0 || offset >= stream->limit)
        return 0;
    // The byte read ahead belongs to the old place and would otherwise be delivered first after
    // the move.
    stream->pushed_back = -1;
    stream->position = (unsigned int)offset;
    if (stream->memory)
        return 1;
    // Offsets are relative to the member's start; base is widened before the addition so that the
    // sum is not worked out in int.
    return fseeko(stream->file, (off_t)stream->base + offset, SEEK_SET) == 0;
}

int stream_printf(Stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(stream->file, format, args);
    va_end(args);
    return n;
}
