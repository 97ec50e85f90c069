// Runs one program for the benchmark and reports its wall time and peak resident memory. The
// memory comes from wait4's rusage of that one child, so it covers the program alone; the child
// is forked from this small process, not from the large runner, which would count otherwise.
//
//   launch [--pipe-in FILE] [--pipe-out] TIMEOUT_MS MEMORY_LIMIT_KB STDOUT_FILE STDERR_FILE
//          PROGRAM [ARGUMENTS...]
//
// Prints one line: "wall_ns=N maxrss_kb=N status=N timeout=0|1 memout=0|1". status is the exit
// status, or 128 plus the signal number. Standard input is /dev/null, or with --pipe-in a pipe that
// a feeder process fills with FILE, as `cat FILE |` would; with --pipe-out standard output is a
// pipe that a drainer process empties into STDOUT_FILE, as `| cat > FILE` would. The wall time
// ends when the program and both helpers have ended; the memory is the program's alone. A program
// still running after TIMEOUT_MS, or whose resident set grows beyond MEMORY_LIMIT_KB (0: no limit),
// is killed with its whole process group; the memory is sampled every 20 ms, so that a peer that
// holds its whole input in memory cannot drive the machine out of memory.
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
#include <initializer_list>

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

// Copies from one descriptor to the other in 64 KiB blocks until the end, then exits.
[[noreturn]] void pump(int from, int to) {
  static char block[65536];
  for (;;) {
    const ssize_t got = read(from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(got == 0 ? 0 : 1);
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) _exit(1);
      done += put;
    }
  }
}

// A helper process that pumps from to to, in the program's process group; closes nothing of the
// caller's.
pid_t startPump(pid_t group, int from, int to, int closeInChild) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, group);
    close(closeInChild);
    pump(from, to);
  }
  return pid;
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
  const char* pipeIn = nullptr;
  bool pipeOut = false;
  while (argc > 1 && std::strncmp(argv[1], "--pipe-", 7) == 0) {
    if (std::strcmp(argv[1], "--pipe-in") == 0 && argc > 2) {
      pipeIn = argv[2];
      argv += 2;
      argc -= 2;
    } else if (std::strcmp(argv[1], "--pipe-out") == 0) {
      pipeOut = true;
      ++argv;
      --argc;
    } else {
      break;
    }
  }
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

  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if ((pipeIn != nullptr && pipe(inPipe) != 0) || (pipeOut && pipe(outPipe) != 0)) {
    std::perror("launch: pipe");
    return 2;
  }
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
    const bool input =
        pipeIn != nullptr ? dup2(inPipe[0], 0) == 0 : redirect("/dev/null", O_RDONLY, 0);
    const bool output =
        pipeOut ? dup2(outPipe[1], 1) == 1 : redirect(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 1);
    if (!input || !output || !redirect(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 2)) {
      std::perror("launch: redirect");
      _exit(126);
    }
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) {
      if (fd > 2) close(fd);
    }
    execvp(argv[5], argv + 5);
    std::perror("launch: exec");
    _exit(127);
  }
  setpgid(child, child);
  pid_t feeder = -1;
  pid_t drainer = -1;
  if (pipeIn != nullptr) {
    const int file = open(pipeIn, O_RDONLY);
    if (file < 0) {
      std::perror("launch: --pipe-in");
      return 2;
    }
    feeder = startPump(child, file, inPipe[1], inPipe[0]);
    close(file);
    close(inPipe[0]);
    close(inPipe[1]);
  }
  if (pipeOut) {
    const int file = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) {
      std::perror("launch: --pipe-out");
      return 2;
    }
    drainer = startPump(child, outPipe[0], file, outPipe[1]);
    close(file);
    close(outPipe[0]);
    close(outPipe[1]);
  }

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
  // The helpers end with the program's pipes: the feeder once it has sent everything or its
  // reader is gone, the drainer at the end of the output.
  for (pid_t helper : {feeder, drainer}) {
    if (helper > 0) waitpid(helper, nullptr, 0);
  }
  int64_t wall = nowNs() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_ns=%lld maxrss_kb=%ld status=%d timeout=%d memout=%d\n",
              static_cast<long long>(wall), usage.ru_maxrss, code, timedOut ? 1 : 0,
              memoryOut ? 1 : 0);
  return 0;
}
