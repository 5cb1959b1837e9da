// timing.cpp: alternating batches of two pieces of work, in CPU time.
#include "timing.h"

#include <time.h>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace talvorn::bench {
namespace {

// A double holds whole nanoseconds exactly up to 2^53, about 104 days of clock, so the difference
// of two readings loses nothing below that.
double Clock(clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// How often work must run to take about batch_ns of CPU time.
size_t Repetitions(const std::function<void()>& work, double batch_ns) {
    // The trial grows fourfold until it fills a quarter of a batch, and its cost per call is then
    // scaled up. With batch_ns 400000 and work of 1000 ns, 64 calls take 64000 and are too few,
    // 256 take 256000, so the answer is 400.
    size_t n = 1;
    for (;;) {
        double start = ThreadCpuNs();
        for (size_t i = 0; i < n; ++i) work();
        double took = ThreadCpuNs() - start;
        // The cap of 2^30 calls ends the search for work too cheap to measure. The floor of 1 ns
        // per call keeps the division below from dividing by zero, and the result is at least 1,
        // so Batch can divide by it.
        if (took >= batch_ns / 4 || n >= (size_t{1} << 30)) {
            double each = took / static_cast<double>(n);
            return std::max<size_t>(1, static_cast<size_t>(batch_ns / std::max(each, 1.0)));
        }
        n *= 4;
    }
}

double Batch(const std::function<void()>& work, size_t n) {
    double start = ThreadCpuNs();
    for (size_t i = 0; i < n; ++i) {
        work();
        // What the work wrote (the records, a report's text) counts as read,
        // so the compiler can neither drop nor merge repetitions.
        benchmark::ClobberMemory();
    }
    return (ThreadCpuNs() - start) / static_cast<double>(n);
}

// Needs its values in ascending order and interpolates between neighbours. For four values and q
// 0.25, at is 0.75, so the result is a quarter of the first plus three quarters of the second.
double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    double at = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(at);
    size_t above = std::min(below + 1, sorted.size() - 1);
    double part = at - static_cast<double>(below);
    return sorted[below] * (1 - part) + sorted[above] * part;
}

PairTiming Summarise(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratio, difference;
    for (size_t i = 0; i < a.size(); ++i) {
        // Both lists are matched by index, so b must be at least as long as a. A pair whose b took
        // no measurable time enters the spread as ratio 0.
        ratio.push_back(b[i] > 0 ? a[i] / b[i] : 0);
        difference.push_back(a[i] - b[i]);
    }
    PairTiming t;
    t.a_ns = SpreadOf(a);
    t.b_ns = SpreadOf(b);
    t.ratio = SpreadOf(ratio);
    t.difference_ns = SpreadOf(difference);
    t.pairs = a.size();
    return t;
}

}  // namespace

double ThreadCpuNs() { return Clock(CLOCK_THREAD_CPUTIME_ID); }
double WallNs() { return Clock(CLOCK_MONOTONIC); }

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75)};
}

PairTiming TimePairs(const std::function<void()>& a, const std::function<void()>& b, PairOptions options) {
    auto before = [](const std::function<void()>& f) {
        if (f) f();
    };
    // The preparation also comes before the trial runs, since they already do the real work.
    before(options.before_a);
    size_t na = Repetitions(a, options.batch_ns);
    before(options.before_b);
    size_t nb = Repetitions(b, options.batch_ns);
    std::vector<double> ta, tb;
    auto batch_a = [&] { before(options.before_a), ta.push_back(Batch(a, na)); };
    auto batch_b = [&] { before(options.before_b), tb.push_back(Batch(b, nb)); };
    // Each pass adds one time to ta and one to tb in either order, so index i in both belongs to
    // the same pair, as Summarise needs.
    for (size_t i = 0; i < options.pairs; ++i) {
        if (i % 2 == 0) {
            batch_a();
            batch_b();
        } else {
            batch_b();
            batch_a();
        }
    }
    return Summarise(ta, tb);
}

PairTiming TimeMeasuredPairs(const std::function<double()>& a, const std::function<double()>& b, size_t pairs) {
    std::vector<double> ta, tb;
    for (size_t i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            ta.push_back(a());
            tb.push_back(b());
        } else {
            tb.push_back(b());
            ta.push_back(a());
        }
    }
    return Summarise(ta, tb);
}

}  // namespace talvorn::bench
