// Tests of the Windows platform layer against real files: the sharing rules, the error numbers
// the messages print, the size query and the promise that a failed write leaves no bytes behind.
// Runs under Wine in the cross build. It includes <windows.h> only for what the layer does not
// offer: the temporary directory, the environment, a pipe, and opens by other programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform_checks.h"
#include "kolvo/platform.h"

namespace {

namespace fs = std::filesystem;
using kolvo::FileHandle;
using kolvo::noFile;

class PlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, base), 0u);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    dir = std::string(base) + "kolvo-platform-" + test->name() + "-" +
          std::to_string(GetCurrentProcessId());
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
  }

  void TearDown() override {
    for (FileHandle file : opened) kolvo::closeFile(file);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::string path(const std::string& name) const { return dir + "\\" + name; }

  // Makes the file this long, the position at its new end (the layer has no call for it).
  static bool setEnd(FileHandle file, uint64_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
  }

  void writeBytes(const std::string& name, const std::string& bytes) {
    std::error_code ignored;
    fs::remove(path(name), ignored);  // the layer only ever creates a file anew
    FileHandle file = noFile;
    ASSERT_TRUE(kolvo::createOutputFile(path(name).c_str(), &file));
    ASSERT_TRUE(kolvo::writeFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    kolvo::closeFile(file);
  }

  std::string readBytes(const std::string& name) {
    FileHandle file = noFile;
    if (!kolvo::openInputFile(path(name).c_str(), &file)) return "<cannot open>";
    std::string bytes;
    unsigned char block[4096];
    uint32_t delivered = 0;
    while (kolvo::readFile(file, block, sizeof block, &delivered) && delivered > 0) {
      bytes.append(reinterpret_cast<char*>(block), delivered);
    }
    kolvo::closeFile(file);
    return bytes;
  }

  std::vector<std::string> namesInDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A handle the fixture closes at the end, whatever the test's assertions did.
  FileHandle keep(FileHandle file) {
    if (file != noFile) opened.push_back(file);
    return file;
  }

  std::string dir;
  std::vector<FileHandle> opened;
};

using OpenCall = bool (*)(const char*, FileHandle*);

// Files made whole beside their paths: MoveFileExA in place of the old file, or of none.
TEST_F(PlatformTest, ReplacementsTakeThePathWhole) {
  platform_checks::replacementsTakeThePathWhole(dir, '\\');
}

TEST_F(PlatformTest, OpeningFailsWithTheSystemsErrorNumber) {
  static const struct {
    const char* call;
    OpenCall open;
    const char* name;
    int error;
  } cases[] = {
      {"input", kolvo::openInputFile, "missing.csv", ERROR_FILE_NOT_FOUND},
      {"input", kolvo::openInputFile, "nodir\\in.csv", ERROR_PATH_NOT_FOUND},
      {"input", kolvo::openInputFile, "sub", ERROR_ACCESS_DENIED},
      {"output", kolvo::createOutputFile, "nodir\\out.txt", ERROR_PATH_NOT_FOUND},
      {"output", kolvo::createOutputFile, "sub", ERROR_FILE_EXISTS},
  };
  ASSERT_TRUE(fs::create_directory(path("sub")));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.name);
    FileHandle file = 0;
    EXPECT_FALSE(c.open(path(c.name).c_str(), &file));
    EXPECT_EQ(file, noFile);
    EXPECT_EQ(kolvo::lastError(), c.error);
  }
}

