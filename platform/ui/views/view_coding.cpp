/*
 * Reads view trees from keyed-archive dictionaries and writes them back. loadLayoutFile unarchives
 * a file, and viewTreeFromArchive checks the format and calls makeView for the root. makeView
 * looks the record's class name up in the registry and calls its maker with a ViewCoder. The maker
 * runs initWithCoder, where decodeSubviews calls makeView again one level deeper. One Session is
 * shared by the whole tree; it counts views and keeps the first failure, and any failure discards
 * the tree. Writing goes the other way, through encodeWithCoder, encodeSubviews and encodeView.
 */
#include "platform/ui/views/view_coding.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/base/keyed_archive.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// Coordinates beyond this are no layout anyone drew.
constexpr double kMaximumCoordinate = 1e7;
constexpr const char* kClassKey = "class";
constexpr const char* kSubviewsKey = "subviews";
constexpr const char* kRootKey = "view";
constexpr const char* kFormatKey = "layout";
// An archive whose "layout" entry differs from this number is refused whole.
constexpr std::int64_t kFormat = 1;

// Names to makers serve reading; dynamic types to names serve writing.
struct Registry {
  std::map<std::string, ViewMaker> makers;
  std::map<std::type_index, std::string> names;
};

Registry& registry() {
  // Built once and never freed; only the plain View class is registered at the start.
  static Registry* classes = [] {
    auto* r = new Registry;
    r->makers[kPlainViewClassName] = [](const ViewCoder& coder) { return View::createWithCoder<View>(coder); };
    r->names.emplace(std::type_index(typeid(View)), kPlainViewClassName);
    return r;
  }();
  return *classes;
}

base::Error archiveError(ViewArchiveErrorCode code, const std::string& description) {
  return base::Error(ViewArchiveErrorDomain, static_cast<std::int64_t>(code), description);
}

// Empty unless `value` is an array of exactly `count` numbers: [0, 0, "a", 1] gives empty, so
// callers test the size.
std::vector<double> numbers(const base::Value& value, std::size_t count) {
  std::vector<double> out;
  const base::Array* array = value.asArray();
  if (!array || array->size() != count) return out;
  for (const auto& item : *array) {
    if (!item.isInteger() && !item.isDouble()) return {};
    out.push_back(item.doubleValue());
  }
  return out;
}

base::Dictionary encodeView(const View& view) {
  ViewEncoder encoder;
  view.encodeWithCoder(encoder);
  return encoder.record();
}

}  // namespace

// views counts every record entered, including ones that then fail.
struct ViewCoder::Session {
  std::size_t views = 0;
  std::optional<base::Error> failure;
};

// --- Reading ---

void ViewCoder::fail(ViewArchiveErrorCode code, const std::string& description) const {
  // The first error wins; later failures, such as those of parents after a child failed, keep it.
  if (!session_.failure) session_.failure = archiveError(code, description);
}

bool ViewCoder::failed() const { return session_.failure.has_value(); }

double ViewCoder::decodeDouble(const std::string& key, double fallback) const {
  const base::Value& value = record_.get(key);
  // A missing or non-number value quietly gives the fallback; only infinite or NaN numbers are
  // recorded as failures.
  if (!value.isNumber()) return fallback;
  const double d = value.doubleValue();
  if (!std::isfinite(d)) {
    fail(ViewArchiveErrorCode::InvalidValue, "\"" + key + "\" is not a finite number");
    return fallback;
  }
  return d;
}

std::int64_t ViewCoder::decodeInteger(const std::string& key, std::int64_t fallback) const {
  const base::Value& value = record_.get(key);
  if (!value.isInteger() && !value.isBool()) return fallback;
  return value.integerValue();
}

bool ViewCoder::decodeBool(const std::string& key, bool fallback) const {
  const base::Value& value = record_.get(key);
  return value.isNumber() ? value.boolValue() : fallback;
}

