/* Thread creation and file operations of the test program, interposed: defined in the program,
 * they come before the C library's (and the sanitizer runtime's) for every caller, the shared
 * libraries included. Each asks its channel whether this call is the armed failure point and
 * otherwise forwards to the next definition (dlsym RTLD_NEXT). See fault_injection.h. */
#define _GNU_SOURCE
/* The fortified headers define some of these functions inline; this file defines them. */
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

int korvane_fault_hit(int channel);
void korvane_fault_note_openmp_thread(void);

enum { kThread = 1, kFileIo = 2 };

/* The next definition of `name`, looked up once per call site's slot; the program cannot go on
 * without it. */
static void* next_symbol(void** slot, const char* name) {
    void* f = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (f == NULL) {
        f = dlsym(RTLD_NEXT, name);
        if (f == NULL)
            abort();
        __atomic_store_n(slot, f, __ATOMIC_RELEASE);
    }
    return f;
}

#define NEXT(type, name)      \
    static void* slot_##name; \
    type real_##name = (type)next_symbol(&slot_##name, #name)

/* ---- threads ---- */

typedef int (*pthread_create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

/* True when the caller's code lies in the OpenMP runtime. */
static int called_from_openmp(const void* caller) {
    Dl_info info;
    if (dladdr(caller, &info) == 0 || info.dli_fname == NULL)
        return 0;
    return strstr(info.dli_fname, "libgomp") != NULL || strstr(info.dli_fname, "libomp") != NULL;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    NEXT(pthread_create_fn, pthread_create);
    if (called_from_openmp(__builtin_return_address(0)))
        korvane_fault_note_openmp_thread();
    else if (korvane_fault_hit(kThread))
        return EAGAIN;
    return real_pthread_create(thread, attr, start, arg);
}

/* ---- files ---- */

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef FILE* (*fopen_fn)(const char*, const char*);
typedef FILE* (*fdopen_fn)(int, const char*);
typedef DIR* (*opendir_fn)(const char*);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef size_t (*fread_fn)(void*, size_t, size_t, FILE*);
typedef size_t (*fwrite_fn)(const void*, size_t, size_t, FILE*);

/* The mode argument of open, present when the flags create a file. */
#define OPEN_MODE(flags, mode)                 \
    do {                                       \
        if ((flags) & (O_CREAT | O_TMPFILE)) { \
            va_list ap;                        \
            va_start(ap, flags);               \
            mode = (mode_t)va_arg(ap, int);    \
            va_end(ap);                        \
        }                                      \
    } while (0)

int open(const char* path, int flags, ...) {
    NEXT(open_fn, open);
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return -1;
    }
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    NEXT(open_fn, open64);
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return -1;
    }
    return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    NEXT(openat_fn, openat);
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return -1;
    }
    return real_openat(dirfd, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    NEXT(fopen_fn, fopen);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return NULL;
    }
    return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    NEXT(fopen_fn, fopen64);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return NULL;
    }
    return real_fopen64(path, mode);
}

FILE* fdopen(int fd, const char* mode) {
    NEXT(fdopen_fn, fdopen);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return NULL;
    }
    return real_fdopen(fd, mode);
}

DIR* opendir(const char* path) {
    NEXT(opendir_fn, opendir);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return NULL;
    }
    return real_opendir(path);
}

ssize_t read(int fd, void* buf, size_t count) {
    NEXT(read_fn, read);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return -1;
    }
    return real_read(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count) {
    NEXT(write_fn, write);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return -1;
    }
    return real_write(fd, buf, count);
}

size_t fread(void* buf, size_t size, size_t count, FILE* f) {
    NEXT(fread_fn, fread);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return 0;
    }
    return real_fread(buf, size, count, f);
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
    NEXT(fwrite_fn, fwrite);
    if (korvane_fault_hit(kFileIo)) {
        errno = EIO;
        return 0;
    }
    return real_fwrite(buf, size, count, f);
}
