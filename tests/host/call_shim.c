/* A preloaded library for the host tests: it counts the file calls a
 * program makes and, at the Nth, makes that call fail or plants a link at a
 * path first. Set in the environment:
 *   QLX_SHIM_TRACE=FILE            one line a call: its name, then "@K" for
 *                                  each path argument K that it writes or
 *                                  deletes through
 *   QLX_SHIM_FAIL="N ERRNO"        call N returns -1 with errno ERRNO, undone
 *   QLX_SHIM_PLANT="N WHERE KIND TARGET"
 *                                  before call N, a link to TARGET is put at
 *                                  WHERE (a path, or @K for the call's path
 *                                  argument K), over whatever is there:
 *                                  KIND s for a symbolic link, h for a hard
 *                                  link
 * Calls are counted from 1, in the order the program makes them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* The wrappers below replace libc's file functions by name, and each passes through enter() before
   it forwards to the real function found with dlsym. enter() reads the environment on the first
   call, numbers the call, then traces it, plants a link and decides on failure, in that order.
   Everything is kept in plain static variables without locks, so a call's number is repeatable
   only when the program makes its calls in the same order each run. The shim's own file work uses
   the real pointers or functions not wrapped here, so it never shifts the numbering. */
static long g_call;
/* Numbering starts at 1, so -1 matches no call and switches the feature off. */
static long g_fail_at = -1, g_plant_at = -1;
static int g_fail_errno;
static char g_plant_where[PATH_MAX], g_plant_target[PATH_MAX], g_plant_kind;
static int g_trace = -1;
static int g_ready;

/* These three are resolved in setup() because the shim needs them itself, for the trace file and
   for planting. The other wrappers look up their function on first use. */
static int (*real_openat)(int, const char*, int, ...);
static int (*real_renameat)(int, const char*, int, const char*);
static ssize_t (*real_write)(int, const void*, size_t);

static void* next(const char* name)
{
    /* RTLD_NEXT searches the libraries after this one. A default lookup could find the wrapper
       itself and recurse without end. */
    return dlsym(RTLD_NEXT, name);
}

