// Containers and member files that are no disk file, the same on every platform: a device read
// as the container, a FIFO fed from a thread of the test, and a member file that is a device or
// a FIFO.
// Whether or not such a container has a file identity for the guard, what it delivers decides
// the run, by the container format and the guarded operations.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cases.h"
#include "harness.h"

// A device read as the container, by its path on the platform.
inline E2ECase DeviceCase(std::string name, std::string device, std::string output) {
  E2ECase c;
  c.name = std::move(name);
  c.writeContainer = false;
  c.args = {std::move(device), "out"};
  c.output = std::move(output);
  c.status = 1;
  return c;
}

// The member file 000.bin is a link to /dev/full, which refuses every write, even one of no
// bytes, as a full disk. The link stays: the member file is opened through it, never replaced.
inline E2ECase OnFullDevice(std::string name, std::map<int, Row> rows, std::uint32_t dataSectors) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = rows;
  c.container = [rows, dataSectors] { return MakeContainer(rows, dataSectors); };
  c.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    ASSERT_EQ(symlink("/dev/full", (dir + "/out/000.bin").c_str()), 0);
  };
  c.afterRun = [](const std::string& dir) {
    char target[PATH_MAX];
    const ssize_t length = readlink((dir + "/out/000.bin").c_str(), target, sizeof target);
    ASSERT_GT(length, 0) << "the link was replaced";
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), "/dev/full");
  };
  c.kept = {"000.bin"};
  c.status = 1;
  return c;
}

inline std::vector<E2ECase> DeviceMemberCases() {
  // A member with bytes to write: the first write fails, with the report of a full disk.
  E2ECase written = OnFullDevice("WrittenOnFullDevice", {{0, {1, 1}}}, 1);
  written.output = FoundLine(0) + ReportLines("I/O error 112.");
  written.pauses = false;
  // A row that starts past the end of the container is cut at zero bytes: no write at all is
  // made, so nothing fails, and the run ends at the end of the container.
  E2ECase nothing = OnFullDevice("NothingWrittenPastTheEnd", {{0, {2, 1}}}, 1);
  nothing.output = FoundLine(0) + EndOfFileLine;
  return {written, nothing};
}

// A reader of a FIFO, from a thread of the test that holds its reading end, and what it got.
// It reads without waiting, a few times a second, until it is stopped, which ends it wherever
// the test ends.
struct FifoReading {
  std::thread reader;
  std::atomic<bool> stopping{false};
  std::atomic<long> got{0};

  void Start(int fd) {
    Stop();
    stopping = false;
    got = 0;
    reader = std::thread([this, fd] {
      char buffer[4096];
      for (bool last = false; !last;) {
        last = stopping;
        pollfd ready{fd, POLLIN, 0};
        (void)poll(&ready, 1, 50);
        for (ssize_t bytes; (bytes = read(fd, buffer, sizeof buffer)) > 0;) {
          got += bytes;
        }
      }
      close(fd);
    });
  }
  void Stop() {
    stopping = true;
    if (reader.joinable()) {
      reader.join();
    }
  }
  ~FifoReading() { Stop(); }
};

// A FIFO at member 1's path, and with `reader` a reader of it from the start. A member file that
// is a FIFO is refused before a byte is written to it, as a pipe is refused a position: held for
// reading as well as writing, it would have the tool for a reader too, which never reads, so that
// with no other reader the member's bytes would be lost, and a member larger than the FIFO holds
// would wait forever. The reader gets nothing.
inline E2ECase FifoMember(std::string name, bool reader) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}, {1, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  const auto reading = std::make_shared<FifoReading>();
  c.setUp = [reader, reading](const std::string& dir) {
    const std::string fifo = dir + "/out/001.bin";
    mkdir((dir + "/out").c_str(), 0755);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    if (reader) {
      // Opened here, so that the reader is there before the tool starts.
      const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_NE(fd, -1);
      reading->Start(fd);
    }
  };
  c.afterRun = [reading](const std::string&) {
    reading->Stop();
    EXPECT_EQ(reading->got, 0) << "bytes were written into the FIFO";
  };
  c.output = FoundLines({0, 1}) + ReportLines("I/O error 1.");
  c.status = 1;
  c.pauses = false;
  c.written = {0};
  c.kept = {"001.bin"};
  return c;
}

inline std::vector<E2ECase> FifoMemberCases() {
  return {FifoMember("WithoutReader", false), FifoMember("WithReader", true)};
}

// A writer feeding a FIFO, and a reading end the test may hold meanwhile.
struct FifoFeed {
  std::string path;
  std::thread writer;
  std::shared_ptr<std::atomic<bool>> done;
  int heldReader = -1;
};

