// Runs one program for the benchmark and reports its wall time and peak resident memory. The
// memory comes from wait4's rusage of that one child, so it covers the program alone; the child
// is forked from this small process, not from the large runner, which would count otherwise.
//
//   launch TIMEOUT_MS MEMORY_LIMIT_KB STDOUT_FILE STDERR_FILE PROGRAM [ARGUMENTS...]
//
// Prints one line: "wall_ns=N maxrss_kb=N status=N timeout=0|1 memout=0|1". status is the exit
// status, or 128 plus the signal number. Standard input is /dev/null. A program still running
// after TIMEOUT_MS, or whose resident set grows beyond MEMORY_LIMIT_KB (0: no limit), is killed
// with its whole process group; the memory is sampled every 20 ms, so that a peer that holds its
// whole input in memory cannot drive the machine out of memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int64_t nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The resident set of the process in KiB, or 0 when it cannot be read.
int64_t residentKb(pid_t process) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(process));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  long long size = 0;
  long long resident = 0;
  int found = std::fscanf(file, "%lld %lld", &size, &resident);
  std::fclose(file);
  if (found != 2) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool redirect(const char* path, int flags, int target) {
  int file = open(path, flags, 0644);
  if (file < 0) return false;
  if (dup2(file, target) < 0) return false;
  close(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: launch TIMEOUT_MS MEMORY_LIMIT_KB STDOUT_FILE STDERR_FILE PROGRAM "
                 "[ARGS...]\n");
    return 2;
  }
  int64_t timeoutMs = std::strtoll(argv[1], nullptr, 10);
  int64_t memoryLimitKb = std::strtoll(argv[2], nullptr, 10);

  // SIGCHLD stays blocked so that sigtimedwait can wait for it with a deadline.
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childSignal, nullptr);

  int64_t start = nowNs();
  pid_t child = fork();
  if (child < 0) {
    std::perror("launch: fork");
    return 2;
  }
  if (child == 0) {
    // Its own process group, so that a timeout can kill whatever it started as well.
    setpgid(0, 0);
    sigprocmask(SIG_UNBLOCK, &childSignal, nullptr);
    if (!redirect("/dev/null", O_RDONLY, 0) ||
        !redirect(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 1) ||
        !redirect(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 2)) {
      std::perror("launch: redirect");
      _exit(126);
    }
    execvp(argv[5], argv + 5);
    std::perror("launch: exec");
    _exit(127);
  }
  setpgid(child, child);

  constexpr int64_t sampleNs = 20000000;
  bool timedOut = false;
  bool memoryOut = false;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    int64_t left = timeoutMs * 1000000 - (nowNs() - start);
    timedOut = left <= 0;
    memoryOut = memoryLimitKb > 0 && residentKb(child) > memoryLimitKb;
    if (timedOut || memoryOut) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      break;
    }
    if (memoryLimitKb > 0 && left > sampleNs) left = sampleNs;
    timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    sigtimedwait(&childSignal, nullptr, &wait);
  }
  int64_t wall = nowNs() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_ns=%lld maxrss_kb=%ld status=%d timeout=%d memout=%d\n",
              static_cast<long long>(wall), usage.ru_maxrss, code, timedOut ? 1 : 0,
              memoryOut ? 1 : 0);
  return 0;
}
