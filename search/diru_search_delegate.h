#pragma once

// What a search's user hears: one success operation per kind, or a failure.
// Every operation is optional and called on the main thread only. A
// delegate that overrides searchRequestDidFailWithError() or searchError()
// also overrides the paired respondsTo...() query to answer true; the
// message form is used only when the error form is not answered.

#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/base/object.h"
#include "search/diru_search_requests.h"
#include "search/diru_search_responses.h"

namespace courier::search {

class DIruSearchDelegate : public virtual platform::base::Object {
 public:
  ~DIruSearchDelegate() override = default;

  virtual void onPlaceSearchDone(const std::shared_ptr<DIruPlaceSearchRequest>&,
                                 const std::shared_ptr<DIruPlaceSearchResponse>&) {}
  virtual void onNavigationSearchDone(const std::shared_ptr<DIruNavigationSearchRequest>&,
                                      const std::shared_ptr<DIruNavigationSearchResponse>&) {}
  virtual void onInputTipsSearchDone(const std::shared_ptr<DIruInputTipsSearchRequest>&,
                                     const std::shared_ptr<DIruInputTipsSearchResponse>&) {}
  virtual void onGeocodeSearchDone(const std::shared_ptr<DIruGeocodeSearchRequest>&,
                                   const std::shared_ptr<DIruGeocodeSearchResponse>&) {}
  virtual void onReGeocodeSearchDone(const std::shared_ptr<DIruReGeocodeSearchRequest>&,
                                     const std::shared_ptr<DIruReGeocodeSearchResponse>&) {}
  virtual void onBusLineSearchDone(const std::shared_ptr<DIruBusLineSearchRequest>&,
                                   const std::shared_ptr<DIruBusLineSearchResponse>&) {}
  virtual void onBusStopSearchDone(const std::shared_ptr<DIruBusStopSearchRequest>&,
                                   const std::shared_ptr<DIruBusStopSearchResponse>&) {}
  virtual void onDistrictSearchDone(const std::shared_ptr<DIruDistrictSearchRequest>&,
                                    const std::shared_ptr<DIruDistrictSearchResponse>&) {}

  // Any search failed: the request object and an error of
  // "DIruSearchErrorDomain".
  virtual void searchRequestDidFailWithError(const std::shared_ptr<platform::base::Object>& /*request*/,
                                             const platform::base::Error& /*error*/) {}
  virtual bool respondsToSearchRequestDidFailWithError() const { return false; }
  // The same failure as "<domain> - <description>", for delegates without
  // the error form.
  virtual void searchError(const std::shared_ptr<platform::base::Object>& /*request*/,
                           const std::string& /*message*/) {}
  virtual bool respondsToSearchError() const { return false; }
};

}  // namespace courier::search
