/*
 * Gathers a stream of numbers into running moments and a bucketed distribution, merges such
 * partial results and derives summary figures from them. A value's bit pattern leads straight to
 * its bucket: sign and exponent pick a Binade, the top mantissa bits a counter in it. Reading goes
 * the other way: ForEachBucket turns bucket numbers back into midpoints in ascending order,
 * ValueAtRank counts through them, and Summarize interpolates between ranks.
 */
#include "Statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace torvale::sim {
namespace {

constexpr int DroppedBits = 52 - QuantileSketch::MantissaBits;
constexpr std::uint64_t BucketsPerBinade = std::uint64_t{1} << QuantileSketch::MantissaBits;


// The midpoint of a bucket of magnitudes.
double Midpoint(std::uint64_t exponent, std::uint64_t bucket)
{
    const std::uint64_t first = (exponent << 52) | (bucket << DroppedBits);
    const double low = std::bit_cast<double>(first);
    // For the last bucket the addition carries into the exponent, so high is the next power of
    // two. Exponent field 1023 with bucket 0 spans 1 to 1 + 2^-16 and gives 1 + 2^-17.
    const double high = std::bit_cast<double>(first + (std::uint64_t{1} << DroppedBits));
    return low + (high - low) / 2;
}

} // namespace

void QuantileSketch::Binade::Carry(std::size_t bucket, std::int64_t units)
{
    if (high.empty())
        high.assign(BucketsPerBinade, 0);
    high[bucket] += units;
}

std::int64_t QuantileSketch::Binade::Count(std::size_t bucket) const
{
    // After 70,000 additions high holds 1 and low 4464: 65,536 + 4464.
    return (high.empty() ? 0 : high[bucket] << 16) + low[bucket];
}

void QuantileSketch::Binade::Merge(const Binade& other)
{
    for (std::size_t bucket = 0; bucket < BucketsPerBinade; ++bucket) {
        const std::int64_t sum = std::int64_t{low[bucket]} + other.low[bucket];
        low[bucket] = static_cast<std::uint16_t>(sum);
        const std::int64_t units = (sum >> 16) + (other.high.empty() ? 0 : other.high[bucket]);
        if (units)
            Carry(bucket, units);
    }
}

double Moments::Mean() const
{
    return count_ ? shift_ + sum_ / static_cast<double>(count_) : 0.0;
}

double Moments::SquaredDeviations() const
{
    // 2, 4 and 6 are held as shift 2, sum 6 and squares 20, giving 20 - 6 * 2 = 8. Rounding can
    // push the difference just below zero, which the square root in Summarize could not take.
    return count_ ? std::max(0.0, squares_ - sum_ * (sum_ / static_cast<double>(count_))) : 0.0;
}

void Moments::Merge(const Moments& other)
{
    if (other.count_ == 0)
        return;
    if (count_ == 0) {
        *this = other;
        return;
    }
    const auto n = static_cast<double>(count_);
    const auto m = static_cast<double>(other.count_);
    const double delta = other.Mean() - Mean();
    const double mean = Mean() + delta * (m / (n + m));
    // The last term is the spread between the two means: merging {2, 4} with {8} gives 2 + 0 + 25
    // * 2/3 = 18.67. Mean() and SquaredDeviations() divide by count_, so this is worked out before
    // count_ changes.
    const double squares = SquaredDeviations() + other.SquaredDeviations() + delta * delta * (n * m / (n + m));
    count_ += other.count_;
    // Re-centred on the joint mean, about which the deviations sum to zero; later values are added
    // against this shift.
    shift_ = mean;
    sum_ = 0;
    squares_ = squares;
}

void QuantileSketch::Add(double x)
{
    AddMany(&x, 1);
}

void QuantileSketch::AddMany(const double* values, std::size_t n)
{
    if (n == 0)
        return;
    if (count_ == 0)
        minimum_ = maximum_ = values[0];
    count_ += static_cast<std::int64_t>(n);
    // In locals: through the members, each value would wait for the last one's store.
    double minimum = minimum_;
    double maximum = maximum_;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = values[i];
        minimum = std::min(minimum, x);
        maximum = std::max(maximum, x);
        if (x == 0) {
            ++zeros_;
            continue;
        }
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const std::uint64_t key = bits >> 52; // sign and exponent
        auto& recent = recent_.entries[key % RecentBinades::Size];
        // An unused entry has key 0, which is also the key of positive subnormals, so the pointer
        // is tested too.
        if (key != recent.key || !recent.binade) [[unlikely]] {
            auto& binade = (x > 0 ? positive_ : negative_)[key & 0x7FF];
            if (binade.low.empty())
                binade.low.assign(BucketsPerBinade, 0);
            // Map nodes stay where they are when others are inserted, so the pointer survives new
            // binades.
            recent = {key, &binade};
        }
        recent.binade->Add((bits >> DroppedBits) & (BucketsPerBinade - 1));
    }
    minimum_ = minimum;
    maximum_ = maximum;
}

