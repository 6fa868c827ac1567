// Uploads of a file from the home folder's "outgoing/" to the race server.
#include "game/net/net_client.h"

#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"

#include <cstdio>
#include <cstring>

// Checks a file name typed by the player and starts its upload. file_upload_start strips the
// command word, has the name checked here, replaces a running transfer and queues the request to
// the server. The open stream stays in g_upload and the name message in g_upload_name for the rest
// of the transfer.
int upload_name_ok(const char *name)
{
    if (!name || !name[0] || name[0] == '.')
        return 0;
    for (const char *p = name; *p; p++) {
        char c = *p;
        int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok)
            return 0;
    }
    return 1;
}

void file_upload_start(const char *text)
{
    const char *p = text ? text : "";
    while (*p == ' ' || *p == '\t')
        p++;
    // The word counts only when a blank or the end follows, so "sendfiles.txt" remains a file
    // name.
    if (strncmp(p, "sendfile", 8) == 0 && (p[8] == 0 || p[8] == ' ' || p[8] == '\t'))
        p += 8;
    while (*p == ' ' || *p == '\t')
        p++;
    const char *name = p;
    size_t length = strlen(name);
    if (!upload_name_ok(name)) {
        message_print("Filename may only contain alphanumeric characters, '_' or '.'");
        return;
    }
    // The prefix is 10 characters, so names up to 1013 pass and always fit in rest.
    if (strlen("@outgoing/") + 1 + length > 1024) {
        message_print("Filename too long");
        return;
    }
    // This comes after the name checks, so a bad name leaves the running transfer alone, while a
    // file that cannot be opened still ends it.
    if (g_upload) {
        message_print("Stopping previous transfer");
        stream_close(g_upload);
        g_upload = nullptr;
    }
    g_upload_ready = 0;
    // Straight from the home folder: never the archives or another search folder.
    char rest[1024 + 16];
    snprintf(rest, sizeof rest, "@outgoing/%s", name);
    char path[PATH_NAME_MAX + 1];
    Stream *file = nullptr;
    if (name_to_path(rest, 0, path, sizeof path))
        file = stream_open(path, "rb");
    if (!file) {
        g_upload_name[0] = 0;
        message_print("Can't open file");
        return;
    }
    g_upload = file;
    snprintf(g_upload_name, sizeof g_upload_name, "namefile %s", name);
    net_queue_reliable(NET_INNER_FILE, "sendfile", 8);
    message_print("Sending file");
}
