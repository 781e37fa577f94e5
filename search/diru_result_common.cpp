/*
 * Gives the shared result types their description text and small factories. Each factory makes a
 * fresh object, moves the given texts into it and leaves every other member at its default. A
 * district made by districtWithName therefore has no citycode, center, polylines, level or
 * sub-districts until a converter fills them.
 */
#include "search/diru_result_common.h"

#include "platform/base/strings.h"
#include "search/diru_description.h"

namespace courier::search {

using platform::base::formatString;

std::string DIruCity::description() const {
  // The districts list is labelled "district" in lower case, unlike the "District" label that
  // DIruDistrict uses for its sub-districts.
  return formatString("{city: %@, citycode: %@, adcode: %@, num: %ld, Districts: [%@]}", describeText(city),
                      describeText(citycode), describeText(adcode), num, describeList("district", districts));
}

std::string DIruSuggestion::description() const {
  return formatString("{keywords:[%@], cities:[%@]}", describeTextList("Key", keywords),
                      describeList("City", cities));
}

// Texts are taken by value and moved, so callers passing temporaries or std::move pay no copy.
std::shared_ptr<DIruTip> DIruTip::tipWithName(DIruText name, DIruText adcode, DIruText district) {
  auto tip = std::make_shared<DIruTip>();
  tip->name = std::move(name);
  tip->adcode = std::move(adcode);
  tip->district = std::move(district);
  return tip;
}

std::string DIruTip::description() const {
  return formatString("{name: %@, adcode: %@, district: %@}", describeText(name), describeText(adcode),
                      describeText(district));
}

std::shared_ptr<DIruDistrict> DIruDistrict::districtWithName(DIruText name, DIruText adcode) {
  auto district = std::make_shared<DIruDistrict>();
  district->name = std::move(name);
  district->adcode = std::move(adcode);
  return district;
}

std::string DIruDistrict::description() const {
  // Each sub-district is itself a district whose description lists its own sub-districts, so the
  // text grows with the depth of the tree.
  return formatString(
      "{name: %@, adcode: %@, citycode: %@, center: %@, polyline: [%@], level: %@, subDistricts: [%@]}",
      describeText(name), describeText(adcode), describeText(citycode), center, describeWholeList(polylines),
      describeText(level), describeList("District", districts));
}

std::shared_ptr<DIruPhoto> DIruPhoto::photoWithTitle(DIruText title, DIruText url, DIruText provider) {
  auto photo = std::make_shared<DIruPhoto>();
  photo->title = std::move(title);
  photo->url = std::move(url);
  photo->provider = std::move(provider);
  return photo;
}

std::string DIruPhoto::description() const {
  return formatString("{title: %@, url: %@, provider: %@}", describeText(title), describeText(url),
                      describeText(provider));
}

std::shared_ptr<DIruAppUrl> DIruAppUrl::appUrlWithAndroid(DIruText android, DIruText ios, DIruText wp) {
  auto appUrl = std::make_shared<DIruAppUrl>();
  appUrl->android = std::move(android);
  appUrl->ios = std::move(ios);
  appUrl->wp = std::move(wp);
  return appUrl;
}

std::string DIruAppUrl::description() const {
  return formatString("{android: %@, ios: %@, wp: %@}", describeText(android), describeText(ios),
                      describeText(wp));
}

}  // namespace courier::search
