// Counts heap allocations in the process it is preloaded into, for
// alloc_bench.py: malloc, calloc, realloc and the aligned forms (operator new
// comes through malloc). On the signal SIGRTMAX-3 it writes the counts so far
// to $QV_ALLOC_COUNT_DIR/<pid> as "all <n> main <n> frees <n> name <comm>":
// all threads, the process's main thread alone (where the bridge's calls run
// in both processes), and frees on all threads.
//
//   LD_PRELOAD=libqv_alloc_count.so QV_ALLOC_COUNT_DIR=/tmp/counts quorvia

#include <errno.h>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <atomic>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// glibc's own entry points: no dlsym, which itself allocates, at start-up.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<unsigned long long> allCount;
std::atomic<unsigned long long> mainCount;
std::atomic<unsigned long long> freeCount;
char directory[256];

// 1 on the main thread, 0 on others, -1 until the thread has asked once.
__thread int onMainThread __attribute__((tls_model("initial-exec"))) = -1;

inline void counted() {
    allCount.fetch_add(1, std::memory_order_relaxed);
    if (onMainThread < 0) onMainThread = syscall(SYS_gettid) == getpid();
    if (onMainThread) mainCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {

void* malloc(size_t size) {
    counted();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    counted();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    counted();
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    if (pointer) freeCount.fetch_add(1, std::memory_order_relaxed);
    __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) {
    counted();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22; // EINVAL
    counted();
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return 12; // ENOMEM
    *out = pointer;
    return 0;
}
void* valloc(size_t size) {
    counted();
    return __libc_memalign((size_t)sysconf(_SC_PAGESIZE), size);
}

} // extern "C"

namespace {
// Only what a signal handler may call from here on.
char* put(char* at, const char* text) {
    while (*text) *at++ = *text++;
    return at;
}
char* putNumber(char* at, unsigned long long n) {
    char digits[24];
    int length = 0;
    do digits[length++] = (char)('0' + n % 10);
    while ((n /= 10) != 0);
    while (length) *at++ = digits[--length];
    return at;
}

void dump(int signal) {
    static_cast<void>(signal);
    int saved = errno;
    // Written aside and renamed, so that a reader never sees half a line.
    char path[320], aside[330];
    char* at = put(path, directory);
    at = put(at, "/");
    at = putNumber(at, static_cast<unsigned long long>(getpid()));
    *at = 0;
    *put(put(aside, path), ".new") = 0;
    char line[256];
    at = put(line, "all ");
    at = putNumber(at, allCount.load());
    at = put(at, " main ");
    at = putNumber(at, mainCount.load());
    at = put(at, " frees ");
    at = putNumber(at, freeCount.load());
    at = put(at, " name ");
    int comm = open("/proc/self/comm", O_RDONLY);
    if (comm >= 0) {
        ssize_t n = read(comm, at, 32);
        if (n > 0) at += n;
        close(comm);
    }
    int fd = open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ssize_t written = write(fd, line, static_cast<size_t>(at - line));
        close(fd);
        if (written == at - line) rename(aside, path);
    }
    errno = saved;
}

__attribute__((constructor)) void start() {
    const char* dir = getenv("QV_ALLOC_COUNT_DIR");
    if (!dir || strlen(dir) >= sizeof directory) return;
    strcpy(directory, dir);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = dump;
    action.sa_flags = SA_RESTART;
    sigaction(SIGRTMAX - 3, &action, NULL);
}
} // namespace