TEST_F(PlatformTest, OpenInputCannotBeDeletedButStaysReadableAndWritableForOthers) {
  writeBytes("in.csv", "a,b\r\n");
  FileHandle input = noFile;
  ASSERT_TRUE(kolvo::openInputFile(path("in.csv").c_str(), &input));
  keep(input);

  EXPECT_FALSE(kolvo::deleteFile(path("in.csv").c_str()));
  EXPECT_EQ(kolvo::lastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(kolvo::pathKind(path("in.csv").c_str()), kolvo::PathKind::Other);

  FileHandle other = noFile;
  EXPECT_TRUE(kolvo::openInputFile(path("in.csv").c_str(), &other));
  keep(other);
  const HANDLE writer =
      CreateFileA(path("in.csv").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the input shares writing; error " << GetLastError();
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST_F(PlatformTest, OpenOutputMayOnlyBeReadByOthers) {
  FileHandle output = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("out.txt").c_str(), &output));
  keep(output);

  FileHandle reader = noFile;
  EXPECT_TRUE(kolvo::openInputFile(path("out.txt").c_str(), &reader));
  keep(reader);
  const HANDLE writer =
      CreateFileA(path("out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(kolvo::deleteFile(path("out.txt").c_str()));
  EXPECT_EQ(kolvo::lastError(), ERROR_SHARING_VIOLATION);
}

// The output path was just found free or deleted: a file that appeared there meanwhile is left
// as it is, and the creation fails.
TEST_F(PlatformTest, CreatingNeverReplacesAnExistingFile) {
  writeBytes("out.txt", "old contents");
  FileHandle file = noFile;
  EXPECT_FALSE(kolvo::createOutputFile(path("out.txt").c_str(), &file));
  EXPECT_EQ(file, noFile);
  EXPECT_EQ(kolvo::lastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(readBytes("out.txt"), "old contents");
}

// The size for the final report comes from the output's own handle, while it is open.
TEST_F(PlatformTest, OutputHandleGivesItsSize) {
  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("out.txt").c_str(), &file));
  keep(file);
  ASSERT_TRUE(kolvo::writeFile(file, "0123456789", 10));
  uint64_t size = 0;
  ASSERT_TRUE(kolvo::fileSize(file, &size)) << kolvo::lastError();
  EXPECT_EQ(size, 10u);
}

// A pipe whose writer has gone is the end of the input, not a read error.
TEST_F(PlatformTest, PipeWithoutAWriterEnds) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "abc", 3, &written, nullptr));
  CloseHandle(writer);
  const FileHandle input = keep(reinterpret_cast<FileHandle>(reader));
  unsigned char buffer[16];
  uint32_t delivered = 99;
  ASSERT_TRUE(kolvo::readFile(input, buffer, sizeof buffer, &delivered));
  EXPECT_EQ(delivered, 3u);
  delivered = 99;
  EXPECT_TRUE(kolvo::readFile(input, buffer, sizeof buffer, &delivered)) << kolvo::lastError();
  EXPECT_EQ(delivered, 0u);
}

