#include "platform/net/pac_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <duktape.h>

// Added to the engine by this folder's build (third_party_libraries.cmake).
extern "C" void courier_duktape_push_own_data_property(duk_context* ctx, duk_idx_t obj_idx, const char* key);

#include "platform/net/ipv4_lookup.h"

namespace platform::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest answer of a script that is read.
constexpr size_t kMaxResultBytes = 64 * 1024;

// State of one evaluation, reached from the engine's hooks through the heap's
// user data.
struct Sandbox {
  const PacOptions* options = nullptr;
  SteadyClock::time_point deadline = SteadyClock::time_point::max();
  bool timedOut = false;
  size_t allocated = 0;
  bool outOfMemory = false;
};

// Each block carries its size in front so the cap can be kept exactly.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// Built-ins that build strings or lists run between the engine's own time
// checks: past the deadline nothing more is given to them.
bool pastDeadline(Sandbox& sandbox) {
  if (!sandbox.timedOut && SteadyClock::now() >= sandbox.deadline) sandbox.timedOut = true;
  return sandbox.timedOut;
}

void* sandboxAlloc(void* udata, duk_size_t size) {
  auto* sandbox = static_cast<Sandbox*>(udata);
  if (size == 0 || pastDeadline(*sandbox)) return nullptr;
  if (size > sandbox->options->memoryLimitBytes - std::min(sandbox->allocated, sandbox->options->memoryLimitBytes)) {
    sandbox->outOfMemory = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) {
    // The process's own limit (the helper's address space) came first.
    sandbox->outOfMemory = true;
    return nullptr;
  }
  std::memcpy(block, &size, sizeof(size_t));
  sandbox->allocated += size;
  return block + kHeader;
}

void sandboxFree(void* udata, void* pointer) {
  if (!pointer) return;
  auto* sandbox = static_cast<Sandbox*>(udata);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof(size_t));
  sandbox->allocated -= size;
  std::free(block);
}

void* sandboxRealloc(void* udata, void* pointer, duk_size_t size) {
  if (!pointer) return sandboxAlloc(udata, size);
  if (size == 0) {
    sandboxFree(udata, pointer);
    return nullptr;
  }
  auto* sandbox = static_cast<Sandbox*>(udata);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof(size_t));
  if (size > old && pastDeadline(*sandbox)) return nullptr;
  if (size > old && size - old > sandbox->options->memoryLimitBytes -
                                     std::min(sandbox->allocated, sandbox->options->memoryLimitBytes)) {
    sandbox->outOfMemory = true;
    return nullptr;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) {
    sandbox->outOfMemory = true;
    return nullptr;
  }
  std::memcpy(grown, &size, sizeof(size_t));
  sandbox->allocated = sandbox->allocated - old + size;
  return grown + kHeader;
}

void sandboxFatal(void* /*udata*/, const char* message) {
  // Only reached for an error outside every protected call: a fault of ours.
  std::fprintf(stderr, "proxy auto-configuration engine: fatal: %s\n", message ? message : "?");
  std::abort();
}

Sandbox& sandboxOf(duk_context* context) {
  duk_memory_functions functions;
  duk_get_memory_functions(context, &functions);
  return *static_cast<Sandbox*>(functions.udata);
}

// ---- resolving ----------------------------------------------------------

std::optional<std::string> resolveFor(Sandbox& sandbox, std::string_view host) {
  const PacOptions& options = *sandbox.options;
  if (options.resolve) return options.resolve(host);
  return resolveIPv4(host, options.resolveTimeoutSeconds);
}

// ---- native helpers --------------------------------------------------------

duk_ret_t nativeDnsResolve(duk_context* context) {
  const char* host = duk_safe_to_string(context, 0);
  auto address = resolveFor(sandboxOf(context), host ? host : "");
  if (address) duk_push_string(context, address->c_str());
  else duk_push_null(context);
  return 1;
}

duk_ret_t nativeMyIpAddress(duk_context* context) {
  const PacOptions& options = *sandboxOf(context).options;
  const std::string address = options.myIpAddress ? options.myIpAddress() : primaryIPv4Address();
  duk_push_string(context, address.c_str());
  return 1;
}

// As many steps as a regular expression may take: tens of milliseconds.
constexpr std::uint64_t kShellExpressionSteps = 10'000'000;

