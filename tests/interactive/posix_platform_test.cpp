// Tests of the POSIX platform layer against real files: what deleteFile refuses, how paths are
// classified, the error numbers the messages print, and that a failed write leaves no bytes
// behind. The test includes system headers only to set up what the layer itself must not do:
// links, FIFOs, a file-size limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../platform_checks.h"
#include "input/writing_helpers.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/output_buffer.h"
#include "report/report.h"
#include "run/run.h"

namespace {

using kolvo::FileHandle;
using kolvo::noFile;
using kolvo::PathKind;

class PosixPlatformTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { kolvo::startPlatform(); }

  void SetUp() override {
    char name[] = "/tmp/kolvo-posix-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }

  void TearDown() override {
    for (FileHandle file : opened) kolvo::closeFile(file);
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  void writeBytes(const std::string& name, const std::string& bytes) {
    FileHandle file = noFile;
    ASSERT_TRUE(kolvo::createOutputFile(path(name).c_str(), &file)) << kolvo::lastError();
    ASSERT_TRUE(kolvo::writeFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    kolvo::closeFile(file);
  }

  std::string readBytes(const std::string& name) {
    FileHandle file = noFile;
    if (!kolvo::openInputFile(path(name).c_str(), &file)) return "<cannot open>";
    std::string bytes;
    unsigned char block[7];  // small, so that reads go on after a full block
    uint32_t delivered = 0;
    while (kolvo::readFile(file, block, sizeof block, &delivered) && delivered > 0) {
      bytes.append(reinterpret_cast<char*>(block), delivered);
    }
    kolvo::closeFile(file);
    return bytes;
  }

  FileHandle openInput(const std::string& name) {
    FileHandle file = noFile;
    EXPECT_TRUE(kolvo::openInputFile(path(name).c_str(), &file)) << kolvo::lastError();
    opened.push_back(file);
    return file;
  }

  bool exists(const std::string& name) const {
    struct stat info;
    return lstat(path(name).c_str(), &info) == 0;
  }

  std::string dir;
  std::vector<FileHandle> opened;
};

// Every row gets a directory of its own with in.csv (held open as the input), other.txt, sub/,
// a read-only file and the links and special files the rows name.
TEST_F(PosixPlatformTest, DeleteRefusesWhatWindowsWouldProtect) {
  static const struct {
    const char* target;    // the path given to deleteFile
    int error;             // 0: deleted
    const char* survivor;  // a path that must still be there afterwards (nullptr: none)
  } cases[] = {
      {"other.txt", 0, "in.csv"},
      {"sub", EISDIR, "sub"},
      {"in.csv", EBUSY, "in.csv"},
      {"./in.csv", EBUSY, "in.csv"},
      {"hard-link-to-input", EBUSY, "hard-link-to-input"},
      {"link-to-input", 0, "in.csv"},     // the link goes, the input stays
      {"link-to-other", 0, "other.txt"},  // never the target
      {"link-to-sub", EISDIR, "sub"},     // a link to anything but a regular file stays
      {"link-to-fifo", EPERM, "fifo"},
      {"link-to-device", EPERM, "device"},
      {"link-to-dev-null", EPERM, nullptr},
      {"link-to-link-to-sub", EISDIR, "link-to-sub"},
      {"read-only", EACCES, "read-only"},  // no write bit: refused even for root
      {"link-to-read-only", 0, "read-only"},
      {"dangling-link", 0, nullptr},
      {"fifo", EPERM, "fifo"},
      {"device", EPERM, "device"},  // a node of /dev/null's numbers: never the real one
      {"missing.txt", ENOENT, nullptr},
      // A link into the table of open descriptors leads to whatever is open there: it stays.
      {"link-to-proc-self-fd", EPERM, "held.txt"},
      {"link-to-dev-fd", EPERM, "held.txt"},
      {"link-to-link-to-proc-self-fd", EPERM, "link-to-proc-self-fd"},
      {"link-to-proc-self-fd-by-relative-path", EPERM, "held.txt"},
      // The file that standard input is redirected to, by its name or a link: busy.
      {"standard-input-file", EBUSY, "standard-input-file"},
      {"link-to-standard-input-file", EBUSY, "standard-input-file"},
  };
  int rowNumber = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.target);
    const std::string sub = "row" + std::to_string(rowNumber++) + "/";
    ASSERT_EQ(mkdir(path(sub).c_str(), 0777), 0);
    const auto at = [&](const char* name) { return path(sub + name); };
    writeBytes(sub + "in.csv", "a,b\r\n");
    writeBytes(sub + "other.txt", "x");
    ASSERT_EQ(mkdir(at("sub").c_str(), 0777), 0);
    ASSERT_EQ(link(at("in.csv").c_str(), at("hard-link-to-input").c_str()), 0);
    ASSERT_EQ(symlink("in.csv", at("link-to-input").c_str()), 0);
    ASSERT_EQ(symlink("other.txt", at("link-to-other").c_str()), 0);
    ASSERT_EQ(symlink("sub", at("link-to-sub").c_str()), 0);
    writeBytes(sub + "read-only", "x");
    ASSERT_EQ(chmod(at("read-only").c_str(), 0444), 0);
    ASSERT_EQ(symlink("read-only", at("link-to-read-only").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", at("dangling-link").c_str()), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("fifo", at("link-to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("device", at("link-to-device").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", at("link-to-dev-null").c_str()), 0);
    ASSERT_EQ(symlink("link-to-sub", at("link-to-link-to-sub").c_str()), 0);
    if (mknod(at("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      // Only root makes device nodes, and only root could delete one in /dev.
      if (std::string(row.target) == "device" || std::string(row.target) == "link-to-device")
        continue;
    }
    writeBytes(sub + "held.txt", "x");
    const int held = open(at("held.txt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const std::string heldEntry = std::to_string(held);
    ASSERT_EQ(symlink(("/proc/self/fd/" + heldEntry).c_str(), at("link-to-proc-self-fd").c_str()),
              0);
    ASSERT_EQ(symlink(("/dev/fd/" + heldEntry).c_str(), at("link-to-dev-fd").c_str()), 0);
    ASSERT_EQ(symlink("link-to-proc-self-fd", at("link-to-link-to-proc-self-fd").c_str()), 0);
    std::string up;
    for (const char c : at("")) up += c == '/' ? "../" : "";
    ASSERT_EQ(symlink((up + "proc/self/fd/" + heldEntry).c_str(),
                      at("link-to-proc-self-fd-by-relative-path").c_str()),
              0);
    // Standard input redirected to a file of the row's for the row's calls.
    writeBytes(sub + "standard-input-file", "x");
    ASSERT_EQ(symlink("standard-input-file", at("link-to-standard-input-file").c_str()), 0);
    const int savedInput = dup(0);
    const int redirected = open(at("standard-input-file").c_str(), O_RDONLY);
    ASSERT_GE(savedInput, 0);
    ASSERT_GE(redirected, 0);
    ASSERT_EQ(dup2(redirected, 0), 0);
    close(redirected);
    FileHandle input = noFile;
    ASSERT_TRUE(kolvo::openInputFile(at("in.csv").c_str(), &input));

    // The check answers as the deletion will, and deletes nothing.
    EXPECT_EQ(kolvo::checkDeletable(at(row.target).c_str()), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(kolvo::lastError(), row.error);
    }
    EXPECT_EQ(exists(sub + row.target), row.error != ENOENT);

    const bool deleted = kolvo::deleteFile(at(row.target).c_str());
    EXPECT_EQ(deleted, row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(kolvo::lastError(), row.error);
    }
    EXPECT_EQ(exists(sub + row.target), row.error != 0 && row.error != ENOENT);
    if (row.survivor != nullptr) {
      EXPECT_TRUE(exists(sub + row.survivor)) << row.survivor;
    }
    EXPECT_EQ(readBytes(sub + "in.csv"), "a,b\r\n");
    kolvo::closeFile(input);
    ASSERT_EQ(dup2(savedInput, 0), 0);
    close(savedInput);
    close(held);
  }
}

// The file on a standard descriptor is identified where it is a regular file, as the same file
// its path names; a pipe, a device or a terminal is no file to identify.
TEST_F(PosixPlatformTest, StandardStreamsIdentifyTheirFiles) {
  writeBytes("stream.txt", "x");
  writeBytes("other.txt", "x");
  ASSERT_EQ(symlink("stream.txt", path("link").c_str()), 0);
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  const int file = open(path("stream.txt").c_str(), O_RDONLY);
  ASSERT_EQ(dup2(file, 0), 0);
  kolvo::FileIdentity stream;
  kolvo::FileIdentity named;
  kolvo::FileIdentity linked;
  kolvo::FileIdentity other;
  EXPECT_TRUE(kolvo::identifyStandardStream(0, &stream));
  EXPECT_TRUE(kolvo::identifyFile(path("stream.txt").c_str(), &named));
  EXPECT_TRUE(kolvo::identifyFile(path("link").c_str(), &linked));
  EXPECT_TRUE(kolvo::identifyFile(path("other.txt").c_str(), &other));
  EXPECT_TRUE(stream == named);
  EXPECT_TRUE(stream == linked);
  EXPECT_FALSE(stream == other);
  EXPECT_FALSE(kolvo::identifyFile(path("missing").c_str(), &other));
  EXPECT_EQ(kolvo::lastError(), ENOENT);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(dup2(ends[0], 0), 0);
  EXPECT_FALSE(kolvo::identifyStandardStream(0, &stream)) << "a pipe";
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_EQ(dup2(null, 0), 0);
  EXPECT_FALSE(kolvo::identifyStandardStream(0, &stream)) << "a device";
  ASSERT_EQ(dup2(saved, 0), 0);
  for (int fd : {saved, file, ends[0], ends[1], null}) close(fd);
}

// Whether a file could be created at a path, as its directory tells; the error is the one the
// creation would fail with.
TEST_F(PosixPlatformTest, CheckCreatableAsksTheDirectory) {
  ASSERT_EQ(mkdir(path("dir").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(path("locked").c_str(), 0555), 0);
  writeBytes("file", "x");
  static const struct {
    const char* path;
    int error;  // 0: creatable
    bool asRootToo;
  } cases[] = {
      {"dir/new.dat", 0, true},
      {"dir/../dir/other.dat", 0, true},
      {"new.dat", 0, true},
      {"missing/new.dat", ENOENT, true},
      {"file/new.dat", ENOTDIR, true},
      {"locked/new.dat", EACCES, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    if (!row.asRootToo && geteuid() == 0) continue;  // root may write any directory
    const std::string at = path(row.path);
    kolvo::prepareOutputLocation(at.c_str(), noFile);
    EXPECT_EQ(kolvo::checkCreatable(at.c_str()), row.error == 0);
    if (row.error != 0) {
      EXPECT_EQ(kolvo::lastError(), row.error);
    }
    FileHandle file = noFile;
    EXPECT_EQ(kolvo::createOutputFile(at.c_str(), &file), row.error == 0) << "as the creation";
    if (file != noFile) kolvo::closeFile(file);
    kolvo::releaseOutputLocation(at.c_str());
  }
}

TEST_F(PosixPlatformTest, ClosedInputCanBeDeleted) {
  writeBytes("in.csv", "x");
  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::openInputFile(path("in.csv").c_str(), &file));
  kolvo::closeFile(file);
  EXPECT_TRUE(kolvo::deleteFile(path("in.csv").c_str())) << kolvo::lastError();
}

TEST_F(PosixPlatformTest, PathKinds) {
  writeBytes("file", "x");
  ASSERT_EQ(mkdir(path("dir").c_str(), 0777), 0);
  ASSERT_EQ(symlink("dir", path("link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink("file", path("link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  static const struct {
    const char* name;
    PathKind kind;
  } cases[] = {
      {"missing", PathKind::Missing},       {"file", PathKind::Other},
      {"dir", PathKind::Directory},         {"dir/", PathKind::Directory},
      {"link-to-dir", PathKind::Directory}, {"link-to-file", PathKind::Other},
      {"dangling", PathKind::Other},        {"file/inside", PathKind::Missing},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(kolvo::pathKind(path(row.name).c_str()), row.kind) << row.name;
  }
}

// Two paths name one file through a link of either kind or another spelling; a missing path or a
// dangling link names none.
TEST_F(PosixPlatformTest, SameFile) {
  writeBytes("file", "x");
  writeBytes("other", "x");
  ASSERT_EQ(mkdir(path("dir").c_str(), 0777), 0);
  ASSERT_EQ(link(path("file").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(symlink("file", path("soft").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  static const struct {
    const char* one;
    const char* other;
    bool same;
  } cases[] = {
      {"file", "file", true},        {"file", "hard", true},          {"soft", "file", true},
      {"file", "dir/../file", true}, {"file", "other", false},        {"file", "missing", false},
      {"missing", "missing", false}, {"dangling", "dangling", false}, {"dir", "dir/", true},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(kolvo::sameFile(path(row.one).c_str(), path(row.other).c_str()), row.same)
        << row.one << " and " << row.other;
  }
}

TEST_F(PosixPlatformTest, OpenErrors) {
  ASSERT_EQ(mkdir(path("dir").c_str(), 0777), 0);
  ASSERT_EQ(symlink("target", path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  writeBytes("file", "kept");
  // The output is only ever created anew: whatever stands in its place is left alone, a link is
  // never followed and a FIFO never opened (which would wait for a reader for ever).
  static const struct {
    const char* name;
    bool output;  // createOutputFile instead of openInputFile
    int error;
  } cases[] = {
      {"missing", false, ENOENT}, {"dir", false, EISDIR}, {"no-dir/out", true, ENOENT},
      {"dir", true, EEXIST},      {"link", true, EEXIST}, {"fifo", true, EEXIST},
      {"file", true, EEXIST},
  };
  for (const auto& row : cases) {
    FileHandle file = 0;
    const std::string name = path(row.name);
    const bool opened = row.output ? kolvo::createOutputFile(name.c_str(), &file)
                                   : kolvo::openInputFile(name.c_str(), &file);
    EXPECT_FALSE(opened) << row.name;
    EXPECT_EQ(file, noFile) << row.name;
    EXPECT_EQ(kolvo::lastError(), row.error) << row.name;
  }
  EXPECT_FALSE(exists("target"));
  EXPECT_EQ(readBytes("file"), "kept");
}

TEST_F(PosixPlatformTest, FileRoundTrip) {
  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("out").c_str(), &file));
  uint64_t size = 99;
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(kolvo::writeFile(file, "0123456789", 10));
  ASSERT_TRUE(kolvo::seekFile(file, 4));
  ASSERT_TRUE(kolvo::writeFile(file, "ab", 2));
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, 10u);
  kolvo::closeFile(file);
  EXPECT_EQ(readBytes("out"), "0123ab6789");

  file = openInput("out");
  unsigned char block[16];
  uint32_t delivered = 0;
  ASSERT_TRUE(kolvo::readFile(file, block, sizeof block, &delivered));
  EXPECT_EQ(delivered, 10u);
  ASSERT_TRUE(kolvo::readFile(file, block, sizeof block, &delivered));
  EXPECT_EQ(delivered, 0u) << "the end of the file";
  ASSERT_TRUE(kolvo::seekFile(file, 0));
  ASSERT_TRUE(kolvo::readFile(file, block, sizeof block, &delivered));
  EXPECT_EQ(delivered, 10u) << "the whole file again after the rewind";

  ASSERT_TRUE(kolvo::openInputFile(path("out").c_str(), &file));
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, 10u);
  kolvo::closeFile(file);
}

// A prepared output location keeps acting in the directory it found, whatever the directory's
// name points to afterwards: the check, the deletion and the creation never reach the file at a
// link's target. The new file takes the model's permissions, less the umask.
TEST_F(PosixPlatformTest, PreparedLocationStaysInItsDirectory) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0777), 0);
  writeBytes("sub/out.dat", "old");
  writeBytes("elsewhere/out.dat", "not ours");
  writeBytes("in.csv", "a,b\n");
  ASSERT_EQ(chmod(path("in.csv").c_str(), 0640), 0);
  const FileHandle input = openInput("in.csv");
  const std::string out = path("sub/out.dat");
  kolvo::prepareOutputLocation(out.c_str(), input);
  ASSERT_EQ(std::rename(path("sub").c_str(), path("sub.moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", path("sub").c_str()), 0);

  EXPECT_EQ(kolvo::pathKind(out.c_str()), PathKind::Other);
  ASSERT_TRUE(kolvo::deleteFile(out.c_str())) << kolvo::lastError();
  EXPECT_EQ(kolvo::pathKind(out.c_str()), PathKind::Missing);
  const mode_t previousMask = umask(022);
  FileHandle file = noFile;
  const bool created = kolvo::createOutputFile(out.c_str(), &file);
  umask(previousMask);
  ASSERT_TRUE(created) << kolvo::lastError();
  ASSERT_TRUE(kolvo::writeFile(file, "new", 3));
  kolvo::closeFile(file);
  kolvo::releaseOutputLocation(out.c_str());

  EXPECT_EQ(readBytes("elsewhere/out.dat"), "not ours");
  EXPECT_EQ(readBytes("sub.moved/out.dat"), "new");
  struct stat info;
  ASSERT_EQ(stat(path("sub.moved/out.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Released, the path is taken by name again: through the link.
  EXPECT_EQ(kolvo::pathKind(out.c_str()), PathKind::Other);
  EXPECT_FALSE(kolvo::createOutputFile(out.c_str(), &file));
  EXPECT_EQ(kolvo::lastError(), EEXIST);
}

// Files made whole beside their paths, as prepared locations (in the settled directory, with the
// input's permissions) and by path alone.
TEST_F(PosixPlatformTest, ReplacementsTakeThePathWhole) {
  ASSERT_EQ(mkdir(path("bypath").c_str(), 0777), 0);
  platform_checks::replacementsTakeThePathWhole(path("bypath"), '/');

  ASSERT_EQ(mkdir(path("sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0777), 0);
  writeBytes("sub/out.dat", "old");
  writeBytes("in.csv", "a,b\n");
  ASSERT_EQ(chmod(path("in.csv").c_str(), 0640), 0);
  const FileHandle input = openInput("in.csv");
  const std::string out = path("sub/out.dat");
  kolvo::prepareOutputLocation(out.c_str(), input);
  ASSERT_EQ(std::rename(path("sub").c_str(), path("sub.moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", path("sub").c_str()), 0);
  FileHandle file = noFile;
  const mode_t previousMask = umask(022);
  ASSERT_TRUE(kolvo::createReplacement(out.c_str(), &file)) << kolvo::lastError();
  umask(previousMask);
  ASSERT_TRUE(kolvo::writeFile(file, "new", 3));
  ASSERT_TRUE(kolvo::syncFile(file));
  kolvo::closeFile(file);
  EXPECT_EQ(readBytes("sub.moved/out.dat"), "old");
  ASSERT_TRUE(kolvo::commitReplacement(out.c_str(), true)) << kolvo::lastError();
  kolvo::releaseOutputLocation(out.c_str());
  EXPECT_EQ(readBytes("sub.moved/out.dat"), "new");
  EXPECT_FALSE(exists("elsewhere/out.dat"));
  struct stat info;
  ASSERT_EQ(stat(path("sub.moved/out.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A link at the path is replaced, never followed; released with a replacement still pending,
  // the location takes the replacement with it.
  writeBytes("target", "target");
  ASSERT_EQ(symlink("target", path("link").c_str()), 0);
  const std::string link = path("link");
  kolvo::prepareOutputLocation(link.c_str(), noFile);
  ASSERT_TRUE(kolvo::createReplacement(link.c_str(), &file));
  ASSERT_TRUE(kolvo::writeFile(file, "via", 3));
  kolvo::closeFile(file);
  ASSERT_TRUE(kolvo::commitReplacement(link.c_str(), true));
  EXPECT_EQ(readBytes("target"), "target");
  EXPECT_EQ(readBytes("link"), "via");
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  ASSERT_TRUE(kolvo::createReplacement(link.c_str(), &file));
  kolvo::closeFile(file);
  kolvo::releaseOutputLocation(link.c_str());
  EXPECT_FALSE(kolvo::commitReplacement(link.c_str(), true));
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    entries += entry.path().filename().string().find(".kolvo-") != std::string::npos;
  EXPECT_EQ(entries, 0);
}

// A location whose directory is missing fails its calls as the path would; a name right under
// the current directory or the root is found there.
TEST_F(PosixPlatformTest, PreparedLocationWithoutItsDirectory) {
  const std::string out = path("no-dir/out.dat");
  kolvo::prepareOutputLocation(out.c_str(), noFile);
  EXPECT_EQ(kolvo::pathKind(out.c_str()), PathKind::Missing);
  FileHandle file = noFile;
  EXPECT_FALSE(kolvo::createOutputFile(out.c_str(), &file));
  EXPECT_EQ(kolvo::lastError(), ENOENT);
  EXPECT_EQ(file, noFile);
  ASSERT_EQ(mkdir(path("no-dir").c_str(), 0777), 0);
  EXPECT_FALSE(kolvo::createOutputFile(out.c_str(), &file)) << "the directory was looked up once";
  kolvo::releaseOutputLocation(out.c_str());

  kolvo::prepareOutputLocation("/", noFile);  // no name: left to the path
  EXPECT_EQ(kolvo::pathKind("/"), PathKind::Directory);
  kolvo::releaseOutputLocation("/");
  kolvo::prepareOutputLocation("/tmp", noFile);
  EXPECT_EQ(kolvo::pathKind("/tmp"), PathKind::Directory);
  kolvo::releaseOutputLocation("/tmp");
}

// A second handle reads the very file the first has open, at a position of its own, even after
// the path was moved and another file put in its place; a pipe has none.
TEST_F(PosixPlatformTest, SecondHandleReadsTheSameFileAtItsOwnPosition) {
  writeBytes("in.csv", "0123456789");
  const FileHandle first = openInput("in.csv");
  ASSERT_EQ(std::rename(path("in.csv").c_str(), path("moved.csv").c_str()), 0);
  writeBytes("in.csv", "another file");
  platform_checks::secondHandleReadsAtItsOwnPosition(first, &opened);

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const int fifo = open(path("fifo").c_str(), O_RDWR);
  ASSERT_GE(fifo, 0);
  FileHandle again = noFile;
  EXPECT_FALSE(kolvo::openFileAgain(fifo, &again));
  EXPECT_EQ(again, noFile);
  close(fifo);
}

TEST_F(PosixPlatformTest, BackgroundJobsRunAndAreWaitedFor) {
  platform_checks::runJobsOnEverySlot();
  platform_checks::progressReportsEndWaits();
}

// The writing helpers format their stripes at once, on threads of their own, and the output is
// the one the pass makes by itself. Every helper waits at its stripe's start (for at most ten
// seconds, and only until it has met another helper there): helpers that ran one after another,
// or not at all, never meet.
std::atomic<int> helpersInside{0};
std::atomic<int> mostHelpersInside{0};
std::atomic<bool> gaveUpWaiting{false};

void meetAnotherHelper() {
  const int inside = ++helpersInside;
  int most = mostHelpersInside.load();
  while (inside > most && !mostHelpersInside.compare_exchange_weak(most, inside)) {
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mostHelpersInside.load() < 2 && !gaveUpWaiting.load()) {
    if (std::chrono::steady_clock::now() > until) gaveUpWaiting = true;
  }
  --helpersInside;
}

TEST_F(PosixPlatformTest, WritingHelpersFormatAtOnce) {
  if (kolvo::processorCount() < 4) GTEST_SKIP() << "fewer than two helpers";
  std::string input;
  for (int i = 0; input.size() < 3000000; ++i)
    input += std::to_string(i) + ",\"n, " + std::to_string(i % 977) + "\"," +
             std::string(static_cast<size_t>(i % 23), 'x') + "\r\n";
  writeBytes("in.csv", input);
  auto convert = [&](bool helped, const std::string& name) {
    kolvo::settings = kolvo::Settings{};
    kolvo::runState = kolvo::RunState{};
    std::strcpy(kolvo::settings.inputPath, path("in.csv").c_str());
    std::strcpy(kolvo::settings.outputPath, path(name).c_str());
    kolvo::settings.delimiter = ',';
    kolvo::settings.confirmOverwrite = false;
    kolvo::writeWithHelpers = helped;
    kolvo::writingStripeLength = 1 << 16;
    const int status = kolvo::runConversion();
    kolvo::writeWithHelpers = true;
    kolvo::writingStripeLength = 0;
    return status;
  };
  ASSERT_EQ(convert(false, "alone.dat"), 0);
  EXPECT_EQ(kolvo::writingHelperCounts.stretchesTaken, 0u);
  kolvo::writingHelperProbe = meetAnotherHelper;
  const int status = convert(true, "helped.dat");
  kolvo::writingHelperProbe = nullptr;
  ASSERT_EQ(status, 0);
  EXPECT_GE(mostHelpersInside.load(), 2);
  EXPECT_FALSE(gaveUpWaiting.load());
  EXPECT_GT(kolvo::writingHelperCounts.stretchesTaken, 20u);
  // Stripes of 64 KiB make stretches long enough to be written from the helpers' buffers.
  EXPECT_GT(kolvo::writingHelperCounts.stretchesInPlace, 20u);
  const std::string alone = readBytes("alone.dat");
  EXPECT_GT(alone.size(), input.size());
  EXPECT_TRUE(readBytes("helped.dat") == alone);
}

// The pass hands the block writer writes and, between them, work to do (a stripe to format on two
// processors), over and over, each time a little after the work before it ran, so that many
// hand-overs meet the writer just as it finds nothing more to do and ends its job. A hand-over
// that both sides miss leaves the pass waiting for good: a watchdog then ends the test with a
// failure instead of letting it hang.
std::atomic<int> workRuns{0};

void countWorkRun(void*) {
  workRuns.store(workRuns.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

TEST_F(PosixPlatformTest, HandOversToTheBlockWriterAreNeverLost) {
  // Two processors of those allowed, as a run with the block writer as the one helper has.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);

  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::atomic<int> round{0};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> held(lock);
    if (!changed.wait_for(held, std::chrono::seconds(120), [&] { return done; })) {
      std::fprintf(stderr, "a hand-over to the block writer was lost at round %d\n", round.load());
      std::_Exit(1);
    }
  });

  FileHandle out = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("out.dat").c_str(), &out)) << kolvo::lastError();
  opened.push_back(out);
  kolvo::startBufferedOutput(out);
  static const unsigned char piece[3] = {'a', 'b', 'c'};
  constexpr int rounds = 200000;
  workRuns.store(0);
  uint64_t written = 0;
  uint32_t random = 12345;
  for (int r = 0; r < rounds; ++r) {
    round.store(r, std::memory_order_relaxed);
    const uint32_t reports = kolvo::backgroundProgress(0);
    kolvo::giveWriterWork(countWorkRun, nullptr);
    // Every fourth round a write too, and a wait for the work: the writer then ends its job after
    // a write as well.
    if (r % 4 == 3) {
      kolvo::writeInPlace(piece, 1 + r % 3);
      written += static_cast<uint64_t>(1 + r % 3);
      kolvo::awaitWriterWork();
      continue;
    }
    // Otherwise the pass watches for the writer's report after the work and waits a little, from
    // nothing to a few hundred nanoseconds: the next hand-over comes while the writer goes idle.
    while (kolvo::backgroundProgress(0) == reports) {
    }
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    for (uint32_t wait = random % 64; wait > 0; --wait)
      std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  kolvo::awaitWriterWork();
  EXPECT_TRUE(kolvo::finishOutputWrites());
  kolvo::pauseBufferedOutput();
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  changed.notify_one();
  watchdog.join();
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(workRuns.load(), rounds);
  uint64_t size = 0;
  ASSERT_TRUE(kolvo::fileSize(out, &size));
  EXPECT_EQ(size, written);
}

// The final report's size of a file beyond 4 GiB: a sparse file takes no disk space.
TEST_F(PosixPlatformTest, SizeQueryOfAFileLargerThan4GiB) {
  writeBytes("big", "");
  const uint64_t bytes = (uint64_t{5} << 30) + 3;
  ASSERT_EQ(truncate(path("big").c_str(), static_cast<off_t>(bytes)), 0) << errno;
  uint64_t size = 0;
  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::openInputFile(path("big").c_str(), &file));
  ASSERT_TRUE(kolvo::queryFileSize(file, &size));
  kolvo::closeFile(file);
  EXPECT_EQ(size, bytes);
  size = 7;
  EXPECT_FALSE(kolvo::queryFileSize(noFile, &size));
  EXPECT_EQ(size, 7u) << "a failed query leaves the size alone";
}

TEST_F(PosixPlatformTest, RewindingAPipeFails) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  // Opened for writing without blocking, so that the input side's open does not wait.
  const int writer = open(path("fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  FileHandle file = openInput("fifo");
  EXPECT_FALSE(kolvo::seekFile(file, 0));
  EXPECT_EQ(kolvo::lastError(), ESPIPE);
  close(writer);
}

// The copy of an input read once: created in $TMPDIR without a name (nothing shows in the
// directory), only for its owner, and gone with its descriptor.
TEST_F(PosixPlatformTest, TemporaryFileIsPrivateAndNameless) {
  ASSERT_EQ(setenv("TMPDIR", dir.c_str(), 1), 0);
  writeBytes("in", "0123456789");
  std::vector<FileHandle> handles;
  platform_checks::temporaryFileAndInputKinds(openInput("in"), &handles);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(std::string(kolvo::temporaryDirectory()), dir);
  struct stat info;
  ASSERT_EQ(fstat(static_cast<int>(handles[0]), &info), 0);
  EXPECT_EQ(info.st_nlink, 0u) << "the copy has a name";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  kolvo::closeFile(handles[0]);
  const std::string listing = "test \"$(ls -A '" + dir + "')\" = in";
  EXPECT_EQ(std::system(listing.c_str()), 0) << "something was left in " << dir;
}

TEST_F(PosixPlatformTest, InputKinds) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(kolvo::inputKind(ends[0]), kolvo::InputKind::Stream);
  close(ends[0]);
  close(ends[1]);
  FileHandle null = noFile;
  ASSERT_TRUE(kolvo::openInputFile("/dev/null", &null));
  opened.push_back(null);
  EXPECT_EQ(kolvo::inputKind(null), kolvo::InputKind::Stream);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal >= 0) {
    EXPECT_EQ(kolvo::inputKind(terminal), kolvo::InputKind::Terminal);
    close(terminal);
  }
}

// A reader that goes away while a write waits: the write fails with EPIPE (SIGPIPE is ignored:
// no signal ends the process), and what the pipe took before stays counted as kept.
TEST_F(PosixPlatformTest, WriteToAPipeWhoseReaderGoesAway) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(ends[0]);
  });
  const std::string bytes(1 << 20, 'x');
  EXPECT_FALSE(kolvo::writeFile(ends[1], bytes.data(), static_cast<uint32_t>(bytes.size())));
  reader.join();
  EXPECT_EQ(kolvo::lastError(), EPIPE);
  EXPECT_GT(kolvo::keptByFailedWrite(), 0u);
  EXPECT_LT(kolvo::keptByFailedWrite(), bytes.size());
  close(ends[1]);
}

// Standard input and output as handles of their own: closing them leaves 0 and 1 open.
TEST_F(PosixPlatformTest, StandardHandlesAreCopies) {
  FileHandle input = noFile;
  FileHandle output = noFile;
  FileHandle error = noFile;
  ASSERT_TRUE(kolvo::openStandardInput(&input)) << kolvo::lastError();
  ASSERT_TRUE(kolvo::openStandardOutput(&output)) << kolvo::lastError();
  ASSERT_TRUE(kolvo::openStandardError(&error)) << kolvo::lastError();
  EXPECT_GT(input, 2);
  EXPECT_GT(output, 2);
  EXPECT_GT(error, 2);
  kolvo::closeFile(input);
  kolvo::closeFile(output);
  kolvo::closeFile(error);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  EXPECT_NE(fcntl(1, F_GETFD), -1);
  EXPECT_NE(fcntl(2, F_GETFD), -1);
}

// What goes through the handle of standard error lands where descriptor 2 leads.
TEST_F(PosixPlatformTest, StandardErrorWritesWhereDescriptor2Leads) {
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  const int file = open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(dup2(file, 2), 2);
  close(file);
  FileHandle error = noFile;
  const bool opened = kolvo::openStandardError(&error);
  const bool written = opened && kolvo::writeFile(error, "{}\n", 3);
  if (opened) kolvo::closeFile(error);
  dup2(saved, 2);
  close(saved);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(written);
  EXPECT_EQ(readBytes("err.txt"), "{}\n");
}

// A write that crosses the file-size limit writes up to it and fails: what went out stays, a true
// prefix of the piece, and keptByFailedWrite tells how much; the next write fails at once.
TEST_F(PosixPlatformTest, WriteOverTheSizeLimitKeepsWhatWentOut) {
  FileHandle file = noFile;
  ASSERT_TRUE(kolvo::createOutputFile(path("out").c_str(), &file));
  opened.push_back(file);
  ASSERT_TRUE(kolvo::writeFile(file, "head-", 5));

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string big = "0123456789" + std::string(30, 'x');
  const bool written = kolvo::writeFile(file, big.data(), static_cast<uint32_t>(big.size()));
  const int error = kolvo::lastError();
  const uint32_t kept = kolvo::keptByFailedWrite();
  const bool more = kolvo::writeFile(file, "tail", 4);
  const int moreError = kolvo::lastError();
  const uint32_t moreKept = kolvo::keptByFailedWrite();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(kept, 11u);
  EXPECT_FALSE(more);
  EXPECT_EQ(moreError, EFBIG);
  EXPECT_EQ(moreKept, 0u);
  uint64_t size = 0;
  ASSERT_TRUE(kolvo::fileSize(file, &size));
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(readBytes("out"), "head-0123456789x");
}

TEST_F(PosixPlatformTest, TicksCountMilliseconds) {
  const uint32_t start = kolvo::tickCount();
  usleep(30 * 1000);
  const uint32_t elapsed = kolvo::tickCount() - start;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 30u * 1000u) << "ticks are milliseconds, not finer";
}

TEST_F(PosixPlatformTest, SeparatorAndOptionPrefix) {
  EXPECT_EQ(kolvo::pathSeparator(), '/');
  // "/" begins absolute paths here, so only "-" starts an option.
  EXPECT_TRUE(kolvo::startsOption('-'));
  EXPECT_FALSE(kolvo::startsOption('/'));
  EXPECT_FALSE(kolvo::startsOption('\0'));
  // Only "/" separates: a backslash or a colon is a byte of the name.
  static const struct {
    const char* path;
    std::size_t offset;
  } names[] = {
      {"in.csv", 0},   {"data/in.csv", 5}, {"/in.csv", 1}, {"out/", 4},
      {"a\\b.csv", 0}, {"c:in.csv", 0},    {"", 0},
  };
  for (const auto& row : names) {
    EXPECT_EQ(kolvo::baseNameOffset(row.path), row.offset) << row.path;
  }
}

}  // namespace
