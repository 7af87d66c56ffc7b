#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvale {

// Where the simulation takes its uniform variates u, 0 <= u < 1, from.
class VariateSource {
public:
    virtual ~VariateSource() = default;
    virtual double NextVariate() = 0;
};

// The 32-bit linear congruential generator: x := 134775813 * x + 1 (mod 2^32), u = x / 2^32.
class Lcg32 final : public VariateSource {
public:
    static constexpr std::uint32_t Multiplier = 134775813u;

    explicit Lcg32(std::uint32_t seed = 0) : state_(seed) {}

    double Next()
    {
        state_ = Multiplier * state_ + 1u;
        return static_cast<double>(state_) * 0x1p-32;
    }
    double NextVariate() override { return Next(); }

    std::uint32_t State() const { return state_; }
    void Seed(std::uint32_t seed) { state_ = seed; }

    // k + 1 draws at once, for k = 0 .. N - 1: x_(k+1) = multiplier x + increment, so that
    // variates drawn ahead need not wait on each other.
    struct Step {
        std::uint32_t multiplier;
        std::uint32_t increment;
    };
    template <std::size_t N>
    static constexpr std::array<Step, N> Steps()
    {
        std::array<Step, N> steps{};
        Step s{1, 0};
        for (std::size_t k = 0; k < N; ++k) {
            s = {Multiplier * s.multiplier, Multiplier * s.increment + 1u};
            steps[k] = s;
        }
        return steps;
    }

private:
    std::uint32_t state_;
};

// A well-mixed 64-bit value from any other (SplitMix64's finaliser), for seeds made from seeds.
inline std::uint64_t SplitMix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Milliseconds since midnight UTC, so runs started at different moments draw different numbers.
std::uint32_t SeedFromClock();

} // namespace torvale