duk_ret_t nativeShExpMatch(duk_context* context) {
  duk_size_t textLength = 0;
  duk_size_t patternLength = 0;
  const char* text = duk_safe_to_lstring(context, 0, &textLength);
  const char* pattern = duk_safe_to_lstring(context, 1, &patternLength);
  const auto matches = shellExpressionMatchesWithin(std::string_view(text, textLength),
                                                    std::string_view(pattern, patternLength), kShellExpressionSteps);
  if (!matches) return duk_range_error(context, "shExpMatch: pattern too costly for this text");
  duk_push_boolean(context, *matches);
  return 1;
}

// [year, month 0-11, day, weekday 0-6 (Sunday 0), hours, minutes, seconds] of
// now, in GMT when the argument is true, else local time.
duk_ret_t nativeNow(duk_context* context) {
  const bool gmt = duk_to_boolean(context, 0);
  const PacOptions& options = *sandboxOf(context).options;
  const base::Date now = options.now ? options.now() : base::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  if (gmt) gmtime_r(&seconds, &parts);
  else localtime_r(&seconds, &parts);
  const int values[] = {parts.tm_year + 1900, parts.tm_mon, parts.tm_mday, parts.tm_wday,
                        parts.tm_hour,        parts.tm_min, parts.tm_sec};
  const duk_idx_t array = duk_push_array(context);
  for (duk_uarridx_t i = 0; i < 7; ++i) {
    duk_push_int(context, values[i]);
    duk_put_prop_index(context, array, i);
  }
  return 1;
}

// The helpers that need no system access, in the script language itself.
constexpr const char* kPrelude = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host).toLowerCase(); domain = String(domain).toLowerCase();
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host).toLowerCase(); hostdom = String(hostdom).toLowerCase();
  if (host === hostdom) return true;
  return host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __pacAddress(text) {
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
  if (!m) return null;
  var n = 0;
  for (var i = 1; i <= 4; i++) { var p = parseInt(m[i], 10); if (p > 255) return null; n = n * 256 + p; }
  return n;
}
function isInNet(host, pattern, mask) {
  var address = __pacAddress(host);
  if (address === null) { var resolved = dnsResolve(host); if (resolved === null) return false; address = __pacAddress(resolved); }
  var p = __pacAddress(pattern), m = __pacAddress(mask);
  if (address === null || p === null || m === null) return false;
  return ((address & m) >>> 0) === ((p & m) >>> 0);
}
var __pacDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __pacMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __pacArgs(args) {
  var list = Array.prototype.slice.call(args), gmt = false;
  if (list.length > 0 && String(list[list.length - 1]).toUpperCase() === 'GMT') { gmt = true; list.pop(); }
  return { list: list, now: __pacNow(gmt) };
}
function __pacInRange(value, start, end) {
  return start <= end ? (value >= start && value <= end) : (value >= start || value <= end);
}
function weekdayRange() {
  var a = __pacArgs(arguments), list = a.list;
  if (list.length < 1 || list.length > 2) return false;
  var first = __pacDays.indexOf(String(list[0]).toUpperCase());
  var last = list.length === 2 ? __pacDays.indexOf(String(list[1]).toUpperCase()) : first;
  if (first < 0 || last < 0) return false;
  return __pacInRange(a.now[3], first, last);
}
function dateRange() {
  var a = __pacArgs(arguments), list = a.list, now = a.now;
  if (list.length < 1 || list.length > 6 || (list.length !== 1 && list.length % 2 !== 0)) return false;
  // Each argument is a day (1-31), a year (above 31) or a month name.
  function kindOf(v) {
    if (typeof v === 'string' && __pacMonths.indexOf(v.toUpperCase()) >= 0) return 'm';
    var n = Number(v);
    if (isNaN(n) || n !== Math.floor(n) || n < 1) return null;
    return n <= 31 ? 'd' : 'y';
  }
  function valueOf(kind, v) { return kind === 'm' ? __pacMonths.indexOf(String(v).toUpperCase()) : Number(v); }
  var half = list.length === 1 ? 1 : list.length / 2, kinds = [], start = 0, end = 0, current = 0;
  var weights = { y: 10000, m: 100, d: 1 };
  for (var i = 0; i < half; i++) {
    var k = kindOf(list[i]);
    if (k === null || (list.length > 1 && kindOf(list[i + half]) !== k) || kinds.indexOf(k) >= 0) return false;
    kinds.push(k);
    start += valueOf(k, list[i]) * weights[k];
    end += valueOf(k, list.length > 1 ? list[i + half] : list[i]) * weights[k];
    current += (k === 'y' ? now[0] : k === 'm' ? now[1] : now[2]) * weights[k];
  }
  if (kinds.indexOf('y') >= 0) return current >= start && current <= end;
  return __pacInRange(current, start, end);
}
function timeRange() {
  var a = __pacArgs(arguments), list = a.list, now = a.now;
  for (var i = 0; i < list.length; i++) { list[i] = Number(list[i]); if (isNaN(list[i])) return false; }
  var seconds = now[4] * 3600 + now[5] * 60 + now[6];
  if (list.length === 1) return now[4] === list[0];
  if (list.length === 2) {
    if (list[0] === list[1]) return now[4] === list[0];
    var h = now[4];
    return list[0] < list[1] ? (h >= list[0] && h < list[1]) : (h >= list[0] || h < list[1]);
  }
  if (list.length === 4) {
    var minutes = now[4] * 60 + now[5];
    return __pacInRange(minutes, list[0] * 60 + list[1], list[2] * 60 + list[3]);
  }
  if (list.length === 6) {
    return __pacInRange(seconds, list[0] * 3600 + list[1] * 60 + list[2], list[3] * 3600 + list[4] * 60 + list[5]);
  }
  return false;
}
)JS";

