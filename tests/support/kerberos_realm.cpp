/*
 * Builds a throwaway Kerberos realm in a temporary folder. It writes krb5.conf and kdc.conf for a
 * picked port, creates the database, principals and keytabs once, and starts krb5kdc, trying up to
 * five ports. It then starts the Python Negotiate fixture with the HTTP keytab and an NTLM user
 * file. KRB5_CONFIG and KRB5CCNAME point into the folder while the object lives and are put back
 * by the destructor. `kinit`, `forgetTickets` and `kdcRequestsLogged` work on that folder's cache
 * and logs.
 */
#include "tests/support/kerberos_realm.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tests/support/artifacts.h"
#include "tests/support/free_port.h"

// Passed to posix_spawn so that each child inherits the KRB5 variables `start` has set.
extern char** environ;

namespace courier::testing {
namespace {

// The same realm name has to appear in both configuration files and in every admin command.
constexpr const char* kRealm = "COURIER.TEST";
// Debian's python3-gssapi is installed for the system's interpreter only.
constexpr const char* kSystemPython = "/usr/bin/python3";

// Runs a program to its end with the realm's environment; true when it
// exited with 0. Its output goes to `logPath`.
bool runToEnd(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null so a tool that prompts cannot wait forever. Output and
  // errors are appended to one shared log, which the failure messages quote.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn takes args[0] as a path and does no PATH search.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // waitpid is retried until it reports the child's status.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal or exiting with a nonzero status counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `had` keeps apart a variable that was unset and one that was set to an empty string.
void restore(const char* name, bool had, const std::string& saved) {
  if (had) {
    setenv(name, saved.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

std::unique_ptr<KerberosRealm> KerberosRealm::start(std::string* error) {
  auto fail = [error](std::string why) -> std::unique_ptr<KerberosRealm> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  const std::string kdcProgram = findProgram("krb5kdc");
  const std::string utilProgram = findProgram("kdb5_util");
  const std::string adminProgram = findProgram("kadmin.local");
  const std::string kinitProgram = findProgram("kinit");
  if (kdcProgram.empty() || utilProgram.empty() || adminProgram.empty() || kinitProgram.empty() ||
      access(kSystemPython, X_OK) != 0) {
    return fail("the Kerberos programs (krb5-kdc, krb5-admin-server, krb5-user) or python3 are missing");
  }

  std::unique_ptr<KerberosRealm> realm(new KerberosRealm());
  const TempDir& dir = realm->dir_;
  // The previous values are saved before the loop overwrites them, so the destructor can restore
  // them.
  const char* config = getenv("KRB5_CONFIG");
  const char* cache = getenv("KRB5CCNAME");
  realm->hadConfig_ = config != nullptr;
  realm->hadCache_ = cache != nullptr;
  if (config) realm->savedConfig_ = config;
  if (cache) realm->savedCache_ = cache;

  const std::string log = dir.file("realm.log");
  // Another process can take a picked port before krb5kdc binds it, so each failed attempt picks a
  // new port and rewrites both configuration files.
  for (int attempt = 0; attempt < 5 && !realm->kdc_; ++attempt) {
    const std::string port = std::to_string(pickFreePort());
    dir.writeFile("krb5.conf", std::string("[libdefaults]\n default_realm = ") + kRealm +
                                   "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                   " dns_canonicalize_hostname = false\n rdns = false\n"
                                   " udp_preference_limit = 1\n"
                                   "[realms]\n " + kRealm + " = {\n  kdc = 127.0.0.1:" + port + "\n }\n");
    dir.writeFile("kdc.conf", "[kdcdefaults]\n kdc_listen = 127.0.0.1:" + port + "\n kdc_tcp_listen = 127.0.0.1:" +
                                  port + "\n[realms]\n " + kRealm + " = {\n  database_name = " +
                                  dir.file("principal") + "\n  key_stash_file = " + dir.file("stash") +
                                  "\n  acl_file = " + dir.file("kadm5.acl") + "\n }\n[logging]\n kdc = FILE:" +
                                  dir.file("kdc.log") + "\n");
    // KRB5_KDC_PROFILE is needed only by kdb5_util, kadmin.local and krb5kdc, and it is unset once
    // the loop is done.
    setenv("KRB5_CONFIG", dir.file("krb5.conf").c_str(), 1);
    setenv("KRB5_KDC_PROFILE", dir.file("kdc.conf").c_str(), 1);
    setenv("KRB5CCNAME", ("FILE:" + dir.file("ccache")).c_str(), 1);
    // The database lives in files that do not depend on the port, so it is made on the first
    // attempt only and reused on later ones.
    if (attempt == 0) {
      const bool made =
          runToEnd({utilProgram, "create", "-s", "-r", kRealm, "-P", "courier-master"}, log) &&
          runToEnd({adminProgram, "-r", kRealm, "-q", "addprinc -pw s3cret courier"}, log) &&
          runToEnd({adminProgram, "-r", kRealm, "-q", "addprinc -randkey HTTP/localhost"}, log) &&
          runToEnd({adminProgram, "-r", kRealm, "-q", "ktadd -k " + dir.file("http.keytab") + " HTTP/localhost"}, log) &&
          runToEnd({adminProgram, "-r", kRealm, "-q", "ktadd -norandkey -k " + dir.file("user.keytab") + " courier"},
                   log);
      if (!made) return fail("the realm could not be made: " + readFile(log));
    }
    SpawnOptions options;
    options.logPath = log;
    std::string spawnError;
    auto kdc = Subprocess::spawn({kdcProgram, "-n", "-r", kRealm}, options, &spawnError);
    // A spawn failure ends `start` at once rather than trying another port.
    if (!kdc) return fail("krb5kdc: " + spawnError);
    // If the port never opens, this attempt's process is dropped and the loop moves on.
    if (kdc->waitForPort(std::stoi(port))) realm->kdc_ = std::move(kdc);
  }
  unsetenv("KRB5_KDC_PROFILE");
  if (!realm->kdc_) return fail("the KDC did not come up: " + readFile(log));

  SpawnOptions options;
  options.logPath = dir.file("negotiate_server.log");
  // Points the fixture's GSSAPI acceptor at the key of HTTP/localhost.
  options.environment["KRB5_KTNAME"] = "FILE:" + dir.file("http.keytab");
  // NTLM inside Negotiate: the users the stand-in knows (domain:user:password),
  // and only NTLMv2 answers taken from them.
  dir.writeFile("ntlm.users", std::string(kNtlmDomain) + ":" + kNtlmUser + ":" + kNtlmPassword + "\n");
  options.environment["NTLM_USER_FILE"] = dir.file("ntlm.users");
  options.environment["LM_COMPAT_LEVEL"] = "5";
  const std::string portFile = dir.file("port");
  std::string spawnError;
  realm->server_ = Subprocess::spawn({kSystemPython, sourceDir() + "/tests/fixtures/negotiate_server.py", portFile},
                                     options, &spawnError);
  if (!realm->server_) return fail("the Negotiate stand-in: " + spawnError);
  // A port that is zero or negative means the fixture never wrote its port file.
  realm->port_ = realm->server_->waitForPortFile(portFile);
  if (realm->port_ <= 0) return fail("the Negotiate stand-in did not come up: " + readFile(options.logPath));
  return realm;
}

// Both processes are stopped before the environment is put back.
KerberosRealm::~KerberosRealm() {
  if (server_) server_->stop(0.5);
  if (kdc_) kdc_->stop(0.5);
  restore("KRB5_CONFIG", hadConfig_, savedConfig_);
  restore("KRB5CCNAME", hadCache_, savedCache_);
}

// Gets tickets from the user keytab without a password, into the cache that KRB5CCNAME names while
// this object lives.
bool KerberosRealm::kinit() {
  return runToEnd({findProgram("kinit"), "-k", "-t", dir_.file("user.keytab"), "courier"}, dir_.file("realm.log"));
}

// Deleting the cache leaves the next request without tickets until `kinit` runs again.
void KerberosRealm::forgetTickets() { unlink(dir_.file("ccache").c_str()); }

int KerberosRealm::kdcRequestsLogged(const std::string& kind) const {
  // The KDC writes each request's line, flushed, before it answers.
  const std::string log = readFile(dir_.file("kdc.log"));
  int count = 0;
  // Counts occurrences that do not overlap. A kind that appears on three request lines gives 3.
  for (std::size_t at = log.find(kind); at != std::string::npos; at = log.find(kind, at + kind.size())) ++count;
  return count;
}

std::string KerberosRealm::url(const std::string& path) const {
  return "http://localhost:" + std::to_string(port_) + path;
}

}  // namespace courier::testing
