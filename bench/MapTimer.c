/* Starts a program and reports how long it took until its first top-level
 * window with the given title was mapped, and the program's peak memory.
 * The window is taken as shown at the X server's MapNotify; the program then
 * gets a moment to paint before it is ended, and its maximum resident set
 * size comes from wait4().
 * Usage: map_timer TITLE PROGRAM [ARGS...]
 * Prints: SECONDS MAX_RSS_KB CPU_SECONDS (the CPU time is the program's own
 * main thread's up to the mapping: less disturbed by a busy machine). */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/support/XWindowTitle.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Time the process has spent on a CPU so far, in nanoseconds from
 * /proc/PID/schedstat (finer than the clock ticks of /proc/PID/stat). */
static double cpuSeconds(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    unsigned long long ns = 0;
    const int got = fscanf(f, "%llu", &ns);
    fclose(f);
    return got == 1 ? ns / 1e9 : -1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s TITLE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    /* Without a window manager top-level windows are the root's children,
     * so their mapping is reported to whoever watches the root. */
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0) return 2;

    double mapped = -1, cpu = -1;
    const int fd = ConnectionNumber(d);
    while (mapped < 0 && now() - start < 30) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect &&
                windowTitleIs(d, e.xmap.window, argv[1])) {
                mapped = now() - start;
                cpu = cpuSeconds(pid);
                break;
            }
        }
        if (mapped >= 0) break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval tv = {0, 100000};
        select(fd + 1, &fds, NULL, NULL, &tv);
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "%s ended before its window was mapped\n", argv[2]);
            return 1;
        }
    }
    usleep(300000);
    kill(pid, SIGTERM);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    XCloseDisplay(d);
    if (mapped < 0) {
        fprintf(stderr, "no window titled \"%s\" within 30 s\n", argv[1]);
        return 1;
    }
    printf("%.4f %ld %.3f\n", mapped, usage.ru_maxrss, cpu);
    return 0;
}
