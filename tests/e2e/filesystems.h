// Real file systems for the cases that only show on them: an image of its own for each case, made
// and mounted as a user would mount a USB stick, through a loop device (and FUSE for exFAT).
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "cases.h"
#include "harness.h"

// exFAT through exfat-fuse, the driver of older kernels: case-insensitive like exFAT on Windows,
// and giving each spelling of a name its own inode number. Or ext4, by the kernel, or tmpfs,
// which needs no image. Each fresh file system of one kind numbers its files alike. Or a view:
// the first volume is a folder of the temporary directory's own file system, and each later one
// shows it through sshfs, as a mount of it from another machine would. The view numbers the
// files on its own, and keeps their last writes in whole seconds.
enum class FileSystem { Exfat, Ext4, Tmpfs, SshfsView };

// One case, run on fresh file systems of its kind: with one volume, its mount point is the
// working directory; with two, they are mounted as `v1` and `v2` in the working directory.
struct FileSystemCase {
  E2ECase expected;
  FileSystem fileSystem;
  int volumes = 1;
  RunSetUp setUp = {};
};

inline void PrintTo(const FileSystemCase& c, std::ostream* out) {
  PrintTo(c.expected, out);
}

// One mounted file system; each field is empty until its step is done.
struct Mounted {
  std::string dir;  // holds the mount point and the image; the programs run there
  std::string device;
  std::string mountPoint;
  // A view's sshfs and the SFTP server it talks to, which end once it is unmounted.
  std::vector<pid_t> processes;
};

// Why a file system of this kind cannot be made and mounted here, or empty when it can: not
// root, or a program, /dev/loop-control or /dev/fuse missing.
std::string FileSystemUnavailable(FileSystem fileSystem);
// Makes the directory `mountPoint` and mounts a fresh file system of the kind there: for exFAT
// and ext4 an image, `mountPoint`.img, attached to a free loop device. Fills `mounted` step by
// step; a step that fails says why with a test failure.
void MountImage(FileSystem fileSystem, const std::string& mountPoint, Mounted* mounted);
// Undoes whatever MountImage did, whether it got that far or not, and whether the test passed
// or not; the directory that holds the mount point stays.
void UnmountImage(Mounted* mounted);
// Mounts the file system at `mountPoint` again, read-only.
void RemountReadOnly(const std::string& mountPoint);

// The cases of exFAT: the container under each spelling of a member's name, and a file beside it
// that only looks like it. They run natively and under Wine.
std::vector<FileSystemCase> ExfatCases();
// The container's first sector changed during the run, on exFAT, once the tool has read it and
// before member 0, whose path is the container under another spelling: still the container, as
// it is now. Only the native harness can change it at that moment (RunSetUp).
std::vector<FileSystemCase> ChangedExfatCases();
// The cases of ext4: a full file system, and a read-only one.
std::vector<FileSystemCase> Ext4Cases();
// The container seen through a view of its folder (SshfsView): at a member's path it is known by
// its size, its last write in whole seconds, and its first sector, and refused; a file beside it
// that differs in its first sector alone is replaced. They run natively and under Wine.
std::vector<FileSystemCase> ViewCases();
// A file with the container's inode number: on another volume of the same kind, which numbers
// its files alike, it is replaced as any other file; a hard link on the container's volume is
// refused. Under Wine these volumes report no serial number, so the numbers alone prove
// nothing. They run natively and under Wine.
std::vector<FileSystemCase> SameNumberCases();

// Each case gets its file systems in SetUp and loses them in TearDown, which GoogleTest runs
// even after a failure; a failure in SetUp leaves the test unrun. They are mounted in the
// machine's own mount namespace, where Wine's server, started once for the suite, opens the
// files. A test runs the case, each platform with its own tool.
class OnFileSystem : public testing::TestWithParam<FileSystemCase> {
 protected:
  void SetUp() override {
    RequireAvailable(FileSystemUnavailable(GetParam().fileSystem));
    if (IsSkipped()) {
      return;
    }
    dir_ = MakeTempDir();
    for (int volume = 1; volume <= GetParam().volumes; ++volume) {
      mounted_.emplace_back();
      MountImage(GetParam().fileSystem, dir_ + "/v" + std::to_string(volume), &mounted_.back());
      if (HasFatalFailure()) {
        return;
      }
    }
  }
  void TearDown() override {
    for (auto mounted = mounted_.rbegin(); mounted != mounted_.rend(); ++mounted) {
      UnmountImage(&*mounted);
    }
    if (!dir_.empty()) {
      RemoveTree(dir_);
    }
  }

  void Check(const Tool& tool) {
    CheckCaseIn(tool, GetParam().expected,
                GetParam().volumes == 1 ? mounted_.at(0).mountPoint : dir_, GetParam().setUp);
  }

 private:
  std::string dir_;  // a temporary directory that holds the images and the mount points
  std::vector<Mounted> mounted_;
};
