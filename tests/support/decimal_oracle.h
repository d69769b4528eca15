// An exact reference for the conversion of a typed field into a number, for tests and fuzzing.
//
// It shares nothing with the conversion it checks: the digits are gathered as text and turned
// into unbounded integers, every tabled power of ten is derived from the exact integer 10^n
// (or the exact quotient 2^e / 10^n), and every intermediate value is held as an exact dyadic
// rational n x 2^e that is rounded only where the scaling rules say. It is slow and allocates
// freely; it is meant to be obviously right, not fast.
//
//   oracle::convertField("0.3")  -> usable, 0x1.3333333333334p-2
//   oracle::convertField("9E308") -> overflow
//   oracle::nearestPowerOfTen(-1) -> 0x1.999999999999ap-4, the double nearest 1/10
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

// An unbounded natural number, base 2^32, least significant limb first, no high zero limbs.
struct BigNat {
    std::vector<std::uint32_t> limbs;

    static BigNat of(std::uint64_t v) {
        BigNat r;
        for (; v != 0; v >>= 32) {
            r.limbs.push_back(static_cast<std::uint32_t>(v));
        }
        return r;
    }

    bool isZero() const { return limbs.empty(); }

    std::int64_t bitLength() const {
        if (limbs.empty()) {
            return 0;
        }
        std::uint32_t top = limbs.back();
        std::int64_t bits = static_cast<std::int64_t>(limbs.size() - 1) * 32;
        while (top != 0) {
            ++bits;
            top >>= 1;
        }
        return bits;
    }

    bool bit(std::int64_t i) const {
        const auto limb = static_cast<std::size_t>(i / 32);
        return limb < limbs.size() && ((limbs[limb] >> (i % 32)) & 1u) != 0;
    }

    // True when any of the bits below position i is set.
    bool anyBitBelow(std::int64_t i) const {
        for (std::int64_t j = 0; j < i; ++j) {
            if (bit(j)) {
                return true;
            }
        }
        return false;
    }

    void trim() {
        while (!limbs.empty() && limbs.back() == 0) {
            limbs.pop_back();
        }
    }

    std::uint64_t toU64() const {   // only for values below 2^64
        std::uint64_t v = 0;
        for (std::size_t i = limbs.size(); i-- > 0;) {
            v = (v << 32) | limbs[i];
        }
        return v;
    }
};

inline int compare(const BigNat& a, const BigNat& b) {
    if (a.limbs.size() != b.limbs.size()) {
        return a.limbs.size() < b.limbs.size() ? -1 : 1;
    }
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) {
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
        }
    }
    return 0;
}

inline BigNat add(const BigNat& a, const BigNat& b) {
    BigNat r;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.limbs.size(), b.limbs.size()) || carry != 0; ++i) {
        std::uint64_t s = carry;
        if (i < a.limbs.size()) s += a.limbs[i];
        if (i < b.limbs.size()) s += b.limbs[i];
        r.limbs.push_back(static_cast<std::uint32_t>(s));
        carry = s >> 32;
    }
    r.trim();
    return r;
}

inline BigNat subtract(const BigNat& a, const BigNat& b) {   // requires a >= b
    BigNat r = a;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < r.limbs.size(); ++i) {
        std::int64_t d = static_cast<std::int64_t>(r.limbs[i]) - borrow -
                         (i < b.limbs.size() ? static_cast<std::int64_t>(b.limbs[i]) : 0);
        borrow = d < 0 ? 1 : 0;
        r.limbs[i] = static_cast<std::uint32_t>(d + borrow * (std::int64_t{1} << 32));
    }
    r.trim();
    return r;
}

