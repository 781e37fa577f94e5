// The application's end of a page process (web_page_process.h): starts it,
// asks it for plans and parts with a deadline each, hands it the
// stylesheets and pictures the application fetched, and ends it: at a
// deadline missed, at once when asked (Back, a new load), and when this
// end goes. A process that died or was ended answers nothing more: each
// question then comes back empty at once.
//
// The process runs the executable built with the project, with an address
// space of kWebPageProcessMemoryBytes, no descriptor but its channel (and
// the error output, for its crash reports), and ends with the application.
//
// Questions may be asked from any thread, several at once; their answers
// come on the thread that asked.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {

class WebPagePart;
class WebPageResources;
class WebTextWidths;

// The page process's address space: a real page needs far less.
inline constexpr std::size_t kWebPageProcessMemoryBytes = std::size_t{1} << 30;
// How long a part may take to lay out, and a plan (which reads the whole
// page) for the first and for each further megabyte of the page.
inline constexpr double kWebPagePartDeadlineSeconds = 4;
inline constexpr double kWebPagePlanDeadlineSeconds = 4;
inline constexpr double kWebPagePlanDeadlinePerMegabyte = 2;

class WebPageProcess {
 public:
  // A page process for a new page: the spare one, started and warmed
  // (fonts, the default stylesheet) ahead of time, so that a page's first
  // screen does not wait for a process to start; else one started now.
  // One that could not start is ended from the outset. Main thread.
  static std::shared_ptr<WebPageProcess> start();
  // Starts the spare process unless there is one: at the application's
  // launch, when a web view is made, and once a page's first screen is in
  // (not at start(), where it would take a core from that page). Main thread.
  static void prepareSpare();
  // Ends the spare process (tests that start it afresh). Main thread.
  static void dropSpare();
  // The spare process's id; 0 when there is none. It holds no page.
  static pid_t sparePid();
  // Whether there is a spare process and it has warmed up. Main thread.
  static bool isSpareReady();
  // Serves questions through `channel`, whose other end something else
  // serves (the fuzz target runs the process's entry point on a thread).
  static std::shared_ptr<WebPageProcess> overChannel(int channel);
  ~WebPageProcess();
  WebPageProcess(const WebPageProcess&) = delete;
  WebPageProcess& operator=(const WebPageProcess&) = delete;

  // Ends the process now; questions waiting come back empty. Any thread.
  void end();
  // Whether it died, overran or was ended.
  bool hasEnded() const { return ended_; }
  // Whether it said it has warmed up (and has not ended).
  bool isReady() const { return ready_ && !ended_; }
  // Its process id; 0 when it serves in this process or never started.
  pid_t pid() const { return pid_; }
  // Scales every deadline (sanitized builds run several times slower).
  static double deadlineScale();

  struct Planned {
    std::shared_ptr<const WebPagePlan> plan;  // null: nothing to plan in a page's beginning
    std::string charset;
    std::string text;
  };
  // The plan of `bytes` read as `charset` from `baseURL`, kept in the
  // process as `planId`: of its first `beginning` bytes only when not 0.
  // None when the process failed it.
  std::optional<Planned> plan(std::uint32_t planId, const std::string& bytes, const std::string& charset,
                              const std::string& baseURL, std::size_t beginning);
  // Part `index` of plan `planId` laid out at `width` (shown: with what it
  // draws); none when the process failed it.
  std::shared_ptr<WebPagePart> layOut(std::uint32_t planId, std::size_t index, int width, graphics::Size viewport,
                                      bool shown, const std::string& baseURL,
                                      const std::shared_ptr<const WebPageResources>& resources,
                                      const std::shared_ptr<WebTextWidths>& widths);
  // The parts of plan `planId` (of `parts` parts) to lay out again once a
  // table cut into parts has its columns' widths; an answer naming a part
  // the plan does not have ends the process.
  std::vector<std::size_t> partsToLayOutAgain(std::uint32_t planId, std::size_t parts);
  // Handed over before the next question.
  void addStylesheet(const std::string& url, const std::string& css);
  void addPicture(const std::string& url, const graphics::Image& picture);
  void dropPlan(std::uint32_t planId);

 private:
  WebPageProcess() = default;
  static std::shared_ptr<WebPageProcess> launch();
  // Sends `body` and waits for its answer at most `seconds`; none when the
  // process ends first (it is ended at the deadline).
  std::optional<std::string> call(const std::string& body, double seconds);
  void post(std::string body);
  void readAnswers();

  int channel_ = -1;
  pid_t pid_ = 0;
  std::atomic<bool> ended_{false};
  std::thread reader_;
  std::mutex joinMutex_;
  std::mutex endMutex_;
  bool reaped_ = false;
  // Sending, one frame at a time, posted ones first.
  std::mutex sendMutex_;
  std::vector<std::string> posted_;
  std::mutex postMutex_;
  std::uint64_t nextId_ = 1;
  std::mutex answersMutex_;
  std::condition_variable answered_;
  std::map<std::uint64_t, std::string> answers_;
  // The questions waiting for their answers: no other answer is kept.
  std::set<std::uint64_t> awaited_;
  std::atomic<bool> ready_{false};
};

}  // namespace platform::ui