// Only a disk file at its first byte is ever rewound; a pipe and a device are read once and
// copied, into a temporary file that nobody else can open and that is gone when it is closed.
TEST_F(PlatformTest, InputKindsAndTheTemporaryCopy) {
  writeBytes("in", "0123456789");
  FileHandle input = noFile;
  ASSERT_TRUE(kolvo::openInputFile(path("in").c_str(), &input));
  keep(input);
  std::vector<FileHandle> handles;
  platform_checks::temporaryFileAndInputKinds(input, &handles);
  for (FileHandle file : handles) keep(file);

  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  EXPECT_EQ(kolvo::inputKind(keep(reinterpret_cast<FileHandle>(reader))), kolvo::InputKind::Stream);
  CloseHandle(writer);
  FileHandle null = noFile;
  ASSERT_TRUE(kolvo::openInputFile("NUL", &null));
  EXPECT_EQ(kolvo::inputKind(keep(null)), kolvo::InputKind::Stream);

  // The copy lies in the temporary directory under a name of ours, deleted on close. Its name is
  // asked of its handle: other tests running beside this one make copies of their own there.
  char finalPath[MAX_PATH + 8] = {};
  const DWORD finalLength = GetFinalPathNameByHandleA(
      reinterpret_cast<HANDLE>(handles[0]), finalPath, sizeof finalPath, FILE_NAME_NORMALIZED);
  ASSERT_GT(finalLength, 0u) << GetLastError();
  ASSERT_LT(finalLength, sizeof finalPath);
  std::string name = finalPath;
  if (name.rfind("\\\\?\\", 0) == 0) name.erase(0, 4);
  const std::string directory = kolvo::temporaryDirectory();
  const std::size_t slash = name.find_last_of('\\');
  ASSERT_NE(slash, std::string::npos) << name;
  EXPECT_EQ(name.compare(slash + 1, 11, "kolvo-copy-"), 0) << name;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no copy at " << name << " (in " << directory << ")";
  FindClose(search);
  const HANDLE other = CreateFileA(name.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "another program opened the copy";
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  for (FileHandle file : handles) kolvo::closeFile(file);
  opened.erase(std::remove(opened.begin(), opened.end(), handles[0]), opened.end());
  EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << "the copy stayed";
}

// A named pipe that its server disconnects is the end of the input too (ERROR_PIPE_NOT_CONNECTED,
// where a closed end gives ERROR_BROKEN_PIPE).
TEST_F(PlatformTest, PipeDisconnectedByItsServerEnds) {
  const std::string name = "\\\\.\\pipe\\kolvo-platform-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  FileHandle input = noFile;
  ASSERT_TRUE(kolvo::openInputFile(name.c_str(), &input)) << kolvo::lastError();
  keep(input);
  EXPECT_TRUE(ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(server, "abc", 3, &written, nullptr));
  unsigned char buffer[16];
  uint32_t delivered = 99;
  ASSERT_TRUE(kolvo::readFile(input, buffer, sizeof buffer, &delivered));
  EXPECT_EQ(delivered, 3u);
  ASSERT_TRUE(DisconnectNamedPipe(server));
  delivered = 99;
  EXPECT_TRUE(kolvo::readFile(input, buffer, sizeof buffer, &delivered)) << kolvo::lastError();
  EXPECT_EQ(delivered, 0u);
  CloseHandle(server);
}

TEST_F(PlatformTest, ReadsWritesAndSeeks) {
  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("data").c_str(), &file));
  ASSERT_TRUE(kolvo::writeFile(file, "abcdef", 6));
  ASSERT_TRUE(kolvo::seekFile(file, 3));
  ASSERT_TRUE(kolvo::writeFile(file, "XY", 2));
  uint64_t size = 0;
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, 6u);
  kolvo::closeFile(file);

  ASSERT_TRUE(kolvo::openInputFile(path("data").c_str(), &file));
  keep(file);
  unsigned char buffer[16];
  uint32_t delivered = 99;
  ASSERT_TRUE(kolvo::readFile(file, buffer, 2, &delivered));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), delivered), "ab");
  ASSERT_TRUE(kolvo::readFile(file, buffer, sizeof buffer, &delivered));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), delivered), "cXYf");
  ASSERT_TRUE(kolvo::readFile(file, buffer, sizeof buffer, &delivered));
  EXPECT_EQ(delivered, 0u) << "the end of the file is a read of no bytes";
  ASSERT_TRUE(kolvo::seekFile(file, 0));
  ASSERT_TRUE(kolvo::readFile(file, buffer, sizeof buffer, &delivered));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), delivered), "abcXYf");
}

// A second handle reads the same file at a position of its own, and the input stays protected
// from deletion while either is open.
TEST_F(PlatformTest, SecondHandleReadsTheSameFileAtItsOwnPosition) {
  writeBytes("in.csv", "0123456789");
  FileHandle first = noFile;
  ASSERT_TRUE(kolvo::openInputFile(path("in.csv").c_str(), &first));
  keep(first);
  platform_checks::secondHandleReadsAtItsOwnPosition(first, &opened);
  EXPECT_FALSE(kolvo::deleteFile(path("in.csv").c_str()));
}

TEST_F(PlatformTest, BackgroundJobsRunAndAreWaitedFor) {
  platform_checks::runJobsOnEverySlot();
  platform_checks::progressReportsEndWaits();
}

TEST_F(PlatformTest, SizeOfFilesBeyondFourGibibytes) {
  static const uint64_t sizes[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x140000005ull};
  for (uint64_t want : sizes) {
    SCOPED_TRACE(want);
    FileHandle file = noFile;
    std::error_code ignored;
    fs::remove(path("big"), ignored);
    ASSERT_TRUE(kolvo::createOutputFile(path("big").c_str(), &file));
    // Sparse on the hosts that run this, so the large sizes cost no disk space.
    ASSERT_TRUE(setEnd(file, want)) << GetLastError();
    kolvo::closeFile(file);
    ASSERT_TRUE(kolvo::openInputFile(path("big").c_str(), &file));
    uint64_t size = 0;
    EXPECT_TRUE(kolvo::fileSize(file, &size));
    EXPECT_EQ(size, want);
    kolvo::closeFile(file);
  }
}

