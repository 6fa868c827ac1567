/*
 * Wraps a host mutex in a heap record whose handle may be null: creation gives null if either step
 * fails, lock then returns 0, and unlock and destroy do nothing.
 */
#include "platform/vesk_core.h"
#include "platform/host/host.h"

#include <new>

struct VeskMutex {
    HostMutex *host;
};

Mutex vesk_mutex_create()
{
    HostMutex *host = host_mutex_create();
    if (!host)
        return nullptr;
    Mutex m = new (std::nothrow) VeskMutex;
    if (!m) {
        host_mutex_destroy(host);
        return nullptr;
    }
    m->host = host;
    return m;
}

void vesk_mutex_destroy(Mutex m)
{
    if (!m)
        return;
    host_mutex_destroy(m->host);
    delete m;
}

int vesk_mutex_lock(Mutex m)
{
    return m && host_mutex_lock(m->host);
}

void vesk_mutex_unlock(Mutex m)
{
    if (m)
        host_mutex_unlock(m->host);
}
