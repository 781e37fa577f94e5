#include "app/rv_stored_credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/base/user_defaults.h"

namespace courier::app {

namespace base = platform::base;

namespace {

// The protected item holding the password. Until the platform's protected
// item store lands, a 0600 file beside the settings stands in for it; these
// three functions are the only place that knows where the password lives.
std::string protectedPasswordPath() {
  return base::appendPathComponent(base::AppFolders::preferences(), "courier.password");
}

std::optional<std::string> readProtectedPassword() {
  return base::FileManager::readText(protectedPasswordPath());
}

void writeProtectedPassword(const std::string& password) {
  const std::string path = protectedPasswordPath();
  const std::string staging = path + ".new";
  int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = ::write(fd, password.data(), password.size()) == static_cast<ssize_t>(password.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || std::rename(staging.c_str(), path.c_str()) != 0) ::unlink(staging.c_str());
}

void deleteProtectedPassword() { ::unlink(protectedPasswordPath().c_str()); }

}  // namespace

std::optional<RVStoredCredentials> RVStoredCredentials::load() {
  auto username = base::UserDefaults::standardUserDefaults().stringForKey(kSettingsUsername);
  if (!username) return std::nullopt;
  auto password = readProtectedPassword();
  if (!password) return std::nullopt;
  return RVStoredCredentials{*username, *password};
}

void RVStoredCredentials::store(const std::string& username, const std::string& password) {
  auto& settings = base::UserDefaults::standardUserDefaults();
  settings.setString(kSettingsUsername, username);
  // The password never stays in the plain settings file.
  settings.removeObjectForKey(kSettingsPassword);
  settings.synchronize();
  writeProtectedPassword(password);
}

void RVStoredCredentials::remove() {
  auto& settings = base::UserDefaults::standardUserDefaults();
  settings.removeObjectForKey(kSettingsUsername);
  settings.removeObjectForKey(kSettingsPassword);
  settings.synchronize();
  deleteProtectedPassword();
}

}  // namespace courier::app