static void setup(void)
{
    if (g_ready)
        return;
    /* Set before the work, so that a wrapper entered during setup does not start it again. */
    g_ready = 1;
    real_openat = (int (*)(int, const char*, int, ...))next("openat");
    real_renameat = (int (*)(int, const char*, int, const char*))next("renameat");
    real_write = (ssize_t(*)(int, const void*, size_t))next("write");
    const char* trace = getenv("QLX_SHIM_TRACE");
    /* Opened through the real function so that it is not counted. O_APPEND adds to an existing
       file, so a caller who wants one run's trace removes the old file first. If the open fails,
       g_trace is -1 and tracing stays off. */
    if (trace)
        g_trace = real_openat(AT_FDCWD, trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char* fail = getenv("QLX_SHIM_FAIL");
    /* "5 13" makes call 5 fail with errno 13. With only "5", sscanf has already stored the call
       number but returns 1, so it is reset to -1. */
    if (fail && sscanf(fail, "%ld %d", &g_fail_at, &g_fail_errno) != 2)
        g_fail_at = -1;
    const char* plant = getenv("QLX_SHIM_PLANT");
    /* %s stops at white space, so neither path may contain a space. The width 4095 leaves room for
       the terminating null in a buffer of 4096. */
    if (plant && sscanf(plant, "%ld %4095s %c %4095s", &g_plant_at, g_plant_where, &g_plant_kind, g_plant_target) != 4)
        g_plant_at = -1;
}

static void plant(int dir, const char* path)
{
    /* The suffix and its null take 11 bytes, so the 16 extra are enough for a path of full length. */
    char temp[PATH_MAX + 16];
    snprintf(temp, sizeof temp, "%s.qlx-plant", path);
    if (g_plant_kind == 'h')
        linkat(AT_FDCWD, g_plant_target, dir, temp, 0);
    else
        symlinkat(g_plant_target, dir, temp);
    /* Creating a link fails where the name already exists, so it is made beside the path and
       renamed over it, which replaces a file in one step. If no link could be made, the rename
       finds nothing to move and the path stays as it was. */
    real_renameat(dir, temp, dir, path);
}

/* Counts the call; returns nonzero when it is to fail. dirs and paths are
 * its path arguments (up to two); written has a bit for each one it writes
 * or deletes through. */
static int enter(const char* name, int npaths, const int* dirs, const char* const* paths, unsigned written)
{
    setup();
    long call = ++g_call;
    /* Traced before the failure is decided, so a call that is made to fail still gets its line. A
       renameat with written 3 (bits 0 and 1) gives "renameat @0 @1". */
    if (g_trace >= 0) {
        char line[128];
        int length = snprintf(line, sizeof line, "%s", name);
        for (int k = 0; k < npaths; ++k)
            if (written & (1u << k))
                length += snprintf(line + length, sizeof line - length, " @%d", k);
        line[length++] = '\n';
        real_write(g_trace, line, (size_t)length);
    }
    if (call == g_plant_at) {
        if (g_plant_where[0] == '@') {
            int k = g_plant_where[1] - '0';
            /* "@1" on a call with one path plants nothing, nor does a lone "@", whose null
               character gives a negative k. */
            if (k >= 0 && k < npaths)
                plant(dirs[k], paths[k]);
        } else {
            plant(AT_FDCWD, g_plant_where);
        }
    }
    if (call == g_fail_at) {
        /* Set last, since the trace write and the planting may change errno. */
        errno = g_fail_errno;
        return 1;
    }
    return 0;
}

static int writes(int flags)
{
    /* Opening read-only with O_CREAT or O_TRUNC still changes the disk. The || yields exactly 0 or
       1, so the result serves directly as the bit mask for path 0. */
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
}

/* Declares local arrays and may return from the wrapper, so it must be used as a statement of its
   own and once in a function. */
#define PATH1(name, dir, path, written)         \
    int dirs_[1] = { dir };                     \
    const char* paths_[1] = { path };           \
    if (enter(name, 1, dirs_, paths_, written)) \
    return -1

#define NO_PATH(name)                  \
    if (enter(name, 0, NULL, NULL, 0)) \
    return -1

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    PATH1("open", AT_FDCWD, path, writes(flags));
    /* With AT_FDCWD, openat resolves a relative path just as open does, so one real pointer serves
       both. */
    return real_openat(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    PATH1("openat", dir, path, writes(flags));
    return real_openat(dir, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    static ssize_t (*real)(int, void*, size_t);
    NO_PATH("read");
    if (!real)
        real = (ssize_t(*)(int, void*, size_t))next("read");
    return real(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    NO_PATH("write");
    /* real_write is set by now, because enter() has run setup(). */
    return real_write(fd, buffer, size);
}

int close(int fd)
{
    static int (*real)(int);
    /* When this call is made to fail, the real close is not reached and the descriptor stays open. */
    NO_PATH("close");
    if (!real)
        real = (int (*)(int))next("close");
    return real(fd);
}

int fsync(int fd)
{
    static int (*real)(int);
    NO_PATH("fsync");
    if (!real)
        real = (int (*)(int))next("fsync");
    return real(fd);
}

int fstat(int fd, struct stat* status)
{
    static int (*real)(int, struct stat*);
    NO_PATH("fstat");
    if (!real)
        real = (int (*)(int, struct stat*))next("fstat");
    return real(fd, status);
}

int stat(const char* path, struct stat* status)
{
    static int (*real)(const char*, struct stat*);
    /* A mask of 0 leaves the path unmarked in the trace, yet "@0" can still plant there, as dirs
       and paths are passed on. */
    PATH1("stat", AT_FDCWD, path, 0);
    if (!real)
        real = (int (*)(const char*, struct stat*))next("stat");
    return real(path, status);
}

int lstat(const char* path, struct stat* status)
{
    static int (*real)(const char*, struct stat*);
    PATH1("lstat", AT_FDCWD, path, 0);
    if (!real)
        real = (int (*)(const char*, struct stat*))next("lstat");
    return real(path, status);
}

int fstatat(int dir, const char* path, struct stat* status, int flags)
{
    static int (*real)(int, const char*, struct stat*, int);
    PATH1("fstatat", dir, path, 0);
    if (!real)
        real = (int (*)(int, const char*, struct stat*, int))next("fstatat");
    return real(dir, path, status, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    static ssize_t (*real)(const char*, char*, size_t);
    PATH1("readlink", AT_FDCWD, path, 0);
    if (!real)
        real = (ssize_t(*)(const char*, char*, size_t))next("readlink");
    return real(path, buffer, size);
}

ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size)
{
    static ssize_t (*real)(int, const char*, char*, size_t);
    PATH1("readlinkat", dir, path, 0);
    if (!real)
        real = (ssize_t(*)(int, const char*, char*, size_t))next("readlinkat");
    return real(dir, path, buffer, size);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    int dirs[2] = { from_dir, to_dir };
    const char* paths[2] = { from, to };
    if (enter("renameat", 2, dirs, paths, 3))
        return -1;
    return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    static int (*real)(int, const char*, int, const char*, unsigned);
    int dirs[2] = { from_dir, to_dir };
    const char* paths[2] = { from, to };
    if (enter("renameat2", 2, dirs, paths, 3))
        return -1;
    if (!real)
        real = (int (*)(int, const char*, int, const char*, unsigned))next("renameat2");
    /* Kept apart from renameat, since flags can change what the rename does and must reach the
       real function. */
    return real(from_dir, from, to_dir, to, flags);
}

int rename(const char* from, const char* to)
{
    int dirs[2] = { AT_FDCWD, AT_FDCWD };
    const char* paths[2] = { from, to };
    if (enter("rename", 2, dirs, paths, 3))
        return -1;
    /* Traced as "rename", although the real work is done by renameat. */
    return real_renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int unlinkat(int dir, const char* path, int flags)
{
    static int (*real)(int, const char*, int);
    /* Bit 0 is set because the call deletes through its path, so the trace shows "unlinkat @0". */
    PATH1("unlinkat", dir, path, 1);
    if (!real)
        real = (int (*)(int, const char*, int))next("unlinkat");
    return real(dir, path, flags);
}

int unlink(const char* path)
{
    static int (*real)(const char*);
    PATH1("unlink", AT_FDCWD, path, 1);
    if (!real)
        real = (int (*)(const char*))next("unlink");
    return real(path);
}

int fchmod(int fd, mode_t mode)
{
    static int (*real)(int, mode_t);
    /* There is no path argument, so "@K" plants nothing here, while a planting at a spelled-out
       path still works. */
    NO_PATH("fchmod");
    if (!real)
        real = (int (*)(int, mode_t))next("fchmod");
    return real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    static int (*real)(int, uid_t, gid_t);
    NO_PATH("fchown");
    if (!real)
        real = (int (*)(int, uid_t, gid_t))next("fchown");
    return real(fd, owner, group);
}