std::optional<g::Rect> ViewCoder::decodeRect(const std::string& key) const {
  // An absent key is no error. A present bad one is: [10, 20, -5, 30] fails on the negative width,
  // and [0, 0, 1e8, 1] fails on range.
  if (!record_.contains(key)) return std::nullopt;
  const std::vector<double> n = numbers(record_.get(key), 4);
  const bool sane = n.size() == 4 && std::all_of(n.begin(), n.end(), [](double d) {
                      return std::isfinite(d) && std::fabs(d) <= kMaximumCoordinate;
                    }) && n[2] >= 0 && n[3] >= 0;
  if (!sane) {
    fail(ViewArchiveErrorCode::InvalidValue, "\"" + key + "\" is not a rectangle within range");
    return std::nullopt;
  }
  return g::makeRect(n[0], n[1], n[2], n[3]);
}

std::optional<g::Color> ViewCoder::decodeColor(const std::string& key) const {
  if (!record_.contains(key)) return std::nullopt;
  const std::vector<double> n = numbers(record_.get(key), 4);
  // Each component must lie in 0..1; NaN fails both comparisons and is refused.
  const bool sane = n.size() == 4 && std::all_of(n.begin(), n.end(), [](double d) { return d >= 0 && d <= 1; });
  if (!sane) {
    fail(ViewArchiveErrorCode::InvalidValue, "\"" + key + "\" is not a colour");
    return std::nullopt;
  }
  return g::Color{n[0], n[1], n[2], n[3]};
}

namespace {

std::shared_ptr<View> makeView(const base::Value& value, ViewCoder::Session& session, std::size_t depth) {
  auto fail = [&](ViewArchiveErrorCode code, const std::string& description) -> std::shared_ptr<View> {
    if (!session.failure) session.failure = archiveError(code, description);
    return nullptr;
  };
  if (session.failure) return nullptr;
  // Depth and count are checked before the record is read, so an oversized tree stops early; the
  // root is depth 0.
  if (depth > kMaximumViewDepth) return fail(ViewArchiveErrorCode::TooDeep, "views nested too deep");
  if (++session.views > kMaximumViewCount) return fail(ViewArchiveErrorCode::TooManyViews, "too many views");
  const base::Dictionary* record = value.asDictionary();
  if (!record) return fail(ViewArchiveErrorCode::NotALayout, "a view record is not a dictionary");
  const std::string* name = record->get(kClassKey).asString();
  if (!name) return fail(ViewArchiveErrorCode::NotALayout, "a view record names no class");
  ViewMaker maker;
  {
    auto& makers = registry().makers;
    auto it = makers.find(*name);
    if (it == makers.end()) return fail(ViewArchiveErrorCode::UnknownClass, "no view class \"" + *name + "\"");
    maker = it->second;
  }
  ViewCoder coder(*record, session, depth);
  auto view = maker(coder);
  // Decoders only record failures and return fallbacks, so a view built despite one is dropped
  // here along with the subviews already added to it.
  if (session.failure) return nullptr;
  if (!view) return fail(ViewArchiveErrorCode::NotALayout, "class \"" + *name + "\" made no view");
  return view;
}

}  // namespace

std::vector<std::shared_ptr<View>> ViewCoder::decodeSubviews() const {
  std::vector<std::shared_ptr<View>> views;
  const base::Value& list = record_.get(kSubviewsKey);
  // A null value means no subviews and no error.
  if (list.isNull()) return views;
  const base::Array* array = list.asArray();
  if (!array) {
    fail(ViewArchiveErrorCode::NotALayout, "\"subviews\" is not a list");
    return views;
  }
  for (const auto& item : *array) {
    auto view = makeView(item, session_, depth_ + 1);
    // The failure is already in the session, so the enclosing makeView returns null as well.
    if (!view) return {};
    views.push_back(std::move(view));
  }
  return views;
}

// --- Writing ---

void ViewEncoder::encodeRect(const std::string& key, const g::Rect& rect) {
  // The order x, y, width, height is the one decodeRect reads.
  encodeValue(key, base::Value::array({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}));
}

void ViewEncoder::encodeColor(const std::string& key, const g::Color& color) {
  encodeValue(key, base::Value::array({color.red, color.green, color.blue, color.alpha}));
}

void ViewEncoder::encodeSubviews(const std::vector<std::shared_ptr<View>>& views) {
  base::Array records;
  records.reserve(views.size());
  // Recurses through each subview's encodeWithCoder.
  for (const auto& view : views) records.emplace_back(encodeView(*view));
  encodeValue(kSubviewsKey, base::Value(std::move(records)));
}

// --- The registry ---