// The longest text of a thrown value that is kept.
constexpr size_t kMaxThrownTextBytes = 512;

// The text of a thrown value (at the top of the stack), read without running
// any code of the script's: its budget has ended. Converting it to a string
// would call its toString, a `message` getter or a Proxy's trap, for ever if
// it likes. A thrown string is data; of an Error only its own `message`,
// when that is a string stored as data, is read.
duk_ret_t readThrownText(duk_context* context, void* udata) {
  auto* text = static_cast<std::string*>(udata);
  const duk_idx_t thrown = duk_normalize_index(context, -1);
  if (!duk_is_string(context, thrown)) {
    if (!duk_is_error(context, thrown)) return 0;
    courier_duktape_push_own_data_property(context, thrown, "message");
    if (!duk_is_string(context, -1)) return 0;
  }
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, -1, &length);
  text->assign(bytes, std::min<size_t>(length, kMaxThrownTextBytes));
  return 0;
}

// The error of a failed protected call, naming time-out and memory first.
base::Error failureOf(duk_context* context, const Sandbox& sandbox, const char* stage) {
  if (sandbox.timedOut) return pacError(kPacScriptTimedOut, std::string(stage) + ": ran past its time budget");
  if (sandbox.outOfMemory) return pacError(kPacScriptOutOfMemory, std::string(stage) + ": ran out of memory");
  std::string text;
  // Protected: the heap may be at its cap, and reading allocates.
  if (duk_safe_call(context, readThrownText, &text, 0, 1) != 0) text.clear();
  duk_pop(context);
  if (text.empty()) text = "the script threw";
  return pacError(kPacScriptFailed, std::string(stage) + ": " + text);
}

void startBudget(Sandbox& sandbox, double seconds) {
  const auto budget = std::chrono::duration<double>(std::max(0.0, seconds));
  sandbox.deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(budget);
  sandbox.timedOut = false;
}

// Between the stages nothing runs that the budget should stop; an
// allocation refused there would end the process.
void endBudget(Sandbox& sandbox) { sandbox.deadline = SteadyClock::time_point::max(); }

// FindProxyForURL(url, host) inside a protected call: pushing the
// arguments may fail too when the script left the heap at its cap.
struct FindProxyCall {
  const char* url = nullptr;
  const char* host = nullptr;
  bool defined = true;
  bool answeredText = false;
  bool answeredTooMuch = false;
  std::string answer;
};

duk_ret_t callFindProxyForURL(duk_context* context, void* udata) {
  auto* call = static_cast<FindProxyCall*>(udata);
  duk_push_global_object(context);
  duk_get_prop_string(context, -1, "FindProxyForURL");
  if (!duk_is_function(context, -1)) {
    call->defined = false;
    return 0;
  }
  duk_push_string(context, call->url);
  duk_push_string(context, call->host);
  duk_call(context, 2);
  if (!duk_is_string(context, -1)) return 0;
  call->answeredText = true;
  duk_size_t length = 0;
  const char* answer = duk_get_lstring(context, -1, &length);
  if (length > kMaxResultBytes) {
    call->answeredTooMuch = true;
    return 0;
  }
  call->answer.assign(answer, length);
  return 0;
}

struct HeapCloser {
  void operator()(duk_context* context) const { duk_destroy_heap(context); }
};

PacEvaluation failed(base::Error error) {
  PacEvaluation result;
  result.error = std::move(error);
  return result;
}

}  // namespace
}  // namespace platform::net

