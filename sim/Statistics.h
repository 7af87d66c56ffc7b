#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace torvale::sim {

// Count, mean and sum of squared deviations, merged in a fixed order so that the result does
// not depend on which thread saw which values. Values are summed as deviations from the first
// one, which keeps the sums small without a division per value.
class Moments {
public:
    void Add(double x)
    {
        if (count_ == 0)
            shift_ = x;
        const double d = x - shift_;
        ++count_;
        sum_ += d;
        squares_ += d * d;
    }
    void Merge(const Moments& other);

    std::int64_t Count() const { return count_; }
    double Mean() const;
    double SquaredDeviations() const; // from the mean

private:
    std::int64_t count_ = 0;
    double shift_ = 0;
    double sum_ = 0;     // of x - shift
    double squares_ = 0; // of (x - shift)^2
};

// The distribution of a stream of values in constant memory: each value is counted in a bucket
// that keeps its sign, its exponent and the top 16 bits of its mantissa, so a bucket spans less
// than 2^-16 of its values and its midpoint lies within 1e-5 (relative) of each of them. Memory
// grows with the spread of the values (128 KiB per power of two they cover, more for a bucket
// that passes 65,535 values), never with their number. Buckets are found from the bits alone,
// the same on every processor.
class QuantileSketch {
public:
    static constexpr int MantissaBits = 16;

    void Add(double x);
    void AddMany(const double* values, std::size_t n);
    void Merge(const QuantileSketch& other);
    void Merge(QuantileSketch&& other); // into an empty sketch, without copying the buckets

    std::int64_t Count() const { return count_; }
    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }
    // The value of the given rank (0 the smallest) in ascending order, within the bucket error;
    // the smallest and the largest exactly.
    double ValueAtRank(std::int64_t rank) const;
    // Each occupied bucket in ascending order: a value standing for it, and its count.
    void ForEachBucket(const std::function<void(double, std::int64_t)>& visit) const;

private:
    // The counts of one power of two: 16 low bits each, small enough to stay in the cache, and
    // the rest apart for the few buckets that need it.
    struct Binade {
        std::vector<std::uint16_t> low;
        std::vector<std::int64_t> high; // in units of 2^16, once a bucket has wrapped

        void Add(std::size_t bucket)
        {
            if (++low[bucket] == 0) [[unlikely]]
                Carry(bucket, 1);
        }
        void Carry(std::size_t bucket, std::int64_t units);
        std::int64_t Count(std::size_t bucket) const;
        void Merge(const Binade& other);
    };
    std::map<std::uint64_t, Binade> positive_; // keyed by the exponent field
    std::map<std::uint64_t, Binade> negative_; // keyed by the exponent field of |x|
    std::int64_t zeros_ = 0;
    std::int64_t count_ = 0;
    // Where recent values went, by the low bits of their key: values fall in a few neighbouring
    // binades, at random among them. Not copied, since it points into this sketch's own buckets.
    struct RecentBinades {
        struct Entry {
            std::uint64_t key = 0;
            Binade* binade = nullptr;
        };
        static constexpr std::size_t Size = 16;
        std::array<Entry, Size> entries{};
        RecentBinades() = default;
        RecentBinades(const RecentBinades&) {}
        RecentBinades& operator=(const RecentBinades&)
        {
            entries = {};
            return *this;
        }
    };
    RecentBinades recent_;
    double minimum_ = 0;
    double maximum_ = 0;
};

// What the summary and the histogram need of the reaction times.
struct Statistics {
    Moments moments;
    QuantileSketch sketch;
};

struct Summary {
    std::int64_t count = 0;
    double mean = 0;
    double standardDeviation = 0; // with n - 1
    double standardError = 0;
    double minimum = 0;
    double maximum = 0;
    static constexpr std::array<double, 5> Levels{0.10, 0.25, 0.50, 0.75, 0.90};
    std::array<double, 5> quantiles{}; // interpolated between order statistics
};

Summary Summarize(const Statistics& statistics);

} // namespace torvale::sim