void registerViewClass(const std::string& name, std::type_index type, ViewMaker maker) {
  auto& r = registry();
  // Registering a name again replaces its maker, and the type maps to the latest name.
  r.makers[name] = std::move(maker);
  r.names[type] = name;
}

// --- The base view's record ---

void View::initWithCoder(const ViewCoder& coder) {
  // An absent or invalid frame yields the empty rectangle; the invalid case is also recorded as a
  // failure.
  View::initWithFrame(coder.decodeRect("frame").value_or(g::Rect{}));
  setTag(static_cast<long>(coder.decodeInteger("tag")));
  // Only true is applied, so a missing or false value leaves the view as created.
  if (coder.decodeBool("hidden")) setHidden(true);
  // Out-of-range alpha is clamped: 1.7 becomes 1.0 and -0.2 becomes 0.0; a missing alpha is 1.0.
  setAlpha(std::clamp(coder.decodeDouble("alpha", 1.0), 0.0, 1.0));
  setBackgroundColor(coder.decodeColor("backgroundColor"));
  // Keeps the six autoresizing bits: 0x42 becomes 0x02, the flexible width flag.
  setAutoresizingMask(static_cast<AutoresizingMask>(coder.decodeInteger("autoresizingMask")) & 0x3fu);
  // An empty list is returned on failure, so no subviews are added then.
  for (const auto& subview : coder.decodeSubviews()) addSubview(subview);
}

void View::encodeWithCoder(ViewEncoder& coder) const {
  const auto& names = registry().names;
  // Looks up the dynamic type; an unregistered subclass is written under the plain view name and
  // reads back as a plain View.
  auto it = names.find(std::type_index(typeid(*this)));
  coder.encodeValue(kClassKey, it != names.end() ? it->second : std::string(kPlainViewClassName));
  coder.encodeRect("frame", frame());
  coder.encodeValue("tag", static_cast<long long>(tag()));
  coder.encodeValue("hidden", isHidden());
  coder.encodeValue("alpha", alpha());
  // Omitted when there is none, so reading it back sets no colour.
  if (auto color = backgroundColor()) coder.encodeColor("backgroundColor", *color);
  coder.encodeValue("autoresizingMask", static_cast<long long>(autoresizingMask()));
  coder.encodeSubviews(subviews());
}

// --- Archives and files ---

base::Value archivedViewTree(const View& root) {
  return base::Value::dictionary({{kFormatKey, kFormat}, {kRootKey, base::Value(encodeView(root))}});
}

base::ErrorOr<std::shared_ptr<View>> viewTreeFromArchive(const base::Value& archive) {
  assertMainThread();
  // Needs a dictionary, the current format number and a root record.
  if (!archive.isDictionary() || archive[kFormatKey].integerValue() != kFormat || !archive.contains(kRootKey)) {
    return archiveError(ViewArchiveErrorCode::NotALayout, "not an archive of views");
  }
  ViewCoder::Session session;
  auto root = makeView(archive[kRootKey], session, 0);
  // Any failure in the tree returns the error and no partial tree.
  if (session.failure) return *session.failure;
  return root;
}

std::optional<base::Error> writeLayoutFile(const View& root, const std::filesystem::path& file) {
  if (auto error = base::archiveToFile(archivedViewTree(root), file)) {
    base::Error failure = archiveError(ViewArchiveErrorCode::FileWrite, "cannot write " + file.string());
    failure.setUnderlyingError(*error);
    return failure;
  }
  return std::nullopt;
}

base::ErrorOr<std::shared_ptr<View>> loadLayoutFile(const std::filesystem::path& file) {
  auto archive = base::unarchiveFile(file);
  if (!archive) {
    // Only a read failure counts as FileRead; every other unarchive error is reported as not a
    // layout, with the cause kept as the underlying error.
    const bool unreadable = archive.error().code() == static_cast<std::int64_t>(base::KeyedArchiveErrorCode::FileRead);
    base::Error failure = archiveError(unreadable ? ViewArchiveErrorCode::FileRead : ViewArchiveErrorCode::NotALayout,
                                       (unreadable ? "cannot read " : "not a layout file: ") + file.string());
    failure.setUnderlyingError(archive.error());
    return failure;
  }
  return viewTreeFromArchive(*archive);
}

}  // namespace platform::ui
