// timing.h: two pieces of work timed side by side, batch by batch, in CPU time, and what their pairs say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace talvorn::bench {

// The CPU time of the calling thread, in nanoseconds.
double ThreadCpuNs();
// The monotonic clock, in nanoseconds.
double WallNs();

// The median and the quartiles of a set of values.
struct Spread {
    double median = 0, low = 0, high = 0;  // low and high: the first and the third quartile
};
Spread SpreadOf(std::vector<double> values);

// What timing A against B in alternating batches gives: each side's time
// per repetition, and per pair of neighbouring batches their ratio (A / B)
// and their difference (A - B).
struct PairTiming {
    Spread a_ns, b_ns, ratio, difference_ns;
    size_t pairs = 0;
};

struct PairOptions {
    size_t pairs = 41;         // batch pairs
    double batch_ns = 400000;  // CPU time each batch aims at
    // Run before each batch of A (of B), untimed: to put in place what it needs.
    std::function<void()> before_a, before_b;
};

// Times a and b in alternating batches (A B, then B A, so that neither
// always runs first). A batch repeats its work as often as makes about
// batch_ns of CPU time, found once before the pairs start.
PairTiming TimePairs(const std::function<void()>& a, const std::function<void()>& b, PairOptions options = {});

// The same for work that times itself: each call returns the nanoseconds
// one repetition took (a process, measured by the caller). One call a side
// per pair.
PairTiming TimeMeasuredPairs(const std::function<double()>& a, const std::function<double()>& b, size_t pairs);

}  // namespace talvorn::bench
