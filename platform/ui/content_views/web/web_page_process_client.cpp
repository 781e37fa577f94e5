/*
 * Starts and talks to the page process from the application side. A process is spawned with one
 * end of a socket pair as its descriptor 3; a reader thread then files answers by id, and waiting
 * calls are woken through a condition variable. Fire-and-forget messages are only queued by post()
 * and go out ahead of the next call(), in order, under the same send lock. Any overrun, failed
 * write or malformed answer ends the process: it is killed, its channel is shut down, the reader
 * is joined and the child is reaped once. A spare process can be launched in advance and taken by
 * start().
 */
#include "platform/ui/content_views/web/web_page_process_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/content_views/web/web_document_container.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_process.h"
#include "platform/ui/content_views/web/web_page_wire.h"

extern char** environ;

namespace platform::ui {

namespace {

// The page process's executable: named by the environment (an installed
// application), else the one built with the project, else the one beside
// this program.
std::string processExecutable() {
  // An empty variable counts as unset.
  if (const char* named = std::getenv("COURIER_WEB_PAGE_PROCESS"); named && *named) return named;
#ifdef COURIER_WEB_PAGE_PROCESS_PATH
  if (std::filesystem::exists(COURIER_WEB_PAGE_PROCESS_PATH)) return COURIER_WEB_PAGE_PROCESS_PATH;
#endif
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read, the empty path makes posix_spawn fail and the process
  // comes back already ended.
  return error ? std::string() : (self.parent_path() / "courier_web_page_process").string();
}

// The spare process (main thread).
std::shared_ptr<WebPageProcess>& spareProcess() {
  // Allocated and never deleted, so no static destructor ends the spare process at exit.
  static auto* spare = new std::shared_ptr<WebPageProcess>();
  return *spare;
}

}  // namespace

std::shared_ptr<WebPageProcess> WebPageProcess::start() {
  std::shared_ptr<WebPageProcess> process = std::move(spareProcess());
  spareProcess().reset();
  // A spare that died while waiting is replaced by a fresh launch.
  if (!process || process->hasEnded()) process = launch();
  return process;
}

void WebPageProcess::prepareSpare() {
  if (!spareProcess() || spareProcess()->hasEnded()) spareProcess() = launch();
}

void WebPageProcess::dropSpare() { spareProcess().reset(); }

pid_t WebPageProcess::sparePid() { return spareProcess() ? spareProcess()->pid() : 0; }

bool WebPageProcess::isSpareReady() { return spareProcess() && spareProcess()->isReady(); }

// Sanitized builds run about five times slower, so every deadline is scaled by this. The macros
// are GCC's; __has_feature is Clang's.
double WebPageProcess::deadlineScale() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return 5;
#else
  return 1;
#endif
#else
  return 1;
#endif
}

std::shared_ptr<WebPageProcess> WebPageProcess::launch() {
  std::shared_ptr<WebPageProcess> process(new WebPageProcess());
  int ends[2];
  // Close-on-exec on both ends keeps them out of the child; only the dup2 onto descriptor 3 below
  // reaches it, since dup2 clears that flag on the new descriptor.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    process->ended_ = true;
    return process;
  }
  int child = ends[1];
  if (child == 3) {
    // dup2 onto itself would leave it closed on exec.
    child = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
    ::close(ends[1]);
  }
  const std::string path = processExecutable();
  const std::string parent = std::to_string(::getpid());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null; standard error is inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals the application blocks or ignores are the process's own again.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The child receives the parent's pid as its only argument.
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  // A sanitized build's process is held to resident memory instead of
  // address space (process/main.cpp).
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  if (deadlineScale() > 1) {
    for (const char* name : {"ASAN_OPTIONS=", "TSAN_OPTIONS="}) {
      auto it = std::find_if(environment.begin(), environment.end(),
                             [&](const std::string& v) { return v.rfind(name, 0) == 0; });
      if (it == environment.end()) it = environment.insert(environment.end(), name);
      *it += std::string(it->size() > std::string_view(name).size() ? ":" : "") + "hard_rss_limit_mb=1536";
    }
  }
  std::vector<char*> envp;
  // The pointers point into `environment`, which lives until posix_spawn returns.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(child);
  // Kept even when the spawn fails, so the destructor closes it.
  process->channel_ = ends[0];
  if (spawned != 0) {
    process->ended_ = true;
    return process;
  }
  process->pid_ = pid;
  // The raw pointer is sound because the destructor's end() joins this thread before the object
  // goes.
  process->reader_ = std::thread([raw = process.get()] { raw->readAnswers(); });
  return process;
}

