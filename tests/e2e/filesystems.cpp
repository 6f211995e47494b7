#include "filesystems.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// Where root's programs are; ctest may run with a PATH that lacks the sbin folders.
std::string FindSystemProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    if (access((dir + name).c_str(), X_OK) == 0) {
      return dir + name;
    }
  }
  return {};
}

// Runs a program of this machine in `dir`; empty when it ends with status 0, otherwise what it
// said. `output` receives its standard output.
std::string RunProgram(const std::vector<std::string>& command, const std::string& dir,
                       std::string* output = nullptr) {
  Tool program;
  program.command = command;
  program.command.at(0) = FindSystemProgram(command.at(0));
  const RunResult run = RunTool(program, dir, {});
  if (output != nullptr) {
    *output = run.output;
  }
  if (run.status == 0) {
    return {};
  }
  return command.at(0) + " ended with status " + std::to_string(run.status) + ": " + run.errors +
         run.output;
}

// The SFTP server that sshfs talks to, which Debian keeps out of the PATH.
constexpr const char* SftpServer = "/usr/lib/openssh/sftp-server";

// Starts `argv` with its standard input and output on these descriptors.
pid_t StartWithPipes(const std::vector<std::string>& argv, int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Mounts a view of `folder` at `mountPoint` through sshfs, which talks SFTP over two pipes to a
// server of this machine, as it would to one on another machine through ssh: no network, no
// ssh. It stays in the foreground until the view is unmounted.
void MountView(const std::string& folder, const std::string& mountPoint, Mounted* mounted) {
  int toServer[2];
  int toView[2];
  ASSERT_EQ(pipe2(toServer, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(toView, O_CLOEXEC), 0);
  const pid_t server = StartWithPipes({SftpServer}, toServer[0], toView[1]);
  const pid_t view =
      StartWithPipes({FindSystemProgram("sshfs"), "-f", "-o", "passive", ":" + folder, mountPoint},
                     toView[0], toServer[1]);
  for (int fd : {toServer[0], toServer[1], toView[0], toView[1]}) {
    close(fd);
  }
  for (pid_t process : {view, server}) {
    if (process != -1) {
      mounted->processes.push_back(process);
    }
  }
  ASSERT_TRUE(server != -1 && view != -1) << "cannot start sshfs and its SFTP server";
  // Mounted once the mount point is on a device of its own.
  struct stat inside;
  struct stat parent;
  for (int wait = 0; wait < 300; ++wait) {
    if (stat(mountPoint.c_str(), &inside) == 0 && stat(folder.c_str(), &parent) == 0 &&
        inside.st_dev != parent.st_dev) {
      mounted->mountPoint = mountPoint;
      return;
    }
    usleep(100000);
  }
  FAIL() << "sshfs did not mount " << mountPoint << " within 30 s";
}

// Small images: the ext4 one is nearly full with a container of 600 KiB.
constexpr off_t ExfatImageSize = 8 << 20;
constexpr off_t Ext4ImageSize = 2 << 20;

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// One member of a sector: the container's first data sector.
E2ECase OneMember(std::string name) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  return c;
}

// The container stored in the output directory as `containerName`, another spelling of the
// first member's name: refused as the container itself.
E2ECase ContainerAsMember(std::string name, const std::string& containerName) {
  E2ECase c = OneMember(std::move(name));
  c.containerName = "out/" + containerName;
  c.args = {c.containerName, "out"};
  c.output = FoundLine(0) + ReportLines("I/O error 32.");
  c.status = 1;
  c.pauses = false;
  c.kept = {containerName};
  return c;
}

// Two volumes of a kind, each holding a directory with one file: the container in `v1/in`, and
// an old `000.bin` in `v2/out`, which the two volumes number alike. Member 0 is written over it.
FileSystemCase OnOtherVolume(std::string name, FileSystem fileSystem) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}, {1, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.containerName = "v1/in/c.uq";
  c.outDir = "v2/out";
  c.args = {c.containerName, c.outDir};
  c.setUp = [](const std::string& dir) {
    mkdir((dir + "/v2/out").c_str(), 0755);
    WriteBytes(dir + "/v2/out/000.bin", "old");
    struct stat container;
    struct stat old;
    ASSERT_EQ(stat((dir + "/v1/in/c.uq").c_str(), &container), 0);
    ASSERT_EQ(stat((dir + "/v2/out/000.bin").c_str(), &old), 0);
    ASSERT_EQ(container.st_ino, old.st_ino) << "the two volumes numbered their files apart";
  };
  c.written = {0, 1};
  c.output = FoundLines(c.written);
  return {c, fileSystem, 2};
}

}  // namespace

