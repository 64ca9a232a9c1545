#pragma once
// The packages built into the executable, registered once per process for every interpreter of every
// thread: `load {} corvanepath` and `load {} rechan` work anywhere.

namespace dovrel {

void register_static_packages();

} // namespace dovrel
