// The password proof sent in the client info.
#include "game/net/net_protocol.h"

#include "files/ripemd160.h"

#include <cstring>

// Hashes the password without its terminator, then the session's four bytes, and stores digest[3]
// down to digest[0]; a null or empty password skips the hash and gives four zero bytes.
void net_password_proof(const char *password, uint32_t session, uint8_t proof[4])
{
    if (!password || !password[0]) {
        memset(proof, 0, 4);
        return;
    }
    uint8_t salt[4];
    net_put_u32(salt, session);
    Ripemd160Context context;
    ripemd160_init(&context);
    ripemd160_update(&context, password, strlen(password));
    ripemd160_update(&context, salt, 4);
    ripemd160_final(&context);
    for (int i = 0; i < 4; i++)
        proof[i] = context.digest[3 - i];
    memset(&context, 0, sizeof context);
}