// Called by the engine every few thousand instructions: true stops the
// script with an error.
extern "C" int courier_duktape_exec_timeout_check(void* udata) {
  auto* sandbox = static_cast<platform::net::Sandbox*>(udata);
  if (!sandbox) return 0;
  if (!sandbox->timedOut && platform::net::SteadyClock::now() >= sandbox->deadline) sandbox->timedOut = true;
  return sandbox->timedOut ? 1 : 0;
}

namespace platform::net {

base::Error pacError(ProxyAutoConfigurationError code, std::string text) {
  return base::Error(std::string(kProxyAutoConfigurationErrorDomain), code, std::move(text));
}

bool shellExpressionMatches(std::string_view text, std::string_view pattern) {
  return *shellExpressionMatchesWithin(text, pattern, UINT64_MAX);
}

std::optional<bool> shellExpressionMatchesWithin(std::string_view text, std::string_view pattern,
                                                 std::uint64_t maximumSteps) {
  // Iterative matching with one back-track point: never exponential, but
  // each back-track may walk the pattern again, so text times pattern at
  // worst.
  size_t t = 0, p = 0;
  size_t starPattern = std::string_view::npos, starText = 0;
  std::uint64_t steps = 0;
  while (t < text.size()) {
    if (++steps > maximumSteps) return std::nullopt;
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PacEvaluation evaluatePacScript(std::string_view script, const base::Url& url, const PacOptions& options) {
  if (url.host().empty()) return failed(pacError(kPacBadUrl, "The URL has no host"));
  const bool https = url.scheme() == "https";
  // The script sees no credentials, and for https no path or query, which
  // only the server should learn.
  std::string urlText = url.scheme() + "://" + url.host();
  if (url.port()) urlText += ":" + std::to_string(*url.port());
  urlText += https ? "/" : url.pathAndQuery();

  Sandbox sandbox;
  sandbox.options = &options;
  std::unique_ptr<duk_context, HeapCloser> heap(
      duk_create_heap(sandboxAlloc, sandboxRealloc, sandboxFree, &sandbox, sandboxFatal));
  if (!heap) return failed(pacError(kPacScriptOutOfMemory, "No interpreter could be made"));
  duk_context* context = heap.get();

  // Nothing of the engine's own object is needed by a script.
  duk_push_global_object(context);
  duk_del_prop_string(context, -1, "Duktape");
  const struct {
    const char* name;
    duk_c_function function;
    duk_idx_t arguments;
  } natives[] = {{"dnsResolve", nativeDnsResolve, 1},
                 {"myIpAddress", nativeMyIpAddress, 0},
                 {"shExpMatch", nativeShExpMatch, 2},
                 {"__pacNow", nativeNow, 1}};
  for (const auto& native : natives) {
    duk_push_c_function(context, native.function, native.arguments);
    duk_put_prop_string(context, -2, native.name);
  }
  duk_pop(context);

  // The helpers are ours: their set-up is not charged to the script.
  startBudget(sandbox, options.preludeBudgetSeconds);
  const bool preludeFailed = duk_peval_string(context, kPrelude) != 0;
  endBudget(sandbox);
  if (preludeFailed) return failed(failureOf(context, sandbox, "helpers"));
  duk_pop(context);

  duk_push_lstring(context, script.data(), script.size());
  duk_push_string(context, "proxy.pac");
  startBudget(sandbox, options.timeBudgetSeconds);
  const bool compileFailed = duk_pcompile(context, 0) != 0;
  endBudget(sandbox);
  if (compileFailed) return failed(failureOf(context, sandbox, "compiling"));
  startBudget(sandbox, options.timeBudgetSeconds);
  const bool runFailed = duk_pcall(context, 0) != 0;
  endBudget(sandbox);
  if (runFailed) return failed(failureOf(context, sandbox, "running"));
  duk_pop(context);

  FindProxyCall call;
  call.url = urlText.c_str();
  call.host = url.host().c_str();
  startBudget(sandbox, options.timeBudgetSeconds);
  const bool callFailed = duk_safe_call(context, callFindProxyForURL, &call, 0, 1) != 0;
  endBudget(sandbox);
  if (callFailed) return failed(failureOf(context, sandbox, "FindProxyForURL"));
  if (!call.defined) return failed(pacError(kPacScriptFailed, "The script defines no FindProxyForURL"));
  if (!call.answeredText) {
    return failed(pacError(kPacResultUnreadable, "FindProxyForURL answered no text"));
  }
  if (call.answeredTooMuch) {
    return failed(pacError(kPacResultUnreadable, "FindProxyForURL answered too much text"));
  }
  PacEvaluation result;
  result.answer = std::move(call.answer);
  return result;
}

}  // namespace platform::net
