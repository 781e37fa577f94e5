// RVDataStack: the application template's data stack over one SQLite store,
// "Vantorel.sqlite" in the documents folder. Nothing of the application
// reads or writes it; each part is made on first use, so the store file is
// first created when saveContext() runs at termination. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"

struct sqlite3;

namespace courier::app {

inline constexpr const char* kDataStoreFileName = "Vantorel.sqlite";
inline constexpr const char* kDataStackErrorDomain = "YOUR_ERROR_DOMAIN";
inline constexpr int kDataStackErrorCode = 9999;

class RVDataStack {
 public:
  RVDataStack() = default;
  ~RVDataStack();
  RVDataStack(const RVDataStack&) = delete;
  RVDataStack& operator=(const RVDataStack&) = delete;

  static std::string applicationDocumentsDirectory();
  std::string storePath() const;

  // The open store (the coordinator), opened on first use; null when it
  // cannot be opened (lastError() says why).
  sqlite3* persistentStoreCoordinator();
  // Whether a context exists: it does once the store is open.
  bool managedObjectContext();
  // Changes waiting to be saved: the application makes none.
  bool hasChanges() const { return false; }
  // Opens the store (there are never changes to write). False (lastError()
  // set) when it cannot be opened.
  bool saveContext();
  const std::optional<platform::base::Error>& lastError() const { return lastError_; }

 private:
  sqlite3* db_ = nullptr;
  bool triedOpen_ = false;
  std::optional<platform::base::Error> lastError_;
};

}  // namespace courier::app
