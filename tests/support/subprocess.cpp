#include "tests/support/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/free_port.h"
#include "tests/support/peer_reaper.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace courier::testing {

namespace {

bool isExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Inodes of the sockets listening on TCP `port` (any address), from
// /proc/net/tcp and tcp6; nullopt when /proc does not show them.
std::optional<std::set<unsigned long>> listeningInodes(int port) {
  std::set<unsigned long> inodes;
  bool readable = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    readable = true;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
        continue;
      }
      auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
  }
  if (!readable) return std::nullopt;
  return inodes;
}

// Whether process `pid` holds a socket listening on `port`; nullopt when
// /proc cannot tell.
std::optional<bool> processListensOn(pid_t pid, int port) {
  auto inodes = listeningInodes(port);
  if (!inodes) return std::nullopt;
  if (inodes->empty()) return false;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char target[64];
    std::string link = folder + "/" + entry->d_name;
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes->count(inode)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return isExecutable(name) ? name : std::string();
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + name;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

std::unique_ptr<Subprocess> Subprocess::spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                                              std::string* error) {
  auto report = [&](std::string text) {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (argv.empty()) return report("no program given");
  std::string program = findProgram(argv[0]);
  if (program.empty()) return report("program not found: " + argv[0]);

  startPeerReaper();
  std::map<std::string, std::string> added = options.environment;
  added[kPeerMarkerVariable] = peerMarkerValue();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto name = text.substr(0, text.find('='));
    if (!added.count(name)) environment.push_back(text);
  }
  for (const auto& [name, value] : added) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments(argv);
  std::vector<char*> args;
  for (auto& text : arguments) args.push_back(text.data());
  args.push_back(nullptr);

  std::string log = options.logPath.empty() ? "/dev/null" : options.logPath;
  const std::string& directory = options.workingDirectory;
  const pid_t parent = getpid();
  // Closed by a successful exec: the parent waits for that, so the child
  // never shows, in /proc, file descriptors it inherited and has yet to drop
  // (a listening socket of ours would pass for the server's own).
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) return report(std::string("cannot make a pipe: ") + std::strerror(errno));
  // fork and exec rather than posix_spawn: the child must end when the test
  // process goes, however it goes (a crash, a time-out kill by the test
  // runner, exit without static destructors), or servers outlive their
  // tests by the hundred. The reaper (peer_reaper.h) kills the child's
  // process group then; a parent-death signal is a second guard where it
  // holds, when the launching thread lives as long as the process (the main
  // thread: the signal fires when the launching thread ends). Only
  // async-signal-safe calls after fork.
  const bool fromMainThread = gettid() == parent;
  pid_t pid = fork();
  if (pid == 0) {
    if (fromMainThread) prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the test process is already gone
    // Own process group, default signal handling: a test runner's ignored
    // SIGPIPE or blocked signals must not leak into the server.
    setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int input = open("/dev/null", O_RDONLY);
    int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (input < 0 || output < 0) _exit(127);
    dup2(input, 0);
    dup2(output, 1);
    dup2(output, 2);
    if (input > 2) close(input);
    if (output > 2) close(output);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    execve(program.c_str(), args.data(), envp.data());
    int failure = errno;
    [[maybe_unused]] auto written = write(execPipe[1], &failure, sizeof failure);
    _exit(127);
  }
  if (pid < 0) {
    const int forkError = errno;
    close(execPipe[0]);
    close(execPipe[1]);
    return report("cannot start " + program + ": " + std::strerror(forkError));
  }
  // Set here too, so that the group exists whichever side runs first.
  setpgid(pid, pid);
  adoptPeerGroup(pid);
  close(execPipe[1]);
  int failure = 0;
  ssize_t got;
  while ((got = read(execPipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(execPipe[0]);
  if (got > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    releasePeerGroup(pid);
    return report("cannot run " + program + ": " + std::strerror(failure));
  }
  std::unique_ptr<Subprocess> process(new Subprocess());
  process->pid_ = pid;
  return process;
}

Subprocess::~Subprocess() { stop(); }

bool Subprocess::isRunning() {
  if (reaped_) return false;
  int status = 0;
  pid_t rc = waitpid(pid_, &status, WNOHANG);
  if (rc == pid_) {
    noteReaped(status);
    return false;
  }
  return rc == 0;
}

void Subprocess::noteReaped(int status) {
  reaped_ = true;
  status_ = status;
  // What the server started itself goes with it; then the group's number
  // is free, and the reaper must not kill it at the end.
  kill(-pid_, SIGKILL);
  releasePeerGroup(pid_);
}

bool Subprocess::waitForPort(int port, double seconds) { return waitForPorts({port}, seconds); }

bool Subprocess::waitForPorts(const std::vector<int>& ports, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t ready = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!isRunning()) return false;
    while (ready < ports.size() && processListensOn(pid_, ports[ready]).value_or(true) &&
           portAcceptsConnections(ports[ready])) {
      ++ready;
    }
    if (ready == ports.size()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int Subprocess::waitForPortFile(const std::string& path, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline && isRunning()) {
    std::ifstream in(path);
    int port = 0;
    if (in >> port && port > 0) return port;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

PortFileServer spawnPortFileServer(const std::vector<std::string>& argv, const std::string& portFile,
                                   const std::string& logPath, const std::string& name, std::string* error,
                                   double seconds) {
  PortFileServer server;
  SpawnOptions options;
  options.logPath = logPath;
  server.process = Subprocess::spawn(argv, options, error);
  if (server.process) server.port = server.process->waitForPortFile(portFile, seconds);
  if (server.process && server.port <= 0 && error) *error = name + " did not come up: " + readFile(logPath);
  return server;
}

int Subprocess::stop(double graceSeconds) {
  if (reaped_ || pid_ <= 0) return reaped_ ? status_ : -1;
  kill(-pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!isRunning()) return status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  noteReaped(status);
  return status_;
}

void Subprocess::sendSignal(int signal) {
  if (!reaped_ && pid_ > 0) kill(pid_, signal);
}

}  // namespace courier::testing