void QuantileSketch::Merge(const QuantileSketch& other)
{
    if (other.count_ == 0)
        return;
    if (count_ == 0) {
        *this = other;
        return;
    }
    minimum_ = std::min(minimum_, other.minimum_);
    maximum_ = std::max(maximum_, other.maximum_);
    count_ += other.count_;
    zeros_ += other.zeros_;
    for (auto* side : {&positive_, &negative_}) {
        const auto& theirs = side == &positive_ ? other.positive_ : other.negative_;
        for (const auto& [exponent, counts] : theirs) {
            auto& mine = (*side)[exponent];
            if (mine.low.empty())
                mine = counts;
            else
                mine.Merge(counts);
        }
    }
}

void QuantileSketch::Merge(QuantileSketch&& other)
{
    if (count_ == 0)
        *this = std::move(other);
    else
        Merge(static_cast<const QuantileSketch&>(other));
}

void QuantileSketch::ForEachBucket(const std::function<void(double, std::int64_t)>& visit) const
{
    // A midpoint can lie beyond the extremes: a lone 1.0 would be shown as 1 + 2^-17.
    const auto inRange = [this](double x) { return std::clamp(x, minimum_, maximum_); };
    // The largest magnitudes are the smallest negative values, so exponents and buckets run
    // downwards here.
    for (auto binade = negative_.rbegin(); binade != negative_.rend(); ++binade)
        for (std::uint64_t bucket = BucketsPerBinade; bucket-- > 0;)
            if (const std::int64_t n = binade->second.Count(bucket))
                visit(inRange(-Midpoint(binade->first, bucket)), n);
    if (zeros_)
        visit(0.0, zeros_);
    for (const auto& [exponent, counts] : positive_)
        for (std::uint64_t bucket = 0; bucket < BucketsPerBinade; ++bucket)
            if (const std::int64_t n = counts.Count(bucket))
                visit(inRange(Midpoint(exponent, bucket)), n);
}

double QuantileSketch::ValueAtRank(std::int64_t rank) const
{
    if (rank <= 0)
        return minimum_;
    if (rank >= count_ - 1)
        return maximum_;
    std::int64_t seen = 0;
    double value = maximum_;
    bool found = false;
    ForEachBucket([&](double x, std::int64_t n) {
        // A bucket covers the ranks seen to seen + n - 1: with counts 3 and 2, rank 3 falls in the
        // second. The visit cannot be cut short, so found keeps later buckets from overwriting the
        // value.
        if (!found && seen + n > rank) {
            value = x;
            found = true;
        }
        seen += n;
    });
    return value;
}

Summary Summarize(const Statistics& statistics)
{
    Summary s;
    const Moments& m = statistics.moments;
    const QuantileSketch& sketch = statistics.sketch;
    s.count = m.Count();
    if (s.count == 0)
        return s;
    const auto n = static_cast<double>(s.count);
    s.mean = m.Mean();
    s.standardDeviation = s.count > 1 ? std::sqrt(m.SquaredDeviations() / (n - 1)) : 0.0;
    s.standardError = s.standardDeviation / std::sqrt(n);
    s.minimum = sketch.Minimum();
    s.maximum = sketch.Maximum();
    for (std::size_t q = 0; q < Summary::Levels.size(); ++q) {
        // With 4 values and level 0.25, h is 0.75: three quarters of the way from rank 0 to rank
        // 1.
        const double h = (n - 1) * Summary::Levels[q];
        const auto lower = static_cast<std::int64_t>(std::floor(h));
        double value = sketch.ValueAtRank(lower);
        if (h > static_cast<double>(lower))
            value += (h - static_cast<double>(lower)) * (sketch.ValueAtRank(lower + 1) - value);
        s.quantiles[q] = value;
    }
    return s;
}

} // namespace torvale::sim
