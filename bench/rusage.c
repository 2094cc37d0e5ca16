/* bench-rusage OUT COMMAND [ARGS...]: runs COMMAND and writes its wall time, user and system
 * CPU time (seconds) and peak RSS (KiB) to OUT, one line: "wall user sys maxrss_kib status".
 *
 * A small C program on purpose: the peak RSS the kernel reports for a child includes what the
 * process it was forked from had mapped before the exec. Forked from the benchmark's Python,
 * the figure would carry the interpreter and its buffers; forked from this, a few hundred KiB. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench-rusage OUT COMMAND [ARGS...]\n");
        return 2;
    }
    double start = now();
    pid_t pid = fork();
    if (pid < 0) {
        perror("bench-rusage: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror("bench-rusage: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0) {
        perror("bench-rusage: wait4");
        return 2;
    }
    double wall = now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) {
        perror("bench-rusage: output file");
        return 2;
    }
    fprintf(out, "%.6f %ld.%06ld %ld.%06ld %ld %d\n", wall, (long)ru.ru_utime.tv_sec,
            (long)ru.ru_utime.tv_usec, (long)ru.ru_stime.tv_sec, (long)ru.ru_stime.tv_usec,
            ru.ru_maxrss, code);
    fclose(out);
    return code;
}
