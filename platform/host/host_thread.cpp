// Threads and movable memory for the audio drivers.
#include "platform/host/host_audio.h"

#include <pthread.h>
#include <cstdlib>

// Owned by the starter and freed in host_audio_thread_join, so it outlives the running body.
struct HostThread {
    pthread_t thread;
    void (*body)(void *);
    void *argument;
};

static void *host_thread_main(void *p)
{
    HostThread *t = (HostThread *)p;
    t->body(t->argument);
    return nullptr;
}

// Both fields are set before pthread_create, because the new thread may read them at once. Each
// started thread needs one join, which waits for body to return.
HostThread *host_audio_thread_start(void (*body)(void *), void *argument)
{
    if (!body)
        return nullptr;
    HostThread *t = (HostThread *)malloc(sizeof(HostThread));
    if (!t)
        return nullptr;
    t->body = body;
    t->argument = argument;
    if (pthread_create(&t->thread, nullptr, host_thread_main, t) != 0) {
        free(t);
        return nullptr;
    }
    return t;
}

void host_audio_thread_join(HostThread *t)
{
    if (!t)
        return;
    pthread_join(t->thread, nullptr);
    free(t);
}

// A block whose address stays the same until it is freed. Locks are counted, but the count does
// not hold back host_global_free.
struct HostGlobal {
    void *memory;
    int locks;
};

HostGlobal *host_global_alloc(size_t bytes)
{
    HostGlobal *g = (HostGlobal *)malloc(sizeof(HostGlobal));
    if (!g)
        return nullptr;
    // Zeroed memory of at least one byte, since calloc may return null for a size of zero.
    g->memory = calloc(1, bytes ? bytes : 1);
    if (!g->memory) {
        free(g);
        return nullptr;
    }
    g->locks = 0;
    return g;
}

void *host_global_lock(HostGlobal *g)
{
    if (!g)
        return nullptr;
    g->locks++;
    return g->memory;
}

void host_global_unlock(HostGlobal *g)
{
    if (g && g->locks > 0)
        g->locks--;
}

void host_global_free(HostGlobal *g)
{
    if (!g)
        return;
    free(g->memory);
    free(g);
}
