// Our codec and libgammu's on the same work, alternately in short slices of one thread, so that
// both halves meet the same machine: a busy neighbour, a cold cache or a lower clock slows the
// slices next to each other alike. Prints each side's CPU time per operation as the lowest
// quartile of its slices (the slices a neighbour disturbed least), in nanoseconds:
//   <pair> ours_ns <t> peer_ns <t> slices <n>
// Usage: codec_pairs <pair> [--seconds S] [--pool PARTS]   (pairs: decode, encode/0..2, assemble/PARTS)
#include "bench/codec/codec_work.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Long enough that the clock's resolution does not matter, short enough that the machine's
// state changes little between a slice of ours and the peer's next to it.
constexpr double kSliceNs = 2e6;
// libgammu's reassembly takes most of a second per call: a few slices of it, whatever the budget.
constexpr int kMinSlices = 4;

double thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// CPU time per operation of one slice of `count` operations.
double slice_ns(const std::function<void()>& work, long count) {
    const double start = thread_cpu_ns();
    for (long i = 0; i < count; ++i) work();
    return (thread_cpu_ns() - start) / static_cast<double>(count);
}

// How many operations fill a slice (at least one): doubled until they do, since a single
// operation's time is mostly the clock's own cost and the first call's page faults.
long slice_count(const std::function<void()>& work) {
    work();  // warms the caches and the allocator
    long count = 1;
    while (count < (1L << 30) && slice_ns(work, count) * static_cast<double>(count) < kSliceNs) count *= 2;
    return count;
}

double lower_quartile(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 4];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: codec_pairs <pair> [--seconds S] [--pool PARTS]\n");
        return 2;
    }
    const std::string name = argv[1];
    double seconds = 2;
    std::size_t pool = 300;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pool") == 0) pool = static_cast<std::size_t>(std::atol(argv[i + 1]));
    }
    bench::check_agreement();
    for (const bench::WorkPair& pair : bench::work_pairs(pool)) {
        if (pair.name != name) continue;
        const long ours_count = slice_count(pair.ours);
        const long peer_count = slice_count(pair.peer);
        std::vector<double> ours, peer;
        const double budget_ns = seconds * 1e9;
        double spent = 0;
        // Odd slices start with the peer, so neither side always follows the other.
        for (int slice = 0; spent < budget_ns || slice < kMinSlices; ++slice) {
            const double start = thread_cpu_ns();
            if (slice % 2 == 0) {
                ours.push_back(slice_ns(pair.ours, ours_count));
                peer.push_back(slice_ns(pair.peer, peer_count));
            } else {
                peer.push_back(slice_ns(pair.peer, peer_count));
                ours.push_back(slice_ns(pair.ours, ours_count));
            }
            spent += thread_cpu_ns() - start;
        }
        std::printf("%s ours_ns %.6g peer_ns %.6g slices %zu\n", name.c_str(), lower_quartile(ours),
                    lower_quartile(peer), ours.size());
        return 0;
    }
    std::fprintf(stderr, "no pair named %s\n", name.c_str());
    return 2;
}
