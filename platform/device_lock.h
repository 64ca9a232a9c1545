#pragma once
// One process serves a modem. A desktop process and a machine-wide service may name the same device
// for different port locks, and two ports may name one device: the device itself is what they share,
// so a service process holds a flock on it while it checks at its start and whenever its modem thread
// has the channel open. Only a process that may open the device can hold it, so a user without access
// to the modem cannot keep its service down.

#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <string>

namespace dovrel::platform {

class DeviceLock {
public:
    DeviceLock() = default;

    // Opens the device (no controlling terminal, no wait for a carrier, no change of its settings)
    // and locks it without waiting. A device that is missing or that we may not open gives an empty
    // lock: the modem thread says why it cannot open it. A device that another process holds or has
    // opened exclusively fails with ErrorCode::locked and a text naming the device and the holder.
    static Result<DeviceLock> acquire(const std::string& device);

    bool held() const { return m_fd.valid(); }

private:
    explicit DeviceLock(runtime::UniqueFd fd) : m_fd(std::move(fd)) {}
    runtime::UniqueFd m_fd;
};

} // namespace dovrel::platform
