// Real file systems for the cases that only show on them: an image of its own for each case, made
// and mounted as a user would mount a USB stick, through a loop device (and FUSE for exFAT).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cases.h"
#include "harness.h"

// exFAT through exfat-fuse, the driver of older kernels: case-insensitive like exFAT on Windows,
// and giving each spelling of a name its own inode number. Or ext4, by the kernel.
enum class FileSystem { Exfat, Ext4 };

// One case, run with a fresh file system of its kind as working directory.
struct FileSystemCase {
  E2ECase expected;
  FileSystem fileSystem;
};

inline void PrintTo(const FileSystemCase& c, std::ostream* out) {
  PrintTo(c.expected, out);
}

// What a test has made so far; each field is empty until its step is done.
struct Mounted {
  std::string dir;  // a temporary directory that holds the image and the mount point
  std::string device;
  std::string mountPoint;
};

// Why an image of this kind cannot be made and mounted here, or empty when it can: not root, or
// a program, /dev/loop-control or /dev/fuse missing.
std::string FileSystemUnavailable(FileSystem fileSystem);
// Makes the image, attaches it to a free loop device and mounts it, filling `mounted` step by
// step; a step that fails says why with a test failure.
void MountImage(FileSystem fileSystem, Mounted* mounted);
// Undoes whatever MountImage did, whether it got that far or not, and whether the test passed
// or not.
void UnmountImage(Mounted* mounted);
// Mounts the file system at `mountPoint` again, read-only.
void RemountReadOnly(const std::string& mountPoint);

// The cases of exFAT: the container under each spelling of a member's name, and a file beside it
// that only looks like it. They run natively and under Wine.
std::vector<FileSystemCase> ExfatCases();
// The cases of ext4: a full file system, and a read-only one.
std::vector<FileSystemCase> Ext4Cases();

// Each case gets its file system in SetUp and loses it in TearDown, which GoogleTest runs even
// after a failure. A test runs the case in the mount point, each platform with its own tool.
class OnFileSystem : public testing::TestWithParam<FileSystemCase> {
 protected:
  void SetUp() override {
    RequireAvailable(FileSystemUnavailable(GetParam().fileSystem));
    if (!IsSkipped()) {
      MountImage(GetParam().fileSystem, &mounted_);
    }
  }
  void TearDown() override { UnmountImage(&mounted_); }

  void Check(const Tool& tool) {
    if (!mounted_.mountPoint.empty()) {
      CheckCaseIn(tool, GetParam().expected, mounted_.mountPoint);
    }
  }

 private:
  Mounted mounted_;
};
