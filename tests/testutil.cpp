/*
 * Runs programs for the tests and captures what they print, on top of small helpers for temporary
 * folders, files and input-file settings. runVantrel and runPython build an argument list for
 * runProgram, which forks, redirects the standard streams, waits and turns the wait status into
 * one code. boilerInput chains several helpers: a vantrel run writes dsin.txt, withSetting edits
 * its text, and the result goes back to disk. BackgroundRun forks in a similar way but returns at
 * once, keeping the pid so that wait or the destructor can reap the child later.
 */
#include "tests/testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tu {

TempDir::TempDir() {
  // An empty TMPDIR counts as unset and falls back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vantrel-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// A non-zero result from remove stops the nftw walk, leaving the remaining entries in place.
static int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }

// FTW_DEPTH visits a folder after its contents, since remove fails on one that is not empty.
// FTW_PHYS removes a symbolic link itself instead of following it to its target.
TempDir::~TempDir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string readStream(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  // An update stream needs a seek between reading and the next write.
  std::fseek(f, 0, SEEK_END);
  return s;
}

// The count includes ".", ".." and the descriptor of the listing itself: with only 0, 1 and 2 open
// it returns 6. Compare two counts rather than reading one as an absolute number.
int openFileCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

static std::string slurp(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& stdinText, long fileBytes) {
  // Output goes to files so that large outputs cannot dead-lock on pipes.
  TempDir io;
  std::string inPath = io.file("stdin"), outPath = io.file("stdout"), errPath = io.file("stderr");
  writeFile(inPath, stdinText);
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  // Pipes are needed only with a limit, because RLIMIT_FSIZE would also cut off output captured in
  // files.
  if (fileBytes >= 0 && (pipe(pipes[0]) != 0 || pipe(pipes[1]) != 0))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // _exit skips the exit handlers and unflushed stdio buffers inherited from the test process.
    // Code 127 covers a failed setup as well as a failed exec.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (fileBytes >= 0) {
      // Standard output and error go to the pipes, outside the limit.
      dup2(pipes[0][1], 1);
      dup2(pipes[1][1], 2);
      for (auto& pp : pipes) {
        close(pp[0]);
        close(pp[1]);
      }
      struct rlimit lim = {static_cast<rlim_t>(fileBytes), static_cast<rlim_t>(fileBytes)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The lookup happens after chdir, so a relative path with a slash starts from dir. argv must
    // hold at least one entry.
    if (argv[0].find('/') != std::string::npos)
      execv(args[0], args.data());
    else
      execvp(args[0], args.data());
    _exit(127);
  }
  RunResult r;
  if (fileBytes >= 0) {
    // Both pipes are read as they fill, until the program closes them.
    close(pipes[0][1]);
    // If the parent kept a write end, read would never report end of file and the loop below would
    // not finish.
    close(pipes[1][1]);
    struct pollfd fds[2] = {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
      for (int k = 0; k < 2; ++k) {
        // poll skips negative descriptors, which is how a finished pipe drops out. Accepting any
        // event, not just POLLIN, also catches a hang-up, where read returns 0.
        if (fds[k].fd < 0 || !fds[k].revents) continue;
        char buf[4096];
        const ssize_t n = read(fds[k].fd, buf, sizeof buf);
        if (n > 0) {
          into[k]->append(buf, static_cast<size_t>(n));
        } else {
          close(fds[k].fd);
          fds[k].fd = -1;
          --open;
        }
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by SIGKILL (9) gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The files are read only after waitpid, when the program has finished writing them.
  if (fileBytes < 0) {
    int fo = open(outPath.c_str(), O_RDONLY), fe = open(errPath.c_str(), O_RDONLY);
    r.out = slurp(fo);
    r.err = slurp(fe);
    close(fo);
    close(fe);
  }
  return r;
}

RunResult runVantrel(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& stdinText) {
  std::vector<std::string> argv{VANTREL_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(dir, argv, stdinText);
}

RunResult runPython(const std::string& dir, const std::string& code) {
  return runProgram(dir, {VANTREL_PYTHON, "-c", code});
}

std::string resultRowsSoFar(const std::string& dir) {
  RunResult py = runPython(dir,
                           "import scipy.io, numpy as np\n"
                           "m = scipy.io.loadmat('dsres.mat')\n"
                           "t = m['data_2'].T[:, 0]\n"
                           "print(len(t) > 10, t[0] == 0.0,\n"
                           "      bool(np.all(np.diff(t) >= 0)), t[-1] < 2000.0)\n");
  return py.code == 0 ? py.out : py.err;
}

std::string sourceDir() { return VANTREL_SOURCE_DIR; }

std::string settingValue(const std::string& file, const std::string& setting) {
  // The space after the name keeps a setting from matching a longer one that starts with the same
  // text.
  size_t at = file.find("# " + setting + " ");
  if (at == std::string::npos) return "";
  size_t begin = file.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::string line = file.substr(begin, at - begin);
  size_t first = line.find_first_not_of(' ');
  size_t last = line.find_last_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

std::string withSetting(const std::string& file, const std::string& setting,
                        const std::string& value) {
  // The setting must be present. On the first line rfind returns npos, and adding 1 wraps it to 0,
  // the start of the text.
  size_t at = file.find("# " + setting + " ");
  size_t begin = file.rfind('\n', at) + 1;
  // Padding keeps the "#" in its column: "2.5" in a field of 10 gets 7 spaces. A value that fills
  // or exceeds the field gets one space.
  std::string field =
      value + std::string(at - begin > value.size() ? at - begin - value.size() : 1, ' ');
  return file.substr(0, begin) + field + file.substr(at);
}

std::string boilerInput(const std::string& dir,
                        const std::vector<std::pair<std::string, std::string>>& settings) {
  if (runVantrel(dir, {"-i"}).code != 0) return "";
  std::string input = readFile(dir + "/dsin.txt");
  // Settings apply in order, so the last one wins when a name is repeated.
  for (const auto& s : settings) input = withSetting(input, s.first, s.second);
  writeFile(dir + "/dsin.txt", input);
  return input;
}

BackgroundRun::BackgroundRun(const std::string& dir, const std::vector<std::string>& args) {
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(VANTREL_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

BackgroundRun::~BackgroundRun() {
  // A negative status_ means the child has not been reaped. After reaping, its pid may belong to
  // another process and must not be signalled; kill with -1 would reach far more than one process.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int BackgroundRun::wait(double seconds) {
  if (pid_ <= 0) return -1;
  // The raw status is kept because a child can be reaped only once; later calls answer from
  // status_.
  if (status_ < 0) {
    int status = 0;
    if (!waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) return -1;
    status_ = status;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

}  // namespace tu
