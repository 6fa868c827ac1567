// The host layer: the few operating-system services the platform library and
// the file layer need, over POSIX and SDL2. Nothing here logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Monotonic milliseconds since the system started (64 bits: never wraps).
int64_t host_clock_ms();
void host_sleep_ms(int64_t ms);
void host_yield();

struct HostMutex;
HostMutex *host_mutex_create();
void host_mutex_destroy(HostMutex *mutex);
int host_mutex_lock(HostMutex *mutex);
void host_mutex_unlock(HostMutex *mutex);

// Shows a modal box with an OK button when a display is there and dialogs are not
// switched off (VESK_HOST_NO_DIALOGS=1); title and text always go to standard error.
int host_message_box(const char *title, const char *text);

// Flushes the stream and commits the file's data to disk.
int host_file_commit(FILE *file);

// The user's local application-data folder (no trailing "/"), or 0 when there is none.
int host_local_appdata_folder(char *buffer, size_t size);
// The full path of the running program, or 0.
int host_executable_path(char *buffer, size_t size);
// Opens a folder in the desktop's file browser.
int host_open_folder(const char *path);
// Creates one folder; 1 on success.
int host_make_folder(const char *path);

// Physical memory in bytes, or 0 when unknown.
uint64_t host_physical_memory();
// Linux has no working-set call: reports failure.
int host_set_working_set(size_t minimum, size_t maximum);
// A write to a closed pipe fails with an error instead of ending the process.
void host_ignore_broken_pipe();
