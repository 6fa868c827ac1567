/*
 * Wraps a recursive pthread mutex in a heap object held by pointer. Each successful lock needs its
 * own unlock before another thread can enter, and destroy belongs after the last unlock.
 */
#include "platform/host/host.h"

#include <pthread.h>
#include <cstdlib>

struct HostMutex {
    pthread_mutex_t mutex;
};

HostMutex *host_mutex_create()
{
    HostMutex *m = (HostMutex *)malloc(sizeof(HostMutex));
    if (!m)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The game's mutexes may be taken again by the thread that holds them.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // The memory is freed here so that callers get either a usable mutex or null.
    if (rc != 0) {
        free(m);
        return nullptr;
    }
    return m;
}

void host_mutex_destroy(HostMutex *m)
{
    if (!m)
        return;
    pthread_mutex_destroy(&m->mutex);
    free(m);
}

int host_mutex_lock(HostMutex *m)
{
    return m && pthread_mutex_lock(&m->mutex) == 0;
}

void host_mutex_unlock(HostMutex *m)
{
    if (m)
        pthread_mutex_unlock(&m->mutex);
}