std::string FileSystemUnavailable(FileSystem fileSystem) {
  if (geteuid() != 0) {
    return "mounting a file system takes root";
  }
  std::vector<std::string> programs = {"mount", "umount"};
  if (fileSystem == FileSystem::SshfsView) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      return "no FUSE: /dev/fuse is missing";
    }
    if (access(SftpServer, X_OK) != 0) {
      return std::string(SftpServer) + " is missing (package openssh-sftp-server)";
    }
    programs.emplace_back("sshfs");
  } else if (fileSystem != FileSystem::Tmpfs) {
    if (access("/dev/loop-control", R_OK | W_OK) != 0) {
      return "no loop devices: /dev/loop-control is missing";
    }
    programs.emplace_back("losetup");
  }
  if (fileSystem == FileSystem::Exfat) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      return "no FUSE: /dev/fuse is missing";
    }
    programs.insert(programs.end(), {"mkfs.exfat", "mount.exfat-fuse"});
  } else if (fileSystem == FileSystem::Ext4) {
    programs.emplace_back("mkfs.ext4");
  }
  for (const std::string& program : programs) {
    if (FindSystemProgram(program).empty()) {
      return program + " is missing (packages util-linux, mount, exfatprogs, exfat-fuse, " +
             "e2fsprogs, sshfs)";
    }
  }
  return {};
}

void MountImage(FileSystem fileSystem, const std::string& mountPoint, Mounted* mounted) {
  mounted->dir = mountPoint.substr(0, mountPoint.rfind('/'));
  const std::string& dir = mounted->dir;
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (fileSystem == FileSystem::SshfsView) {
    // The first volume is the folder itself; the others show it.
    if (mountPoint != dir + "/v1") {
      MountView(dir + "/v1", mountPoint, mounted);
    }
    return;
  }
  if (fileSystem == FileSystem::Tmpfs) {
    ASSERT_EQ(RunProgram({"mount", "-t", "tmpfs", "-o", "size=4m", "ulmor-test", mountPoint}, dir),
              "");
    mounted->mountPoint = mountPoint;
    return;
  }
  const std::string image = mountPoint + ".img";
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_NE(fd, -1);
  const bool sized =
      ftruncate(fd, fileSystem == FileSystem::Exfat ? ExfatImageSize : Ext4ImageSize) == 0;
  close(fd);
  ASSERT_TRUE(sized);
  // No blocks kept for root on ext4: the tests run as root, and a full disk must be full.
  ASSERT_EQ(fileSystem == FileSystem::Exfat
                ? RunProgram({"mkfs.exfat", image}, dir)
                : RunProgram({"mkfs.ext4", "-q", "-F", "-m", "0", image}, dir),
            "");
  // A free device, found and attached in one step: tests running side by side never take the
  // same one.
  std::string device;
  ASSERT_EQ(RunProgram({"losetup", "--find", "--show", image}, dir, &device), "");
  mounted->device = WithoutLineEnd(device);
  ASSERT_EQ(fileSystem == FileSystem::Exfat
                ? RunProgram({"mount.exfat-fuse", mounted->device, mountPoint}, dir)
                : RunProgram({"mount", "-t", "ext4", mounted->device, mountPoint}, dir),
            "");
  mounted->mountPoint = mountPoint;
}

