/*
 * Turns the place filter's star, cost and require bits into the service's filter text and into a
 * readable description. Two parallel tables hold, for each require bit, its filter text and its
 * description name, both indexed by bit number, and both getters check the index against them.
 */
#include "search/diru_place_search_filter.h"

#include <array>

#include "platform/base/exceptions.h"
#include "platform/base/strings.h"

namespace courier::search {

using platform::base::formatString;

namespace {

// Index i matches bit 1 << i of DIruRequireFilter, so the two tables must keep the same length and
// order.
constexpr std::array<const char*, 3> kRequireFilterTexts = {"groupbuy:1", "discount:1", "meal_ordering:1"};
constexpr std::array<const char*, 3> kRequireFilterNames = {"DIruRequireGroupbuy", "DIruRequireDiscount",
                                                            "DIruRequireMealOrdering"};

// Any index from 3 up throws instead of reading past the tables.
void checkIndex(std::size_t index) {
  if (index >= kRequireFilterTexts.size()) {
    throw platform::base::NamedException(platform::base::InternalInconsistencyException, "filterArray index error!");
  }
}

}  // namespace

std::string DIruPlaceSearchFilter::getRequireFilterString(std::size_t index) {
  checkIndex(index);
  return kRequireFilterTexts[index];
}

std::string DIruPlaceSearchFilter::getDescriptionFilterString(std::size_t index) {
  checkIndex(index);
  return kRequireFilterNames[index];
}

// Each part is added with a leading "|", and the first one is cut at the end. For example,
// requireFilter 5 (bits 0 and 2), cost {50.4} and star 3 build
// "|groupbuy:1|meal_ordering:1|cost:50|star:3", which is returned without its first "|".
std::string DIruPlaceSearchFilter::filterString() const {
  std::string s;
  for (std::size_t bit = 0; bit < kRequireFilterTexts.size(); ++bit) {
    if (requireFilter_ & (1u << bit)) s += "|" + getRequireFilterString(bit);
  }
  // %.0f rounds each cost to a whole number: {99.6, 200.3} gives "cost:100,200". An empty vector
  // adds nothing.
  if (costFilter_ && costFilter_->size() == 1) {
    s += formatString("|cost:%.0f", (*costFilter_)[0]);
  } else if (costFilter_ && costFilter_->size() >= 2) {
    s += formatString("|cost:%.0f,%.0f", (*costFilter_)[0], (*costFilter_)[1]);
  }
  if (starFilter_ >= 1 && starFilter_ <= 5) s += formatString("|star:%lu", starFilter_);
  return s.empty() ? s : s.substr(1);
}

// costFilter_ gets its own vector, so changing one filter's costs leaves the other's alone.
std::shared_ptr<DIruPlaceSearchFilter> DIruPlaceSearchFilter::copy() const {
  auto filter = std::make_shared<DIruPlaceSearchFilter>();
  filter->requireFilter_ = requireFilter_;
  filter->starFilter_ = starFilter_;
  if (costFilter_) filter->costFilter_ = std::vector<double>(*costFilter_);
  return filter;
}

std::string DIruPlaceSearchFilter::description() const {
  // Costs print with two decimals, and a missing first or second value prints as nil.
  auto cost = [this](std::size_t i) {
    return costFilter_ && costFilter_->size() > i ? formatString("%.2f", (*costFilter_)[i]) : std::string("nil");
  };
  std::string names;
  for (std::size_t bit = 0; bit < kRequireFilterNames.size(); ++bit) {
    if (!(requireFilter_ & (1u << bit))) continue;
    if (!names.empty()) names += "|";
    names += kRequireFilterNames[bit];
  }
  // Set bits are joined by "|" in bit order; when no bit is set, the name DIruRequireNone is shown
  // instead.
  if (names.empty()) names = "DIruRequireNone";
  return formatString("DIruPlaceSearchFilter: star: %lu, cost:[%@,%@], requireFilter:[%@]", starFilter_, cost(0),
                      cost(1), names);
}

}  // namespace courier::search
