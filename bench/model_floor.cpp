// bench_model_floor FILE NAME: the one-pass floor of `qzctl conn list` and
// `qzctl conn show NAME`, as a process of its own.
// bench_model_floor --peak PROGRAM ARGS...: runs the program and prints its
// peak resident size in KiB on standard error. A child's peak counts what it
// was forked from, so the measuring script cannot fork the program itself.
#include "model_floor.h"

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--peak") == 0) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(null, 1);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        struct rusage usage;
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
        std::fprintf(stderr, "%ld\n", usage.ru_maxrss);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (argc != 3) return 2;
    std::string text;
    if (!floorscan::ReadAll(argv[1], &text)) return 1;
    floorscan::ListAndShow(text, argv[2], stdout);
    return 0;
}
