#pragma once

// Stand-ins for NetworkManager and ModemManager on a private D-Bus bus that
// the process takes for its system bus (DBUS_SYSTEM_BUS_ADDRESS, put back
// when the object goes). NetworkManager answers GetDeviceByIpIface and each
// device's DeviceType and Metered, and has one active connection (its
// primary) whose DHCPv4 options may carry option 252 ("wpad"); ModemManager answers GetManagedObjects with one modem
// whose 3GPP interface carries the operator name. Served on a thread of
// their own.

#include <map>
#include <memory>
#include <string>

#include "tests/support/bus_service_thread.h"

namespace courier::testing {

class NetworkServicesStandIn {
 public:
  // A NetworkManager device: its NM_DEVICE_TYPE and NM_METERED values.
  struct Device {
    unsigned type = 0;
    unsigned metered = 0;
  };
  struct Options {
    bool networkManager = true;
    std::map<std::string, Device> devices;  // by interface name
    std::string wpad;                       // the connection's option 252; empty: none
    bool modemManager = true;
    std::string operatorName;
  };
  // nullptr (with `why`) when the bus or the services do not come up.
  static std::unique_ptr<NetworkServicesStandIn> start(const Options& options, std::string* why);
  ~NetworkServicesStandIn();
  NetworkServicesStandIn(const NetworkServicesStandIn&) = delete;
  NetworkServicesStandIn& operator=(const NetworkServicesStandIn&) = delete;

  struct State;

 private:
  NetworkServicesStandIn() = default;
  std::shared_ptr<State> state_;
  std::unique_ptr<BusServiceThread> service_;  // after state_: stops serving before it goes
};

}  // namespace courier::testing
