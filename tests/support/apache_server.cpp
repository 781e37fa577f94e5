/*
 * Starts apache2 as a child process on a freshly picked loopback port. It generates the htdigest
 * file, the configuration and a test document in the server's own temporary folder, then waits
 * until the port accepts connections. Only after `start` has returned a server do `url`,
 * `writeDocument` and `accessLog` work on it, and each of them reads or writes files in that same
 * folder. The destructor stops the process.
 */
#include "tests/support/apache_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/base/digest_hex.h"
#include "tests/support/free_port.h"

namespace courier::testing {

namespace {
// Every LoadModule line below points into this folder, so on a system that keeps the modules
// elsewhere apache2 does not come up and `start` reports its logs.
constexpr const char* kModules = "/usr/lib/apache2/modules/";
}

std::unique_ptr<ApacheServer> ApacheServer::start(const ApacheOptions& options, std::string* error) {
  std::string program = findProgram("apache2");
  if (program.empty()) {
    if (error) *error = "apache2 is not installed";
    return nullptr;
  }
  std::unique_ptr<ApacheServer> server(new ApacheServer());
  const TempDir& dir = server->dir_;
  server->port_ = pickFreePort();
  std::string digestFile;
  // Each htdigest line is user:realm:md5(user:realm:password). For example, user "u" with password
  // "p" in the default realm gives "u:apache-digest:" followed by md5Hex("u:apache-digest:p"). The
  // realm must be the same as the AuthName written below, or no digest matches.
  for (const auto& [user, password] : options.digestUsers) {
    digestFile += user + ":" + options.digestRealm + ":" +
                  platform::base::md5Hex(user + ":" + options.digestRealm + ":" + password) + "\n";
  }
  dir.writeFile("htdigest", digestFile);
  dir.writeFile("htdocs/digest/index.txt", "apache digest ok");
  std::ostringstream conf;
  for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest"}) {
    conf << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
  }
  // The "courier" log format writes the status and the request line, as in 401 "GET
  // /digest/index.txt HTTP/1.1", which is what `accessLog` returns.
  conf << "ServerName 127.0.0.1\nListen 127.0.0.1:" << server->port_ << "\n"
       << "ServerRoot " << dir.path() << "\nDefaultRuntimeDir " << dir.path() << "\n"
       << "PidFile " << dir.file("httpd.pid") << "\nErrorLog " << dir.file("error.log") << "\n"
       << "LogFormat \"%s \\\"%r\\\"\" courier\nCustomLog " << dir.file("access.log") << " courier\n"
       << "DocumentRoot " << dir.file("htdocs") << "\nKeepAlive On\n"
       << "<Directory " << dir.file("htdocs") << ">\n  Require all granted\n</Directory>\n"
       << "<Location /digest/>\n  AuthType Digest\n  AuthName \"" << options.digestRealm << "\"\n"
       << "  AuthDigestProvider file\n  AuthUserFile " << dir.file("htdigest") << "\n  Require valid-user\n</Location>\n";
  // Run as root, apache2 serves as nobody, which is why the folder and the password file are
  // opened up below.
  if (geteuid() == 0) conf << "User nobody\nGroup nogroup\n";
  std::string confPath = dir.writeFile("httpd.conf", conf.str());
  // The unprivileged worker reads the documents and the password file.
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("htdigest").c_str(), 0644);
  SpawnOptions spawnOptions;
  spawnOptions.logPath = dir.file("stdout.log");
  // -X keeps apache2 as one foreground process, so stopping this process stops the whole server.
  server->process_ = Subprocess::spawn({program, "-X", "-f", confPath}, spawnOptions, error);
  if (!server->process_) return nullptr;
  // On failure, apache2's own output and its error log go into `error` so that the reason is
  // shown.
  if (!server->process_->waitForPort(server->port_, 20.0)) {
    if (error) *error = "apache2 did not come up: " + readFile(dir.file("stdout.log")) + readFile(dir.file("error.log"));
    return nullptr;
  }
  return server;
}

// The process is stopped in the destructor's body, which runs before any member, the folder among
// them, is destroyed.
ApacheServer::~ApacheServer() {
  if (process_) process_->stop();
}

std::string ApacheServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// A document written as "a/b.txt" is served at url("/a/b.txt"). The returned string is whatever
// `writeFile` returns.
std::string ApacheServer::writeDocument(const std::string& name, const std::string& contents) const {
  return dir_.writeFile("htdocs/" + name, contents);
}

std::string ApacheServer::accessLog() const { return readFile(dir_.file("access.log")); }

}  // namespace courier::testing