// Wraps a channel someone else opened; end() kills or reaps only when pid_ names a spawned child.
std::shared_ptr<WebPageProcess> WebPageProcess::overChannel(int channel) {
  std::shared_ptr<WebPageProcess> process(new WebPageProcess());
  process->channel_ = channel;
  process->reader_ = std::thread([raw = process.get()] { raw->readAnswers(); });
  return process;
}

WebPageProcess::~WebPageProcess() {
  end();
  if (channel_ >= 0) ::close(channel_);
}

// The order matters. The kill and the shutdown make the reader's recv return, so the join cannot
// hang. Reaping happens after the join, under endMutex_ and reaped_, so it happens once even
// though readAnswers reaps too. The final notify wakes any call() still waiting.
void WebPageProcess::end() {
  ended_ = true;
  {
    std::lock_guard lock(endMutex_);
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
  }
  if (channel_ >= 0) ::shutdown(channel_, SHUT_RDWR);
  {
    std::lock_guard join(joinMutex_);
    // Skipped on the reader's own thread, where joining would deadlock; joinMutex_ stops two
    // callers from joining at once.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  }
  {
    std::lock_guard lock(endMutex_);
    if (pid_ > 0 && !reaped_) {
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }
  std::lock_guard lock(answersMutex_);
  answered_.notify_all();
}

void WebPageProcess::readAnswers() {
  // An answer nobody asked for is not kept: a process gone wrong cannot
  // fill the application's memory with them.
  auto awaited = [this](std::uint64_t id) {
    std::lock_guard lock(answersMutex_);
    // An answer is kept only while a call still waits for its id and has not got one yet, so a
    // duplicate is read past.
    return awaited_.contains(id) && !answers_.contains(id);
  };
  while (auto frame = readWebPageFrame(channel_, awaited)) {
    // Id 0 is the process's ready frame; it is never awaited, so it is not kept.
    if (frame->id == 0) ready_ = true;
    if (!frame->kept) continue;
    std::lock_guard lock(answersMutex_);
    answers_[frame->id] = std::move(frame->body);
    answered_.notify_all();
  }
  // The loop ends when the channel closes or a frame is out of shape.
  ended_ = true;
  {
    // Gone, or it closed its channel: either way it answers no more.
    std::lock_guard lock(endMutex_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }
  std::lock_guard lock(answersMutex_);
  answered_.notify_all();
}

void WebPageProcess::post(std::string body) {
  // A queued message goes out only ahead of the next call(), with id 0, so it gets no answer.
  if (ended_) return;
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(body));
}

std::optional<std::string> WebPageProcess::call(const std::string& body, double seconds) {
  if (ended_) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  auto left = [&] { return std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count(); };
  std::uint64_t id = 0;
  {
    std::lock_guard send(sendMutex_);
    id = nextId_++;
    {
      std::lock_guard lock(answersMutex_);
      // Registered before the request is written, so an answer that arrives at once is already
      // wanted by the reader.
      awaited_.insert(id);
    }
    std::vector<std::string> posted;
    {
      std::lock_guard lock(postMutex_);
      posted.swap(posted_);
    }
    bool sent = true;
    // Each write gets only what is left of the call's deadline: with 2 seconds given and 1.5 spent
    // flushing posted messages, the request has 0.5. Once the time runs out, sendAll fails.
    for (const std::string& message : posted) sent = sent && writeWebPageFrame(channel_, 0, message, left());
    if (!sent || !writeWebPageFrame(channel_, id, body, left())) {
      {
        std::lock_guard lock(answersMutex_);
        awaited_.erase(id);
      }
      end();
      return std::nullopt;
    }
  }
  std::unique_lock lock(answersMutex_);
  // `came` is true when woken by an answer or by the end, and false only when the deadline passed.
  const bool came = answered_.wait_until(lock, until, [&] { return ended_ || answers_.contains(id); });
  awaited_.erase(id);
  // An answer that came is returned even if the process ended meanwhile.
  if (auto it = answers_.find(id); it != answers_.end()) {
    std::string answer = std::move(it->second);
    answers_.erase(it);
    return answer;
  }
  lock.unlock();
  // Overran: ended, so that what it is doing stops and takes nothing more.
  if (!came) end();
  return std::nullopt;
}

std::optional<WebPageProcess::Planned> WebPageProcess::plan(std::uint32_t planId, const std::string& bytes,
                                                            const std::string& charset, const std::string& baseURL,
                                                            std::size_t beginning) {
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(WebPageMessage::Plan));
  out.u32(planId);
  out.str(bytes);
  out.str(charset);
  out.str(baseURL);
  out.u64(beginning);
  // The deadline grows with the bytes actually planned: a 512 KiB beginning counts as 0.5
  // megabyte, whatever the page's size.
  const double megabytes = static_cast<double>(beginning > 0 ? beginning : bytes.size()) / (1024.0 * 1024.0);
  const double deadline = (kWebPagePlanDeadlineSeconds + kWebPagePlanDeadlinePerMegabyte * megabytes) * deadlineScale();
  auto answer = call(out.take(), deadline);
  if (!answer) return std::nullopt;
  WireReader in(*answer);
  Planned planned;
  // A zero flag means the process could not plan the page; that comes back as a Planned with no
  // plan, not as a failure.
  if (in.u8() != 0) {
    auto plan = readWebPagePlan(in);
    planned.charset = in.str();
    planned.text = in.str();
    // Unreadable answers mean the process is not behaving, so it is ended rather than trusted for
    // later calls.
    if (!plan || !in.ok()) {
      end();
      return std::nullopt;
    }
    planned.plan = std::make_shared<const WebPagePlan>(std::move(*plan));
  }
  return planned;
}

std::shared_ptr<WebPagePart> WebPageProcess::layOut(std::uint32_t planId, std::size_t index, int width,
                                                    graphics::Size viewport, bool shown, const std::string& baseURL,
                                                    const std::shared_ptr<const WebPageResources>& resources,
                                                    const std::shared_ptr<WebTextWidths>& widths) {
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(WebPageMessage::LayOut));
  out.u32(planId);
  out.u64(index);
  out.i32(width);
  out.f64(viewport.width);
  out.f64(viewport.height);
  out.u8(shown);
  auto answer = call(out.take(), kWebPagePartDeadlineSeconds * deadlineScale());
  if (!answer) return nullptr;
  WireReader in(*answer);
  auto record = readWebPartRecord(in);
  if (!record) {
    end();
    return nullptr;
  }
  // The record is turned into a part here, over the application's own resources and widths.
  return WebPagePart::fromRecord(std::move(*record), baseURL, resources, widths, viewport);
}