inline BigNat multiply(const BigNat& a, const BigNat& b) {
    BigNat r;
    if (a.isZero() || b.isZero()) {
        return r;
    }
    r.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
    for (std::size_t i = 0; i < a.limbs.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.limbs.size(); ++j) {
            const std::uint64_t t = static_cast<std::uint64_t>(a.limbs[i]) * b.limbs[j] +
                                    r.limbs[i + j] + carry;
            r.limbs[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        for (std::size_t k = i + b.limbs.size(); carry != 0; ++k) {
            const std::uint64_t t = static_cast<std::uint64_t>(r.limbs[k]) + carry;
            r.limbs[k] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    r.trim();
    return r;
}

inline BigNat shiftLeft(const BigNat& a, std::int64_t bits) {
    BigNat r;
    if (a.isZero()) {
        return r;
    }
    const auto whole = static_cast<std::size_t>(bits / 32);
    const auto part = static_cast<unsigned>(bits % 32);
    r.limbs.assign(whole, 0);
    std::uint32_t carry = 0;
    for (const std::uint32_t limb : a.limbs) {
        r.limbs.push_back(part == 0 ? limb : (limb << part) | carry);
        carry = part == 0 ? 0 : limb >> (32 - part);
    }
    r.limbs.push_back(carry);
    r.trim();
    return r;
}

inline BigNat shiftRight(const BigNat& a, std::int64_t bits) {   // toward zero
    BigNat r;
    const auto whole = static_cast<std::size_t>(bits / 32);
    const auto part = static_cast<unsigned>(bits % 32);
    for (std::size_t i = whole; i < a.limbs.size(); ++i) {
        std::uint64_t v = a.limbs[i] >> part;
        if (part != 0 && i + 1 < a.limbs.size()) {
            v |= static_cast<std::uint64_t>(a.limbs[i + 1]) << (32 - part);
        }
        r.limbs.push_back(static_cast<std::uint32_t>(v));
    }
    r.trim();
    return r;
}

inline BigNat powerOfTen(unsigned n) {
    BigNat r = BigNat::of(1);
    const BigNat ten = BigNat::of(10);
    for (unsigned i = 0; i < n; ++i) {
        r = multiply(r, ten);
    }
    return r;
}

// The decimal digits of a text, read as a natural number.
inline BigNat fromDigits(std::string_view digits) {
    BigNat r;
    const BigNat ten = BigNat::of(10);
    for (const char c : digits) {
        r = add(multiply(r, ten), BigNat::of(static_cast<std::uint64_t>(c - '0')));
    }
    return r;
}

// Quotient of a / b by shift and subtract, b not zero; the remainder is left in `remainder`.
inline BigNat divide(const BigNat& a, const BigNat& b, BigNat& remainder) {
    BigNat quotient;
    remainder = BigNat{};
    for (std::int64_t i = a.bitLength(); i-- > 0;) {
        remainder = shiftLeft(remainder, 1);
        if (a.bit(i)) {
            remainder = add(remainder, BigNat::of(1));
        }
        if (compare(remainder, b) >= 0) {
            remainder = subtract(remainder, b);
            quotient = add(quotient, shiftLeft(BigNat::of(1), i));
        }
    }
    return quotient;
}

// An exact positive dyadic rational: mantissa x 2^exponent.
struct Dyadic {
    BigNat mantissa;
    std::int64_t exponent = 0;
};

inline Dyadic times(const Dyadic& a, const Dyadic& b) {
    return {multiply(a.mantissa, b.mantissa), a.exponent + b.exponent};
}

// Rounds the mantissa so that its lowest kept bit has weight 2^quantum, to nearest with ties
// to even; a value whose lowest bit already weighs at least that much is returned unchanged.
inline Dyadic roundToQuantum(const Dyadic& v, std::int64_t quantum) {
    if (quantum <= v.exponent) {
        return v;
    }
    const std::int64_t drop = quantum - v.exponent;
    BigNat kept = shiftRight(v.mantissa, drop);
    const bool halfBit = v.mantissa.bit(drop - 1);
    const bool below = v.mantissa.anyBitBelow(drop - 1);
    if (halfBit && (below || kept.bit(0))) {
        kept = add(kept, BigNat::of(1));
    }
    return {kept, quantum};
}

// Rounds to `bits` significant bits, to nearest with ties to even, with no exponent limit.
inline Dyadic roundToBits(const Dyadic& v, std::int64_t bits) {
    return roundToQuantum(v, v.exponent + v.mantissa.bitLength() - bits);
}

// Rounds to a double, to nearest with ties to even, subnormals included. False on overflow.
inline bool toDouble(const Dyadic& v, double& out) {
    if (v.mantissa.isZero()) {
        out = 0;
        return true;
    }
    const std::int64_t top = v.exponent + v.mantissa.bitLength() - 1;   // v in [2^top, 2^top+1)
    const Dyadic r = roundToQuantum(v, std::max<std::int64_t>(top - 52, -1074));
    if (r.exponent + r.mantissa.bitLength() > 1024) {
        return false;
    }
    // At most 54 bits of mantissa and an exponent the result can carry: both steps are exact.
    out = std::ldexp(static_cast<double>(r.mantissa.toU64()), static_cast<int>(r.exponent));
    return true;
}

// The exact value of the double nearest to 10^n, for -300 <= n <= 300.
inline Dyadic nearestPowerOfTenExact(int n) {
    const BigNat ten = powerOfTen(static_cast<unsigned>(n < 0 ? -n : n));
    if (n >= 0) {
        return roundToBits({ten, 0}, 53);
    }
    // 2^e / 10^|n| lies in [2^52, 2^53) for this e; round the quotient by its remainder.
    const std::int64_t e = 52 + ten.bitLength();
    BigNat remainder;
    BigNat quotient = divide(shiftLeft(BigNat::of(1), e), ten, remainder);
    const int half = compare(shiftLeft(remainder, 1), ten);
    if (half > 0 || (half == 0 && quotient.bit(0))) {
        quotient = add(quotient, BigNat::of(1));
    }
    return {quotient, -e};
}

inline double nearestPowerOfTen(int n) {
    double d = 0;
    toDouble(nearestPowerOfTenExact(n), d);
    return d;
}

// nearestPowerOfTenExact, worked out once per power.
inline const Dyadic& cachedPowerOfTen(int n) {
    static std::vector<Dyadic> cache(601);
    static std::vector<bool> known(601, false);
    const auto slot = static_cast<std::size_t>(n + 300);
    if (!known[slot]) {
        cache[slot] = nearestPowerOfTenExact(n);
        known[slot] = true;
    }
    return cache[slot];
}

enum class Outcome { usable, unusable, overflow };

struct Result {
    Outcome outcome = Outcome::usable;
    double value = 0;
};

// The scaling rules for a complete decimal number M x 10^k with -309 <= k <= 308.
inline Result scaleDecimal(BigNat m, bool negative, int k) {
    if (m.isZero()) {
        return {Outcome::usable, 0.0};
    }
    if (m.bitLength() > 53) {
        m = shiftLeft(shiftRight(m, 11), 11);
    }
    Dyadic product{m, 0};
    if (k != 0) {
        const int magnitude = k < 0 ? -k : k;
        const int sign = k < 0 ? -1 : 1;
        bool first = true;
        Dyadic scale{BigNat::of(1), 0};
        for (const int weight : {100, 10, 1}) {
            const int digit = magnitude / weight % 10;
            if (digit == 0) {
                continue;
            }
            const Dyadic& power = cachedPowerOfTen(sign * digit * weight);
            scale = first ? power : roundToBits(times(scale, power), 64);
            first = false;
        }
        product = roundToBits(times(scale, product), 64);
    }
    double magnitudeValue = 0;
    if (!toDouble(product, magnitudeValue)) {
        return {Outcome::overflow, 0};
    }
    return {Outcome::usable, negative ? -magnitudeValue : magnitudeValue};
}

namespace detail {

inline bool isSignOrBlank(char c) { return c == ' ' || c == '+' || c == '-'; }
inline bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

inline Result based(std::string_view digits) {
    int radix = 8;
    if (!digits.empty()) {
        const char letter = digits.front();
        if (letter == 'H' || letter == 'h') radix = 16;
        if (letter == 'B' || letter == 'b') radix = 2;
        if (radix != 8 || letter == 'O' || letter == 'o') digits.remove_prefix(1);
    }
    const std::string_view alphabet = "0123456789abcdef";
    long long value = 0;
    for (const char c : digits) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const std::size_t d = alphabet.substr(0, static_cast<std::size_t>(radix)).find(lower);
        if (d == std::string_view::npos) {
            return {Outcome::unusable, 0};
        }
        value = (value * radix + static_cast<long long>(d)) % 65536;
    }
    return {Outcome::usable, static_cast<double>(value >= 32768 ? value - 65536 : value)};
}

}  // namespace detail

// The whole conversion of a field, by the same rules as the program, written from them anew.
inline Result convertField(std::string_view f) {
    using detail::isDecimalDigit;
    using detail::isSignOrBlank;
    if (f.empty()) {
        return {Outcome::usable, 0.0};
    }
    if (f.front() == '&') {
        return detail::based(f.substr(1));
    }
    const Result unusable{Outcome::unusable, 0};
    std::size_t i = 0;
    const auto takeSigns = [&] {
        bool odd = false;
        for (; i < f.size() && isSignOrBlank(f[i]); ++i) {
            odd = odd != (f[i] == '-');
        }
        return odd;
    };
    const auto takeDigits = [&] {
        const std::size_t from = i;
        while (i < f.size() && isDecimalDigit(f[i])) ++i;
        return std::string(f.substr(from, i - from));
    };

    const bool negative = takeSigns();
    std::string whole = takeDigits();
    std::string fraction;
    if (i < f.size() && f[i] == '.') {
        ++i;
        fraction = takeDigits();
    }
    const bool anyDigit = !whole.empty() || !fraction.empty();
    if (fraction.find_first_not_of('0') == std::string::npos) {
        fraction.clear();
    }

    bool exponentNegative = false;
    std::string exponent;
    if (anyDigit) {
        std::size_t j = i;
        while (j < f.size() && f[j] == ' ') ++j;
        if (j + 1 < f.size() && (f[j] == 'E' || f[j] == 'e')) {
            i = j + 1;
            exponentNegative = takeSigns();
            exponent = takeDigits();
        }
    }
    if (f.substr(i).find_first_not_of(' ') != std::string_view::npos) {
        return unusable;
    }

    const BigNat m = fromDigits(whole + fraction);
    if (m.bitLength() > 64) {
        return unusable;
    }
    // k = X - F must lie in -309..308: X + 309 >= F and X <= F + 308 for a positive exponent,
    // X + F <= 309 for a negative one.
    const BigNat x = fromDigits(exponent);
    const BigNat fractionCount = BigNat::of(fraction.size());
    int k = 0;
    if (exponentNegative) {
        const BigNat sum = add(x, fractionCount);
        if (compare(sum, BigNat::of(309)) > 0) return unusable;
        k = -static_cast<int>(sum.toU64());
    } else if (compare(x, fractionCount) >= 0) {
        const BigNat up = subtract(x, fractionCount);
        if (compare(up, BigNat::of(308)) > 0) return unusable;
        k = static_cast<int>(up.toU64());
    } else {
        const BigNat down = subtract(fractionCount, x);
        if (compare(down, BigNat::of(309)) > 0) return unusable;
        k = -static_cast<int>(down.toU64());
    }
    return scaleDecimal(m, negative, k);
}

}  // namespace oracle
