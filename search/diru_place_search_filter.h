#pragma once

// The place search's filter: star rating, cost (one value or a range) and
// required content, turned into the service's filter text. A value object:
// copy() gives an independent filter. One thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/object.h"

namespace courier::search {

// Bits of DIruPlaceSearchFilter::requireFilter.
enum DIruRequireFilter : std::uint64_t {
  DIruRequireNone = 0,
  DIruRequireGroupbuy = 1 << 0,
  DIruRequireDiscount = 1 << 1,
  DIruRequireMealOrdering = 1 << 2,
};

class DIruPlaceSearchFilter : public platform::base::Object {
 public:
  // 1 to 5; 0 or more than 5 means no star condition.
  std::uint64_t starFilter() const { return starFilter_; }
  void setStarFilter(std::uint64_t value) { starFilter_ = value; }
  // One number is a single cost, two or more a range (the first two count).
  const std::optional<std::vector<double>>& costFilter() const { return costFilter_; }
  void setCostFilter(std::optional<std::vector<double>> value) { costFilter_ = std::move(value); }
  // DIruRequireFilter bits; bits above 2 are ignored.
  std::uint64_t requireFilter() const { return requireFilter_; }
  void setRequireFilter(std::uint64_t value) { requireFilter_ = value; }

  // "groupbuy:1|discount:1|meal_ordering:1|cost:a,b|star:n", the parts that
  // apply, in that order; empty when none does.
  std::string filterString() const;
  // The filter text and the description name of bit `index` (0 to 2); a
  // larger index raises the assertion "filterArray index error!".
  static std::string getRequireFilterString(std::size_t index);
  static std::string getDescriptionFilterString(std::size_t index);

  std::shared_ptr<DIruPlaceSearchFilter> copy() const;
  std::string description() const override;

 private:
  std::uint64_t starFilter_ = 0;
  std::optional<std::vector<double>> costFilter_;
  std::uint64_t requireFilter_ = 0;
};

}  // namespace courier::search