std::vector<std::size_t> WebPageProcess::partsToLayOutAgain(std::uint32_t planId, std::size_t parts) {
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(WebPageMessage::PartsToLayOutAgain));
  out.u32(planId);
  auto answer = call(out.take(), kWebPagePartDeadlineSeconds * deadlineScale());
  std::vector<std::size_t> again;
  if (!answer) return again;
  WireReader in(*answer);
  again.resize(in.count(8));
  for (std::size_t& part : again) {
    part = in.u64();
    // Each index must name an existing part: with `parts` 10, an answer of 10 fails the whole
    // reply.
    if (part >= parts) in.fail();
  }
  if (!in.ok()) {
    end();
    again.clear();
  }
  return again;
}

void WebPageProcess::addStylesheet(const std::string& url, const std::string& css) {
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(WebPageMessage::AddStylesheet));
  out.str(url);
  out.str(css);
  post(out.take());
}

void WebPageProcess::addPicture(const std::string& url, const graphics::Image& picture) {
  if (picture.isNull()) return;
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(WebPageMessage::AddPicture));
  out.str(url);
  // Sizes go in device pixels: 100 by 50 at scale 2 is sent as 200 by 100, along with scale 2.
  out.i32(static_cast<int>(std::lround(picture.size().width * picture.scale())));
  out.i32(static_cast<int>(std::lround(picture.size().height * picture.scale())));
  out.f64(picture.scale());
  post(out.take());
}

void WebPageProcess::dropPlan(std::uint32_t planId) {
  WireWriter out;
  out.u8(static_cast<std::uint8_t>(WebPageMessage::DropPlan));
  out.u32(planId);
  // Like every posted message, it reaches the process only when the next call() is made.
  post(out.take());
}

}  // namespace platform::ui
