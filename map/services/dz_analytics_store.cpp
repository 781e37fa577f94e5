// The usage log's files: one folder per type under the log root, file names
// from the millisecond clock (with "-n" added when a name is taken), keyed
// archives inside. Everything here runs on the log queue.

#include <cerrno>

#include "map/services/dz_analytics.h"
#include "platform/base/file_handle.h"
#include "platform/base/file_manager.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/log.h"

namespace courier::map {

using platform::base::FileHandle;
using platform::base::FileManager;
using platform::base::Value;

std::string DZAnalytics::logPathWithSubDir(const std::string& name) const {
  // For example, type 2 resolves to <root>/error through nameWithLogType.
  return platform::base::appendPathComponent(root_, name);
}

void DZAnalytics::saveLogNow(const Value& object, int type) {
  // A null object, a folder that cannot be created or a failed archive drops the record without
  // any report. This must run on the log queue.
  if (object.isNull()) return;
  const std::string folder = logPathWithType(type);
  if (!FileManager::createDirectory(folder, true)) return;
  auto archive = platform::base::archivedData(object);
  if (!archive) return;
  const std::string stem = platform::base::appendPathComponent(folder, stringFromTimeInterval());
  // Two saves within one millisecond must not overwrite each other.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    // CreateNew fails with EEXIST when the name is taken, so the names stem, stem-1, stem-2 and so
    // on are tried, up to 999 suffixes; any other open error gives up.
    auto file = FileHandle::open(path, FileHandle::Access::Write, FileHandle::Creation::CreateNew);
    if (!file) {
      if (file.error().code() == EEXIST) continue;
      return;
    }
    // A partly written file is removed so that readLogsAtPath does not later set it aside as
    // damaged.
    if (!file->write(*archive) || !file->close()) FileManager::removeItem(path);
    return;
  }
}

bool DZAnalytics::saveLog(const Value& object, int type) {
  bool saved = false;
  // Counting before and after inside one barrier job ensures no other job changes the folder in
  // between, so a higher count means this save landed.
  runBarrierSync([&] {
    const std::size_t before = countOfLogsWithType(type);
    saveLogNow(object, type);
    saved = countOfLogsWithType(type) > before;
  });
  return saved;
}

std::size_t DZAnalytics::countOfLogsWithType(int type) {
  // Every directory entry counts, subfolders included; a missing folder counts as 0.
  auto names = FileManager::contentsOfDirectory(logPathWithType(type));
  return names ? names->size() : 0;
}

DZAnalytics::ReadLogs DZAnalytics::readLogsAtPath(const std::string& folder) {
  ReadLogs read;
  auto names = FileManager::contentsOfDirectory(folder);
  if (!names) return read;
  // A dictionary file holds one record, and an array file holds a batch of events. Only readable
  // files go into files, so later removal touches just what was read.
  for (const auto& name : *names) {
    const std::string path = platform::base::appendPathComponent(folder, name);
    if (FileManager::isDirectory(path)) continue;
    auto object = platform::base::unarchiveFile(path);
    if (!object || !(object->isDictionary() || object->isArray())) {
      // One damaged file is set aside on its own; the other records stay.
      const std::string damaged = logPathWithSubDir("damaged");
      FileManager::createDirectory(damaged, true);
      const std::string aside =
          platform::base::appendPathComponent(damaged, platform::base::lastPathComponent(folder) + "-" + name);
      if (!FileManager::moveItem(path, aside)) FileManager::removeItem(path);
      platform::base::log("DZAnalytics: set aside the unreadable log %s", path.c_str());
      continue;
    }
    if (object->isDictionary()) {
      read.records.push_back(std::move(*object));
    } else {
      for (const auto& record : *object->asArray()) read.records.push_back(record);
    }
    read.files.push_back(path);
  }
  return read;
}

std::vector<Value> DZAnalytics::logsWithType(int type) {
  ReadLogs read;
  runBarrierSync([&] { read = readLogsAtPath(logPathWithType(type)); });
  return std::move(read.records);
}

void DZAnalytics::clearLogWithType(int type) {
  // Removes the type's whole folder asynchronously, after jobs already queued.
  logQueue_->asyncBarrier([folder = logPathWithType(type)] { FileManager::removeItem(folder); });
}

void DZAnalytics::clearAllLogs() {
  logQueue_->asyncBarrier([root = root_] { FileManager::removeItem(root); });
}

// Writes a partial batch of fewer than ten events, which would otherwise wait for the tenth; an
// empty buffer writes nothing.
void DZAnalytics::saveTempEvents() {
  std::weak_ptr<DZAnalytics> weak = weak_from_this();
  logQueue_->asyncBarrier([weak] {
    auto self = weak.lock();
    if (!self || self->temporaryEvents_.empty()) return;
    self->saveLogNow(Value(platform::base::Array(std::move(self->temporaryEvents_))), DZLogTypeEvent);
    self->temporaryEvents_.clear();
  });
}

}  // namespace courier::map
