// Another program, for the tests under Wine that need one beside Kolvo: it holds a file open the
// way indexers and virus scanners do, or serves a named pipe as Kolvo's input.
//
//   other_program hold-shared PATH   holds PATH open for reading, sharing reading, writing and
//                                     deletion, until a line or the end arrives on standard input
//   other_program hold PATH          the same without delete sharing
//   other_program hold-alone PATH    the same sharing nothing, as a program that locks its file
//   other_program pipe NAME FILE disconnect|close
//                                     serves \\.\pipe\NAME to one client: writes FILE's bytes,
//                                     waits until they are read, then disconnects the pipe or
//                                     closes its end
//
// Each prints "ready" on standard output once the file is held or the pipe exists, and exits
// with 0 when all went as asked, or 1 with the failing call's error number on standard error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failed(const char* what) {
  std::fprintf(stderr, "other_program: %s failed: error %lu\n", what, GetLastError());
  return 1;
}

void announce() {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Waits until the test lets go: a line or the end on standard input.
void waitForRelease() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char byte = 0;
  DWORD count = 0;
  while (ReadFile(input, &byte, 1, &count, nullptr) && count == 1 && byte != '\n') {
  }
}

int hold(const char* path, DWORD share) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed("CreateFileA");
  announce();
  waitForRelease();
  CloseHandle(file);
  return 0;
}

int servePipe(const char* name, const char* dataPath, bool disconnect) {
  std::string data;
  if (FILE* f = std::fopen(dataPath, "rb")) {
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) data.append(block, got);
    std::fclose(f);
  } else {
    return failed("fopen");
  }
  const std::string pipePath = std::string("\\\\.\\pipe\\") + name;
  const HANDLE pipe = CreateNamedPipeA(pipePath.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return failed("CreateNamedPipeA");
  announce();
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    return failed("ConnectNamedPipe");
  }
  DWORD written = 0;
  if (!data.empty() &&
      (!WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
       written != data.size())) {
    return failed("WriteFile");
  }
  // Disconnecting throws away what the client has not read yet: wait until it has.
  if (!FlushFileBuffers(pipe)) return failed("FlushFileBuffers");
  if (disconnect && !DisconnectNamedPipe(pipe)) return failed("DisconnectNamedPipe");
  CloseHandle(pipe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "hold-shared") == 0) {
    return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  }
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
    return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE);
  }
  if (argc == 3 && std::strcmp(argv[1], "hold-alone") == 0) {
    return hold(argv[2], 0);
  }
  if (argc == 5 && std::strcmp(argv[1], "pipe") == 0 &&
      (std::strcmp(argv[4], "disconnect") == 0 || std::strcmp(argv[4], "close") == 0)) {
    return servePipe(argv[2], argv[3], std::strcmp(argv[4], "disconnect") == 0);
  }
  std::fprintf(stderr,
               "usage: other_program hold-shared|hold|hold-alone PATH | pipe NAME FILE "
               "disconnect|close\n");
  return 2;
}
