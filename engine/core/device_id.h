#pragma once
// The device's unique identifier: 32 lowercase hexadecimal characters from the operating
// system's random source (never the seedable game random, so seeded runs do not share one
// identity), made at first launch and kept in the data folder as device_id.txt.
#include <string>

namespace zest {

// The identifier kept in the current data folder (Application::dataDir()). Made and stored on
// first use; a damaged file is set aside (device_id.txt.corrupt-<time>) with one warning and
// a new identity made. With no data folder the identity lasts for the process only.
std::string DeviceUniqueIdentifier();
// Whether s is an identifier of that form.
bool IsDeviceIdentifier(const std::string& s);

}  // namespace zest
