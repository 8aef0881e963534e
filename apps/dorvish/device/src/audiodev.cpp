/*
 * Answers questions about audio devices by name, using one backend shared by the whole process and
 * replaceable at run time. Each rate lookup asks the backend for its device list anew and matches
 * names with outer spaces and tabs removed. Clock sources, channel names and the two setters have
 * fixed answers that do not consult the backend.
 */
#include "dorvish/audiodev.h"

#include <mutex>
#include <optional>

namespace kelvane_audiodev {
namespace {

std::mutex gMutex;
std::shared_ptr<Backend> gBackend;

std::optional<Device> FindDevice(const std::string& wanted) {
  std::shared_ptr<Backend> backend;
  {
    // Only the pointer is copied under the lock: the device query then runs unlocked, and the copy
    // keeps this backend alive if SetBackend replaces it meanwhile.
    std::lock_guard lock(gMutex);
    backend = gBackend;
  }
  if (!backend) return std::nullopt;
  const std::string name = Trim(wanted);
  for (Device& d : backend->Devices())
    if (Trim(d.name) == name) return std::move(d);
  return std::nullopt;
}

}  // namespace

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(gMutex);
  gBackend = std::move(backend);
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

double NominalRate(const std::string& device) {
  const auto d = FindDevice(device);
  // 0 stands both for a device not found and for one without a known rate.
  return d ? d->nominalRate : 0;
}

std::vector<double> NominalRates(const std::string& device) {
  std::vector<double> rates;
  const auto d = FindDevice(device);
  if (!d) return rates;
  // A range of 44099 to 44099 still gives 44100, since 1 Hz is allowed at either end. The break
  // keeps overlapping ranges from listing a rate twice.
  for (double r : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    for (const auto& [lo, hi] : d->rateRanges)
      if (lo - 1 <= r && r <= hi + 1) {
        rates.push_back(r);
        break;
      }
  return rates;
}

bool SetNominalRate(const std::string&, double) { return false; }

ClockSources Clocks(const std::string&) { return {}; }

bool SetClock(const std::string&, uint32_t) { return false; }

std::vector<std::string> InputChannelNames(const std::string&, int count) {
  return std::vector<std::string>(size_t(count > 0 ? count : 0));
}

void KeepRunningInBackground() {}

}  // namespace kelvane_audiodev
