// Views written to and read from the platform's keyed archive, and layout
// files (such an archive on disk) loaded into a view tree.
//
// A view is kept as a record: its class name, frame, tag, hidden, alpha,
// background colour, autoresizing mask and subviews (records in turn). A
// class name is made through the registry: registerViewClass() ties a name
// to a maker, which makes the view and runs its initWithCoder() (the base
// View's, then the class's own set-up). Records of unregistered classes are
// written as "View".
//
// A layout file is outside input: whatever it holds, loading gives a view
// tree or a named error (ViewArchiveErrorDomain), never a crash. Nesting and
// the number of views are capped, numbers must be finite and in range, and
// an unknown class name is an error rather than a guess.
//
// Main thread only (views are made).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace platform::ui {

class View;

inline constexpr const char* ViewArchiveErrorDomain = "ViewArchiveErrorDomain";

enum class ViewArchiveErrorCode {
  NotALayout = 1,     // not an archive of views, or a record that is not one
  UnknownClass = 2,   // a class name no maker is registered for
  TooDeep = 3,        // nested deeper than kMaximumViewDepth
  TooManyViews = 4,   // more than kMaximumViewCount views
  InvalidValue = 5,   // a number that is not finite or out of range
  FileRead = 6,
  FileWrite = 7,
};

inline constexpr std::size_t kMaximumViewDepth = 64;
inline constexpr std::size_t kMaximumViewCount = 10000;
// The class name of a plain view's record.
inline constexpr const char* kPlainViewClassName = "View";

// The reading side, handed to View::initWithCoder: one view's record.
class ViewCoder {
 public:
  bool containsValueForKey(const std::string& key) const { return record_.contains(key); }
  const base::Value& valueForKey(const std::string& key) const { return record_.get(key); }
  // A number under `key`, else `fallback`; a number that is not finite
  // fails the whole load (and gives `fallback`).
  double decodeDouble(const std::string& key, double fallback = 0) const;
  std::int64_t decodeInteger(const std::string& key, std::int64_t fallback = 0) const;
  bool decodeBool(const std::string& key, bool fallback = false) const;
  // [x, y, width, height]; nullopt when absent, failing when malformed.
  std::optional<graphics::Rect> decodeRect(const std::string& key) const;
  // [red, green, blue, alpha], each 0...1; nullopt when absent.
  std::optional<graphics::Color> decodeColor(const std::string& key) const;
  // The views of the record's "subviews", each made through the registry.
  std::vector<std::shared_ptr<View>> decodeSubviews() const;

  // Marks the load failed (the first failure is kept).
  void fail(ViewArchiveErrorCode code, const std::string& description) const;
  bool failed() const;

  struct Session;
  ViewCoder(const base::Dictionary& record, Session& session, std::size_t depth)
      : record_(record), session_(session), depth_(depth) {}

 private:
  const base::Dictionary& record_;
  Session& session_;
  std::size_t depth_;
};

// The writing side, handed to View::encodeWithCoder.
class ViewEncoder {
 public:
  void encodeValue(const std::string& key, base::Value value) { record_.set(key, std::move(value)); }
  void encodeRect(const std::string& key, const graphics::Rect& rect);
  void encodeColor(const std::string& key, const graphics::Color& color);
  void removeValueForKey(const std::string& key) { record_.remove(key); }
  // The records of `views`, under "subviews".
  void encodeSubviews(const std::vector<std::shared_ptr<View>>& views);
  const base::Dictionary& record() const { return record_; }

 private:
  base::Dictionary record_;
};

// Makes a view of a registered class and runs its initWithCoder().
using ViewMaker = std::function<std::shared_ptr<View>(const ViewCoder& coder)>;
// Ties `name` to `maker`; views whose dynamic type is `type` are written
// under `name`. A later registration of a name replaces the earlier one.
void registerViewClass(const std::string& name, std::type_index type, ViewMaker maker);
// The usual maker: a default-constructed T through View::createWithCoder.
template <class T>
void registerViewClass(const std::string& name);

// The record of `root` and its subviews, as a value of the keyed archive.
base::Value archivedViewTree(const View& root);
// The view tree of an archived value.
base::ErrorOr<std::shared_ptr<View>> viewTreeFromArchive(const base::Value& archive);

// Layout files: keyed archives of a view tree.
std::optional<base::Error> writeLayoutFile(const View& root, const std::filesystem::path& file);
base::ErrorOr<std::shared_ptr<View>> loadLayoutFile(const std::filesystem::path& file);

}  // namespace platform::ui

#include "platform/ui/views/view.h"  // IWYU pragma: keep (registerViewClass<T>)

template <class T>
void platform::ui::registerViewClass(const std::string& name) {
  registerViewClass(name, std::type_index(typeid(T)),
                    [](const ViewCoder& coder) -> std::shared_ptr<View> { return View::createWithCoder<T>(coder); });
}