TEST_F(PlatformTest, PathKinds) {
  writeBytes("file.csv", "x");
  ASSERT_TRUE(fs::create_directory(path("out")));
  static const struct {
    const char* name;
    kolvo::PathKind kind;
  } cases[] = {
      {"file.csv", kolvo::PathKind::Other},   {"out", kolvo::PathKind::Directory},
      {"out\\", kolvo::PathKind::Directory},  {"missing", kolvo::PathKind::Missing},
      {"nodir\\x", kolvo::PathKind::Missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kolvo::pathKind(path(c.name).c_str()), c.kind) << c.name;
  }
  EXPECT_EQ(kolvo::pathSeparator(), '\\');
  EXPECT_TRUE(kolvo::startsOption('-'));
  EXPECT_TRUE(kolvo::startsOption('/'));
  EXPECT_FALSE(kolvo::startsOption('\\'));
}

// Two paths name one file through a hard link or another spelling; a missing path names none.
TEST_F(PlatformTest, SameFile) {
  writeBytes("file.csv", "x");
  writeBytes("other.csv", "x");
  ASSERT_TRUE(fs::create_directory(path("out")));
  ASSERT_TRUE(CreateHardLinkA(path("hard.csv").c_str(), path("file.csv").c_str(), nullptr));
  static const struct {
    const char* one;
    const char* other;
    bool same;
  } cases[] = {
      {"file.csv", "file.csv", true},
      {"file.csv", "hard.csv", true},
      {"file.csv", "out\\..\\file.csv", true},
      {"file.csv", "other.csv", false},
      {"file.csv", "missing", false},
      {"missing", "missing", false},
      {"out", "out\\", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kolvo::sameFile(path(c.one).c_str(), path(c.other).c_str()), c.same)
        << c.one << " and " << c.other;
  }
}

