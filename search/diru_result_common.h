#pragma once

// Result objects shared by several search kinds: cities, suggestions, input
// tips, districts, photos and application links. Plain data holders: their
// properties are public members that converters fill once; afterwards they
// are only read, on any thread. An absent text, list or object is nil
// (nullopt or nullptr), numbers and flags start at 0 and false.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "search/diru_geometry.h"
#include "search/diru_values.h"

namespace courier::search {

class DIruDistrict;

class DIruCity : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText city;
  DIruText citycode;
  DIruText adcode;
  std::int64_t num = 0;
  DIruList<DIruDistrict> districts;
};

class DIruSuggestion : public platform::base::Object {
 public:
  std::string description() const override;

  DIruTextList keywords;
  DIruList<DIruCity> cities;
};

class DIruTip : public platform::base::Object {
 public:
  static std::shared_ptr<DIruTip> tipWithName(DIruText name, DIruText adcode, DIruText district);
  std::string description() const override;

  DIruText name;
  DIruText adcode;
  DIruText district;
};

class DIruDistrict : public platform::base::Object {
 public:
  static std::shared_ptr<DIruDistrict> districtWithName(DIruText name, DIruText adcode);
  std::string description() const override;

  DIruText name;
  DIruText adcode;
  DIruText citycode;
  std::shared_ptr<DIruGeoPoint> center;
  DIruTextList polylines;
  DIruText level;
  DIruList<DIruDistrict> districts;
};

class DIruPhoto : public platform::base::Object {
 public:
  static std::shared_ptr<DIruPhoto> photoWithTitle(DIruText title, DIruText url, DIruText provider);
  std::string description() const override;

  DIruText title;
  DIruText url;
  DIruText provider;
};

class DIruAppUrl : public platform::base::Object {
 public:
  static std::shared_ptr<DIruAppUrl> appUrlWithAndroid(DIruText android, DIruText ios, DIruText wp);
  std::string description() const override;

  DIruText android;
  DIruText ios;
  DIruText wp;
};

}  // namespace courier::search
