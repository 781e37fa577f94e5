/*
 * Opens the single SQLite store lazily and reports whether it is open. persistentStoreCoordinator
 * makes the only open attempt, and managedObjectContext and saveContext both go through it. The
 * handle is cached in db_, and triedOpen_ makes a failed attempt final, so lastError_ keeps the
 * first failure. The destructor closes a kept handle.
 */
#include "app/rv_data_stack.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/base/app_folders.h"
#include "platform/base/log.h"

namespace courier::app {

namespace base = platform::base;

RVDataStack::~RVDataStack() {
  if (db_) sqlite3_close(db_);
}

std::string RVDataStack::applicationDocumentsDirectory() { return base::AppFolders::documents(); }

std::string RVDataStack::storePath() const {
  return (std::filesystem::path(applicationDocumentsDirectory()) / kDataStoreFileName).string();
}

sqlite3* RVDataStack::persistentStoreCoordinator() {
  // A failure is not retried: once the first attempt has returned null, every later call returns
  // null at once without touching the file.
  if (db_ || triedOpen_) return db_;
  triedOpen_ = true;
  std::error_code ec;
  // A failure to make the folder is not reported here. If the folder is still missing, the open
  // below fails and is reported instead.
  std::filesystem::create_directories(applicationDocumentsDirectory(), ec);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(storePath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // An empty SQLite file is only written once something is in it: the
  // store's own version marks it as made.
  const int rcInit = rc == SQLITE_OK ? sqlite3_exec(db, "PRAGMA user_version = 1;", nullptr, nullptr, nullptr) : rc;
  if (rc != SQLITE_OK || rcInit != SQLITE_OK) {
    // The SQLite error uses the handle's message when a handle exists, otherwise the text for the
    // open code. It becomes the underlying error of the domain error built next.
    base::Error storeError("SQLite", rcInit, std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // sqlite3_open_v2 can return a handle even when it fails, so that handle is closed here and
    // never kept in db_.
    if (db) sqlite3_close(db);
    base::Error error(kDataStackErrorDomain, kDataStackErrorCode);
    error.setUserInfoValue(base::Error::LocalizedDescriptionKey, "Failed to initialize the application's saved data");
    error.setUserInfoValue(base::Error::LocalizedFailureReasonKey,
                           "There was an error creating or loading the application's saved data.");
    error.setUnderlyingError(storeError);
    lastError_ = error;
    base::log("data stack: %s (%s)", error.description().c_str(), storeError.description().c_str());
    return nullptr;
  }
  db_ = db;
  return db_;
}

bool RVDataStack::managedObjectContext() { return persistentStoreCoordinator() != nullptr; }

bool RVDataStack::saveContext() {
  // Opening the store is the whole save: the application never makes a
  // change to write.
  return managedObjectContext();
}

}  // namespace courier::app