void UnmountImage(Mounted* mounted) {
  const std::string& dir = mounted->dir;
  if (!mounted->mountPoint.empty()) {
    // Wine 10's server may still hold the files of a program for a moment after the launcher saw
    // it end, and the mount is busy until then: an unmount that fails is tried again, for up to
    // ten seconds.
    std::string failed = RunProgram({"umount", mounted->mountPoint}, dir);
    for (int tries = 0; tries < 100 && !failed.empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      failed = RunProgram({"umount", mounted->mountPoint}, dir);
    }
    EXPECT_EQ(failed, "");
    // Still busy: taken away once the last file on it is closed, so that nothing of the case is
    // left mounted.
    if (!failed.empty()) {
      EXPECT_EQ(RunProgram({"umount", "--lazy", mounted->mountPoint}, dir), "");
    }
  }
  if (!mounted->device.empty()) {
    EXPECT_EQ(RunProgram({"losetup", "--detach", mounted->device}, dir), "");
  }
  // A view's programs end once it is unmounted, sshfs first and then the server, which it leaves
  // at the end of its input. Those of a mount that never came are ended at once, and those that
  // have not ended after ten seconds, as when the mount is still busy, are ended too.
  if (mounted->mountPoint.empty()) {
    for (pid_t process : mounted->processes) {
      kill(process, SIGTERM);
    }
  }
  for (int wait = 0; wait < 100 && !mounted->processes.empty(); ++wait) {
    std::vector<pid_t> running;
    for (pid_t process : mounted->processes) {
      if (waitpid(process, nullptr, WNOHANG) == 0) {
        running.push_back(process);
      }
    }
    mounted->processes = running;
    if (!running.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  for (pid_t process : mounted->processes) {
    kill(process, SIGKILL);
    waitpid(process, nullptr, 0);
  }
  *mounted = {};
}

void RemountReadOnly(const std::string& mountPoint) {
  ASSERT_EQ(RunProgram({"mount", "-o", "remount,ro", mountPoint}, mountPoint), "");
}

std::vector<FileSystemCase> ExfatCases() {
  // The container in the output directory, named as the first member but for the case of its
  // letters; and under that very name, which the device and inode already tell.
  std::vector<FileSystemCase> cases = {
      {ContainerAsMember("ContainerInCapitals", "000.BIN"), FileSystem::Exfat},
      {ContainerAsMember("ContainerInMixedCase", "000.Bin"), FileSystem::Exfat},
      {ContainerAsMember("ContainerUnderTheMembersName", "000.bin"), FileSystem::Exfat},
  };

  // A file of the member's name with the container's size and last write, that differs from it
  // only in the first sector: not the container, so it is replaced.
  E2ECase twin = OneMember("LookalikeIsReplaced");
  twin.setUp = [container = twin.container](const std::string& dir) {
    Bytes lookalike = container();
    lookalike[100] ^= 1;
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/000.bin", lookalike);
    // The same last write for both files, in whole seconds, which exFAT stores exactly.
    SetLastWrite(dir + "/out/000.bin", 1700000000, 0);
    SetLastWrite(dir + "/c.uq", 1700000000, 0);
  };
  twin.output = FoundLine(0);
  twin.written = {0};
  cases.push_back({twin, FileSystem::Exfat});
  return cases;
}

std::vector<FileSystemCase> ChangedExfatCases() {
  // A byte of row 100, no member's, changes while the tool waits to print member 0's line.
  constexpr off_t Changed = 4 + 4 * 100;
  E2ECase changed = ContainerAsMember("FirstSectorChangedDuringTheRun", "000.BIN");
  changed.afterRun = [](const std::string& dir) {
    const int fd = open((dir + "/out/000.BIN").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(pwrite(fd, "\0", 1, Changed), 1) << "the byte changed could not be put back";
    close(fd);
  };
  RunSetUp setUp;
  setUp.outputToTerminal = true;
  setUp.whileFirstWriteWaits = [](const std::string& dir) {
    const int fd = open((dir + "/out/000.BIN").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(pwrite(fd, "\x7F", 1, Changed), 1);
    close(fd);
  };
  return {{changed, FileSystem::Exfat, 1, setUp}};
}

std::vector<FileSystemCase> ViewCases() {
  // The container in v1, whose view v2 is the output directory: member 5's path there is the
  // container.
  E2ECase container;
  container.name = "ContainerThroughTheView";
  container.rows = {{0, {1, 1}}, {5, {2, 1}}, {8, {1, 2}}};
  container.container = [rows = container.rows] { return MakeContainer(rows, 2); };
  container.containerName = "v1/005.bin";
  container.outDir = "v2";
  container.args = {container.containerName, container.outDir};
  container.output = FoundLines({0, 5}) + ReportLines("I/O error 32.");
  container.status = 1;
  container.pauses = false;
  container.written = {0};
  container.kept = {"005.bin"};

  // Beside the container in v1, a file that has its size and last write and differs in its
  // first sector alone: seen through the view at member 0's path, it is not the container.
  E2ECase lookalike = container;
  lookalike.name = "LookalikeThroughTheView";
  lookalike.containerName = "v1/c.uq";
  lookalike.args = {lookalike.containerName, lookalike.outDir};
  lookalike.setUp = [bytes = container.container](const std::string& dir) {
    Bytes other = bytes();
    other[100] ^= 1;
    WriteBytes(dir + "/v1/000.bin", other);
    SetLastWrite(dir + "/v1/000.bin", 1700000001, 123456789);
    SetLastWrite(dir + "/v1/c.uq", 1700000001, 123456789);
  };
  lookalike.output = FoundLines({0, 5, 8});
  lookalike.status = 0;
  lookalike.pauses = true;
  lookalike.written = {0, 5, 8};
  lookalike.kept = {"c.uq"};
  return {{container, FileSystem::SshfsView, 2}, {lookalike, FileSystem::SshfsView, 2}};
}

std::vector<FileSystemCase> Ext4Cases() {
  // A member larger than the space left: its write fails outright, never cut short, at a block
  // boundary that ext4 decides. The member keeps every byte written before.
  E2ECase full = OneMember("DiskFull");
  full.rows = {{0, {1, 1200}}};
  full.container = [rows = full.rows] { return MakeContainer(rows, 1200); };
  full.output = FoundLine(0) + ReportLines("I/O error 112.");
  full.status = 1;
  full.pauses = false;
  full.kept = {"000.bin"};
  full.afterRun = [rows = full.rows](const std::string& dir) {
    const Bytes member = ReadBytes(dir + "/out/000.bin");
    const Bytes whole = MemberBytes(MakeContainer(rows, 1200), rows.at(0));
    EXPECT_GT(member.size(), 0U);
    EXPECT_LT(member.size(), whole.size());
    EXPECT_TRUE(SameBytes("000.bin", member, whole.substr(0, member.size())));
  };

  // Made read-only once the container is there. The output directory cannot be made, so
  // creating the member finds no directory on its way.
  E2ECase newDir = OneMember("ReadOnlyNewDirectory");
  newDir.setUp = [](const std::string& dir) { RemountReadOnly(dir); };
  newDir.output = FoundLine(0) + ReportLines("Invalid filename.");
  newDir.status = 1;
  newDir.pauses = false;
  newDir.outDirMade = false;

  E2ECase oldDir = newDir;
  oldDir.name = "ReadOnlyExistingDirectory";
  oldDir.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    RemountReadOnly(dir);
  };
  oldDir.output = FoundLine(0) + ReportLines("File access denied.");
  oldDir.outDirMade = true;

  return {{full, FileSystem::Ext4}, {newDir, FileSystem::Ext4}, {oldDir, FileSystem::Ext4}};
}

std::vector<FileSystemCase> SameNumberCases() {
  // A hard link to the container at member 1's path, on the container's own volume: the
  // container under another name, refused whether or not the volume has a serial number.
  E2ECase hardLink;
  hardLink.name = "HardLink";
  hardLink.rows = {{0, {1, 1}}, {1, {2, 1}}};
  hardLink.container = [rows = hardLink.rows] { return MakeContainer(rows, 2); };
  hardLink.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    ASSERT_EQ(link((dir + "/c.uq").c_str(), (dir + "/out/001.bin").c_str()), 0);
  };
  hardLink.output = FoundLines({0, 1}) + ReportLines("I/O error 32.");
  hardLink.status = 1;
  hardLink.pauses = false;
  hardLink.written = {0};
  hardLink.kept = {"001.bin"};
  return {OnOtherVolume("OtherExt4Image", FileSystem::Ext4),
          OnOtherVolume("OtherTmpfs", FileSystem::Tmpfs),
          {hardLink, FileSystem::Ext4}};
}
