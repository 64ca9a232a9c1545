#pragma once
// Qt's platform start ends the process by abort when no platform could start. While a guard lives, a
// fatal message of Qt ends the process instead with exit code 1 and one line that names the platform;
// the other messages of the start are held and given to Qt's handler when the guard ends.
//
//   PlatformStartGuard guard("xcb");
//   QApplication app(argc, argv);

#include <string>

namespace dovrel {

class PlatformStartGuard {
public:
    explicit PlatformStartGuard(std::string platform);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

} // namespace dovrel