// The writer's side of a feed: opens the FIFO unless `fd` is already open, writes the pieces
// with a short wait between them, and closes it.
inline void WriteFifo(const std::string& path, int fd, const std::vector<Bytes>& pieces,
                      const std::function<void()>& opened) {
  // When the tool has gone, a write fails with EPIPE instead of ending the test by a signal.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  if (fd == -1 && (fd = open(path.c_str(), O_WRONLY)) == -1) {
    return;
  }
  if (opened) {
    opened();
  }
  bool writing = true;
  for (std::size_t piece = 0; writing && piece < pieces.size(); ++piece) {
    if (piece > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Bytes& bytes = pieces[piece];
    for (std::size_t at = 0; writing && at < bytes.size();) {
      const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
      writing = put > 0;
      at += writing ? static_cast<std::size_t>(put) : 0;
    }
  }
  close(fd);
}

// Makes a FIFO at `path` and writes `pieces` into it from a thread, with a short wait between
// pieces so that a read finds only part of what it asked for, then closes it: the reader sees
// the end there. The thread's open waits for a reader, as the native tool's open waits for a
// writer; `opened` runs once both are there.
//
// Wine opens a FIFO without waiting and finds it at its end at once when no writer has come
// yet. With `holdReader` the test holds a reading end from the start and opens the writing end
// before it returns, so that the writer is there before Wine looks; the tool then reads what
// the pipe holds, and the end once the writer has finished.
inline FifoFeed FeedFifo(const std::string& path, std::vector<Bytes> pieces, bool holdReader,
                         std::function<void()> opened = {}) {
  if (mkfifo(path.c_str(), 0644) == -1) {
    throw std::runtime_error("cannot make the FIFO " + path);
  }
  FifoFeed feed;
  feed.path = path;
  feed.done = std::make_shared<std::atomic<bool>>(false);
  int fd = -1;
  if (holdReader && ((feed.heldReader = open(path.c_str(), O_RDONLY | O_NONBLOCK)) == -1 ||
                     (fd = open(path.c_str(), O_WRONLY)) == -1)) {
    throw std::runtime_error("cannot open the FIFO " + path);
  }
  feed.writer = std::thread(
      [path, fd, pieces = std::move(pieces), opened = std::move(opened), done = feed.done] {
        WriteFifo(path, fd, pieces, opened);
        *done = true;
      });
  return feed;
}

// Ends the feed whatever the tool did. A writer still waiting for a reader, when the tool never
// opened the FIFO, is let through by readers that come and go until it has finished.
inline void EndFeed(FifoFeed& feed) {
  if (feed.heldReader != -1) {
    close(feed.heldReader);
    feed.heldReader = -1;
  }
  while (!*feed.done) {
    const int reader = open(feed.path.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader != -1) {
      close(reader);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  feed.writer.join();
}

// A run whose container arrives through a FIFO in these pieces.
struct PipeCase {
  E2ECase expected;
  std::vector<Bytes> pieces;
};

inline void PrintTo(const PipeCase& c, std::ostream* out) {
  *out << c.expected.name;
}

// Each case reads its container from the path that the test gives as its first argument.
inline std::vector<PipeCase> PipeCases() {
  E2ECase base;
  base.writeContainer = false;
  base.status = 1;

  // A valid header with an all-zero table, in two pieces: the tool reads on until it has the
  // whole header, and the run ends normally.
  PipeCase allZero{base, {}};
  allZero.expected.name = "AllZeroTable";
  allZero.expected.status = 0;
  const Bytes header = MakeHeader({});
  allZero.pieces = {header.substr(0, 100), header.substr(100)};

  // The writer leaves inside the header: the end of the container.
  PipeCase cut{base, {header.substr(0, 300)}};
  cut.expected.name = "HeaderCutShort";
  cut.expected.output = EndOfFileLine;

  // Members: the first one's file is made, but a pipe cannot be positioned, and that failed
  // operation ends the run with its report. The member file stays, empty.
  PipeCase members{base, {}};
  members.expected.name = "MemberNeedsAPosition";
  members.expected.rows = {{0, {1, 1}}, {1, {2, 1}}};
  members.pieces = {MakeContainer(members.expected.rows, 2)};
  members.expected.output = FoundLine(0) + ReportLines("I/O error 1.");
  members.expected.pauses = false;
  members.expected.cut = {{0, 0}};

  return {allZero, cut, members};
}

// Runs the case as CheckCase does, with its container fed through a FIFO at `fifoPath`, which
// `containerArgument` gives the tool as its first argument.
inline void CheckPipeCase(const Tool& tool, const PipeCase& c, const std::string& fifoPath,
                          const std::string& containerArgument, bool holdReader) {
  E2ECase expected = c.expected;
  expected.args = {containerArgument, "out"};
  FifoFeed feed = FeedFifo(fifoPath, c.pieces, holdReader);
  CheckCase(tool, expected);
  EndFeed(feed);
}
