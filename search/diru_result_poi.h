/*
 * Declares the result objects that describe a point of interest as a tree of Object subclasses,
 * each holding only public fields and overriding description. DIruPOI is the root. Besides its own
 * text, location and ranking fields, it points to a business extension, a rich content of
 * group-buy and discount lists, and a deep content. The deep content in turn points to dining,
 * hotel, scenic and cinema parts; hotel content nests a list of rooms, and cinema content nests
 * movies that each list tickets. Nested parts are held by shared_ptr and may be null, and numbers
 * and flags default to zero or false, so an unset field reads as 0.
 */
#pragma once

// Result objects of a point of interest: the POI itself, its business
// extension, its rich content (group buys, discounts) and its deep content
// (dining, hotel with rooms, scenic spot, cinema with movies and tickets).
// Plain data holders as described in diru_result_common.h.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "search/diru_geometry.h"
#include "search/diru_result_common.h"
#include "search/diru_values.h"

namespace courier::search {

// Business summary of a POI. Its hotel, dining, cinema and scenic fields sit side by side, and no
// field says which of them apply. starForHotel is unsigned while DIruHotelDeepContent::star is
// signed, so a negative star copied across would wrap to a huge value.
class DIruBizExtention : public platform::base::Object {
 public:
  std::string description() const override;

  double rating = 0;
  double cost = 0;
  double lowestPriceForHotel = 0;
  std::uint64_t starForHotel = 0;
  bool mealOrderingForDining = false;
  bool seatOrderingForCinema = false;
  bool ticketOrderingForScenic = false;
  // hasGroupbuy and hasDiscount are plain flags, not derived from DIruRichContent's lists, and
  // nothing here keeps them in step.
  bool hasGroupbuy = false;
  bool hasDiscount = false;
};

// One group-buy offer. discount is stored as a value and not computed from originalPrice and
// groupbuyPrice, so nothing recomputes it when the prices change.
class DIruGroupBuy : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText typeCode;
  DIruText type;
  DIruText detail;
  // Times are kept as text as received; startTime is neither parsed nor checked against endTime
  // here.
  DIruText startTime;
  DIruText endTime;
  std::int64_t num = 0;
  std::int64_t soldNum = 0;
  double originalPrice = 0;
  double groupbuyPrice = 0;
  double discount = 0;
  DIruText ticketAddress;
  DIruText ticketTel;
  DIruList<DIruPhoto> photos;
  DIruText url;
  DIruText provider;
};

class DIruDiscount : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText title;
  DIruText detail;
  DIruText startTime;
  DIruText endTime;
  std::int64_t soldNum = 0;
  DIruList<DIruPhoto> photos;
  DIruText url;
  DIruText provider;
};

// Holds the lists of offers. DIruPOI::groupbuyNum and discountNum are separate fields, so their
// values need not equal these lists' lengths.
class DIruRichContent : public platform::base::Object {
 public:
  std::string description() const override;

  DIruList<DIruGroupBuy> groupbuys;
  DIruList<DIruDiscount> discounts;
};

// appUrl may stay null. opentime and opentimeGDF are two separate text fields kept side by side.
class DIruDiningDeepContent : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText cuisines;
  DIruText tag;
  double cpRating = 0;
  double tasteRating = 0;
  double environmentRating = 0;
  double serviceRating = 0;
  double cost = 0;
  DIruText recommend;
  DIruText atmosphere;
  DIruText addition;
  std::shared_ptr<DIruAppUrl> appUrl;
  DIruText orderingUrlWap;
  DIruText orderingUrlWeb;
  DIruText opentimeGDF;
  DIruText opentime;
};

// One bookable entry of DIruHotelDeepContent::rooms; guarantee defaults to false.
class DIruRoom : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText uid;
  DIruText type;
  DIruText name;
  double price = 0;
  DIruText breakfast;
  DIruText network;
  bool guarantee = false;
  DIruText tel;
  DIruText orderingUrlWap;
  DIruText orderingUrlWeb;
  DIruText provider;
};

class DIruHotelDeepContent : public platform::base::Object {
 public:
  std::string description() const override;

  std::int64_t star = 0;
  double lowestPrice = 0;
  double faciRating = 0;
  double healthRating = 0;
  double environmentRating = 0;
  double serviceRating = 0;
  DIruText traffic;
  DIruText addition;
  DIruList<DIruRoom> rooms;
};

class DIruScenicDeepContent : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText level;
  double price = 0;
  DIruText season;
  DIruText recommend;
  DIruText theme;
  DIruText orderingUrlWap;
  DIruText orderingUrlWeb;
  DIruText opentimeGDF;
  DIruText opentime;
};

// One showing of a DIruMovie. seatOrdering is kept per ticket, separately from
// DIruBizExtention::seatOrderingForCinema.
class DIruTicket : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText startTime;
  DIruText screen;
  DIruText lang;
  double price = 0;
  bool seatOrdering = false;
  DIruText orderingUrlWap;
  DIruText orderingUrlWeb;
};

class DIruMovie : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText name;
  DIruText uid;
  DIruText actors;
  DIruText director;
  DIruText type;
  std::int64_t length = 0;
  DIruList<DIruTicket> tickets;
};

class DIruCinemaDeepContent : public platform::base::Object {
 public:
  std::string description() const override;

  bool is3D = false;
  DIruText parking;
  DIruText opentimeGDF;
  DIruText opentime;
  DIruList<DIruMovie> movies;
};

// Common part of deep content with four typed pointers. Nothing in this type forces exactly one of
// deepDining, deepHotel, deepScenic and deepCinema to be set, and type is free text not tied to
// which pointer is filled, so readers must null-check each one.
class DIruDeepContent : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText type;
  DIruText intro;
  double rating = 0;
  DIruText provider;
  DIruList<DIruPhoto> photos;
  std::shared_ptr<DIruDiningDeepContent> deepDining;
  std::shared_ptr<DIruHotelDeepContent> deepHotel;
  std::shared_ptr<DIruScenicDeepContent> deepScenic;
  std::shared_ptr<DIruCinemaDeepContent> deepCinema;
};

// location, enterLocation and exitLocation are three separate geo points, each possibly null;
// distance, weight and match are stored as given.
class DIruPOI : public platform::base::Object {
 public:
  std::string description() const override;

  DIruText uid;
  DIruText name;
  DIruText type;
  std::shared_ptr<DIruGeoPoint> location;
  DIruText address;
  DIruText tel;
  std::int64_t distance = 0;
  DIruText postcode;
  DIruText website;
  DIruText email;
  DIruText province;
  DIruText pcode;
  DIruText city;
  DIruText citycode;
  DIruText district;
  DIruText adcode;
  DIruText gridcode;
  DIruText navipoiid;
  std::shared_ptr<DIruGeoPoint> enterLocation;
  std::shared_ptr<DIruGeoPoint> exitLocation;
  double weight = 0;
  double match = 0;
  std::int64_t recommend = 0;
  DIruText timestamp;
  DIruText direction;
  bool hasIndoorMap = false;
  DIruText indoorMapProvider;
  DIruText businessArea;
  std::int64_t groupbuyNum = 0;
  std::int64_t discountNum = 0;
  // Each of the three nested parts may be null, so code walking from a POI down to its rooms or
  // tickets must check every level.
  std::shared_ptr<DIruBizExtention> bizExtention;
  std::shared_ptr<DIruRichContent> richContent;
  std::shared_ptr<DIruDeepContent> deepContent;
};

}  // namespace courier::search
