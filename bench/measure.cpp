// bench_measure: runs one program and reports what it cost, from a parent
// small enough that its own memory does not show in the child's peak.
//   bench_measure STDIN STDOUT DIR PROGRAM [ARG]...
// Runs PROGRAM in DIR with STDIN and STDOUT as its standard input and
// output, then prints one line on standard output:
//   status wall_s user_s sys_s peak_rss_kib read_bytes written_bytes
// (bytes as rchar and wchar of /proc/<pid>/io, read before the child is
// reaped).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_measure STDIN STDOUT DIR PROGRAM [ARG]...\n");
        return 2;
    }
    int in = ::open(argv[1], O_RDONLY);
    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) {
        std::perror("bench_measure: open");
        return 2;
    }
    struct timespec t0, t1;
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        if (::chdir(argv[3]) != 0) ::_exit(126);
        ::execv(argv[4], argv + 4);
        ::_exit(127);
    }
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    unsigned long long rchar = 0, wchar = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
    if (std::FILE* f = std::fopen(path, "r")) {
        char key[64];
        unsigned long long v;
        while (std::fscanf(f, "%63[^:]: %llu\n", key, &v) == 2) {
            if (std::strcmp(key, "rchar") == 0) rchar = v;
            if (std::strcmp(key, "wchar") == 0) wchar = v;
        }
        std::fclose(f);
    }
    int status = 0;
    struct rusage ru;
    ::wait4(pid, &status, 0, &ru);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    double wall =
        static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::printf("%d %.6f %.6f %.6f %ld %llu %llu\n", code, wall, secs(ru.ru_utime), secs(ru.ru_stime),
                ru.ru_maxrss, rchar, wchar);
    return 0;
}
