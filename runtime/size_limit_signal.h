#pragma once
// A write past the file size limit (RLIMIT_FSIZE, `ulimit -f`) raises SIGXFSZ, whose default action
// ends the process with the file cut wherever the write stopped. While a hold lives, the signal waits
// (blocked) in this thread alone, so such a write fails with EFBIG and is reported like any other
// error; the signal it raised is taken away when the hold ends. Nothing else of the process changes:
// other threads and the programs it starts keep the signal as it was.

#include <csignal>

namespace dovrel::runtime {

class SizeLimitSignalHold {
public:
    SizeLimitSignalHold();
    ~SizeLimitSignalHold();
    SizeLimitSignalHold(const SizeLimitSignalHold&) = delete;
    SizeLimitSignalHold& operator=(const SizeLimitSignalHold&) = delete;

private:
    bool m_held = false;  // false: it was blocked before, and stays as the caller had it
};

} // namespace dovrel::runtime