// What goes through the handle of standard error lands where the standard error handle leads;
// with none there is no handle to write through.
TEST_F(PlatformTest, StandardErrorWritesWhereItsHandleLeads) {
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE file = CreateFileA(path("err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, file));
  FileHandle error = noFile;
  const bool opened = kolvo::openStandardError(&error);
  const bool written = opened && kolvo::writeFile(error, "{}\n", 3);
  if (opened) kolvo::closeFile(error);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  FileHandle none = noFile;
  const bool openedNone = kolvo::openStandardError(&none);
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(file);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(written);
  EXPECT_FALSE(openedNone);
  EXPECT_EQ(none, noFile);
  EXPECT_EQ(readBytes("err.txt"), "{}\n");
}

// A standard handle on a disk file identifies that file, as its path does (volume serial and
// file index); a pipe or no handle at all identifies none.
TEST_F(PlatformTest, StandardHandlesIdentifyTheirFiles) {
  writeBytes("stream.txt", "x");
  writeBytes("other.txt", "x");
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  // With delete sharing, which alone would let the deletion rename it away.
  HANDLE file = CreateFileA(path("stream.txt").c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, file));
  kolvo::FileIdentity stream;
  kolvo::FileIdentity named;
  kolvo::FileIdentity other;
  const bool identified = kolvo::identifyStandardStream(1, &stream);
  const bool deletable = kolvo::checkDeletable(path("stream.txt").c_str());
  const int deletionError = kolvo::lastError();
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  const bool pipeIdentified = kolvo::identifyStandardStream(1, &other);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  const bool noneIdentified = kolvo::identifyStandardStream(1, &other);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(file);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  EXPECT_TRUE(identified);
  EXPECT_FALSE(pipeIdentified);
  EXPECT_FALSE(deletable) << "the file standard output goes to";
  EXPECT_EQ(deletionError, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(noneIdentified);
  ASSERT_TRUE(kolvo::identifyFile(path("stream.txt").c_str(), &named));
  EXPECT_TRUE(stream == named);
  ASSERT_TRUE(kolvo::identifyFile(path("other.txt").c_str(), &other));
  EXPECT_FALSE(stream == other);
  EXPECT_FALSE(kolvo::identifyFile(path("missing.txt").c_str(), &other));
}

// Where a path's name begins: after either slash or a drive's colon. And whether its directory
// is there to create a file in, with the error the creation would give.
TEST_F(PlatformTest, BaseNamesAndDirectoriesToCreateIn) {
  static const struct {
    const char* path;
    std::size_t offset;
  } names[] = {
      {"in.csv", 0}, {"data\\in.csv", 5}, {"sub/in.csv", 4}, {"Z:in.csv", 2},   {"C:\\in.csv", 3},
      {"out2/", 5},  {"out\\", 4},        {"C:", 2},         {"a/b\\c.csv", 4}, {"", 0},
  };
  for (const auto& row : names) {
    EXPECT_EQ(kolvo::baseNameOffset(row.path), row.offset) << row.path;
  }
  writeBytes("file", "x");
  ASSERT_TRUE(fs::create_directory(path("dir")));
  static const struct {
    const char* name;
    DWORD error;  // 0: creatable
  } directories[] = {
      {"dir\\new.dat", 0},
      {"dir/new.dat", 0},
      {"missing\\new.dat", ERROR_PATH_NOT_FOUND},
      {"file\\new.dat", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : directories) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kolvo::checkCreatable(path(row.name).c_str()), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(kolvo::lastError(), static_cast<int>(row.error));
    }
  }
  EXPECT_TRUE(kolvo::checkCreatable("new.dat"));
}

// The deletion check answers as DeleteFileA would, with its error, and deletes nothing.
TEST_F(PlatformTest, DeletionCheckAnswersAsTheDeletionWould) {
  writeBytes("old.txt", "x");
  writeBytes("in.csv", "a,b\r\n");
  writeBytes("readonly.txt", "r");
  ASSERT_TRUE(SetFileAttributesA(path("readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(fs::create_directory(path("out")));
  FileHandle input = noFile;
  ASSERT_TRUE(kolvo::openInputFile(path("in.csv").c_str(), &input));
  keep(input);
  const struct {
    const char* name;
    DWORD error;  // 0: deletable
  } rows[] = {
      {"old.txt", 0},
      {"out", ERROR_ACCESS_DENIED},
      {"readonly.txt", ERROR_ACCESS_DENIED},
      {"in.csv", ERROR_SHARING_VIOLATION},
      {"missing.txt", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kolvo::checkDeletable(path(row.name).c_str()), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(static_cast<DWORD>(kolvo::lastError()), row.error);
    }
    EXPECT_EQ(kolvo::pathKind(path(row.name).c_str()) != kolvo::PathKind::Missing,
              row.error != ERROR_FILE_NOT_FOUND);
  }
  EXPECT_TRUE(kolvo::deleteFile(path("old.txt").c_str()));
  SetFileAttributesA(path("readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PlatformTest, DeletingAFileOrNotADirectory) {
  writeBytes("old.txt", "x");
  ASSERT_TRUE(fs::create_directory(path("out")));
  EXPECT_TRUE(kolvo::deleteFile(path("old.txt").c_str()));
  EXPECT_EQ(kolvo::pathKind(path("old.txt").c_str()), kolvo::PathKind::Missing);
  EXPECT_FALSE(kolvo::deleteFile(path("out").c_str()));
  EXPECT_EQ(kolvo::lastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(kolvo::pathKind(path("out").c_str()), kolvo::PathKind::Directory);
}

// Another program (an indexer, a virus scanner) holds the old output open. With delete sharing
// the file is deleted and its path is free for the new file at once, while the other program
// reads on; without it nothing changes. Either way nothing else is left in the directory.
TEST_F(PlatformTest, DeletingAFileThatAnotherProgramHoldsOpen) {
  static const struct {
    const char* title;
    DWORD share;
    bool deleted;
  } cases[] = {
      {"delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"no delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    writeBytes("out.txt", "old");
    const HANDLE other = CreateFileA(path("out.txt").c_str(), GENERIC_READ, c.share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(kolvo::deleteFile(path("out.txt").c_str()), c.deleted);
    if (c.deleted) {
      EXPECT_EQ(kolvo::pathKind(path("out.txt").c_str()), kolvo::PathKind::Missing);
      FileHandle file = noFile;
      EXPECT_TRUE(kolvo::createOutputFile(path("out.txt").c_str(), &file)) << kolvo::lastError();
      if (file != noFile) {
        EXPECT_TRUE(kolvo::writeFile(file, "new", 3));
        kolvo::closeFile(file);
      }
      char bytes[8] = {};
      DWORD count = 0;
      EXPECT_TRUE(ReadFile(other, bytes, sizeof bytes, &count, nullptr));
      EXPECT_EQ(std::string(bytes, count), "old");
    } else {
      EXPECT_EQ(kolvo::lastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(other);
    EXPECT_EQ(readBytes("out.txt"), c.deleted ? "new" : "old");
    EXPECT_EQ(namesInDirectory(), std::vector<std::string>{"out.txt"});
  }
}

// A read-only file is refused as a directory is, and stays where it was under its own name.
TEST_F(PlatformTest, DeletingAReadOnlyFileIsRefused) {
  writeBytes("out.txt", "old");
  ASSERT_TRUE(SetFileAttributesA(path("out.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(kolvo::deleteFile(path("out.txt").c_str()));
  EXPECT_EQ(kolvo::lastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(readBytes("out.txt"), "old");
  EXPECT_EQ(namesInDirectory(), std::vector<std::string>{"out.txt"});
  SetFileAttributesA(path("out.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PlatformTest, CalendarTimeIsTheLocalTimeNow) {
  platform_checks::calendarTimeIsTheLocalTimeNow();
}

TEST_F(PlatformTest, ErrorOfTheFailedCallSurvivesLaterSuccesses) {
  FileHandle file = noFile;
  ASSERT_FALSE(kolvo::openInputFile(path("missing").c_str(), &file));
  // Later calls that succeed leave the error of the failed one in place.
  ASSERT_TRUE(kolvo::createOutputFile(path("out.txt").c_str(), &file));
  keep(file);
  ASSERT_TRUE(kolvo::writeFile(file, "y", 1));
  kolvo::tickCount();
  EXPECT_EQ(kolvo::lastError(), ERROR_FILE_NOT_FOUND);
}

// Needs a process file-size limit, which only the host can set: CTest runs this test under Wine
// with the limit and names it in KOLVO_TEST_FILE_SIZE_LIMIT. A piece that crosses the limit is
// written in part: that part stays, a true prefix of the piece, and keptByFailedWrite tells how
// much of it went out.
TEST_F(PlatformTest, FailedWriteAtTheFileSizeLimitKeepsWhatWentOut) {
  char limitText[32];
  const DWORD length =
      GetEnvironmentVariableA("KOLVO_TEST_FILE_SIZE_LIMIT", limitText, sizeof limitText);
  if (length == 0 || length >= sizeof limitText) GTEST_SKIP() << "no file-size limit set";
  const uint64_t limit = std::strtoull(limitText, nullptr, 10);
  ASSERT_GT(limit, 1000u);

  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("out.txt").c_str(), &file));
  keep(file);
  ASSERT_TRUE(kolvo::writeFile(file, "head", 4));
  ASSERT_TRUE(setEnd(file, limit - 100));  // sparse up to just below the limit
  std::string piece(200, 'p');
  piece[99] = 'e';

  // Only 100 bytes fit: the write falls short, and they stay.
  EXPECT_FALSE(kolvo::writeFile(file, piece.data(), 200));
  EXPECT_EQ(kolvo::lastError(), ERROR_DISK_FULL);
  EXPECT_EQ(kolvo::keptByFailedWrite(), 100u);
  uint64_t size = 0;
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, limit);

  // At the limit nothing more is written.
  EXPECT_FALSE(kolvo::writeFile(file, piece.data(), 1));
  EXPECT_NE(kolvo::lastError(), 0);
  EXPECT_EQ(kolvo::keptByFailedWrite(), 0u);
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, limit);
  const std::string bytes = readBytes("out.txt");
  ASSERT_EQ(bytes.size(), limit);
  EXPECT_EQ(bytes.substr(0, 4), "head");
  EXPECT_EQ(bytes.substr(bytes.size() - 100), piece.substr(0, 100));
}

}  // namespace
