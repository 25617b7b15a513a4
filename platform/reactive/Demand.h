#pragma once
// How many more values a subscriber takes from a demand-driven source: none,
// a number, or unlimited. Sums saturate at unlimited; taking a value from an
// unlimited demand leaves it unlimited.

#include <compare>
#include <cstddef>
#include <limits>

class Demand {
public:
    static constexpr Demand none() { return Demand(0); }
    static constexpr Demand unlimited() { return Demand(kUnlimited); }
    // At most `count` values (the largest counts mean unlimited).
    static constexpr Demand max(std::size_t count) { return Demand(count); }

    constexpr bool isNone() const { return count_ == 0; }
    constexpr bool isUnlimited() const { return count_ == kUnlimited; }
    // The number of values asked for; the largest size for unlimited.
    constexpr std::size_t count() const { return count_; }

    constexpr Demand& operator+=(Demand other) {
        count_ = other.count_ > kUnlimited - count_ ? kUnlimited : count_ + other.count_;
        return *this;
    }
    friend constexpr Demand operator+(Demand a, Demand b) { return a += b; }
    // One value delivered: a counted demand shrinks by one, none stays none.
    constexpr void takeOne() {
        if (count_ != 0 && count_ != kUnlimited) --count_;
    }

    constexpr auto operator<=>(const Demand&) const = default;

private:
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
    constexpr explicit Demand(std::size_t count) : count_(count) {}
    std::size_t count_;
};
