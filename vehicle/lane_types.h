#pragma once
// The lane types of the wheel pass and the tyre contact: four lanes (SSE2,
// the build's baseline), eight (AVX2), and sixteen as two halves of eight:
// four cars' wheels (two pairs) side by side in the one function built for
// AVX2 (StepWheelQuadLanes16). GCC without AVX-512 takes a 64-byte vector
// extension apart lane by lane for every comparison and every
// `mask ? a : b`, and keeps its values in memory; as two 32-byte halves
// every operation is two AVX2 instructions on registers, one per half, and
// the halves' chains run side by side.
//
// Each operator of the sixteen lanes does per lane exactly the operation of
// the eight-lane vectors, so a lane has the same bits in 4, 8 or 16 lanes.
// Blends go through LanePick (a vector `?:` cannot be overloaded),
// reinterpretations through LaneAsInt and LaneAsFloat, conversions through
// LaneToInt and LaneToFloat (tyre_contact_lanes.h); the lane templates use
// those helpers in every width.
#include <cstdint>

typedef float FloatLanes4 __attribute__((vector_size(16)));
typedef int32_t IntLanes4 __attribute__((vector_size(16)));
typedef float FloatLanes8 __attribute__((vector_size(32)));
typedef int32_t IntLanes8 __attribute__((vector_size(32)));

template <class F> struct LaneTraits;
template <> struct LaneTraits<FloatLanes4> {
    using I = IntLanes4;
    static constexpr int Count = 4;
};
template <> struct LaneTraits<FloatLanes8> {
    using I = IntLanes8;
    static constexpr int Count = 8;
};

struct IntLanes16;

struct FloatLanes16 {
    FloatLanes8 h[2];
    [[gnu::always_inline]] float &operator[](int l) { return reinterpret_cast<float *>(h)[l]; }
    [[gnu::always_inline]] float operator[](int l) const { return reinterpret_cast<const float *>(h)[l]; }
};

struct IntLanes16 {
    IntLanes8 h[2];
    [[gnu::always_inline]] int32_t &operator[](int l) { return reinterpret_cast<int32_t *>(h)[l]; }
    [[gnu::always_inline]] int32_t operator[](int l) const { return reinterpret_cast<const int32_t *>(h)[l]; }
};

template <> struct LaneTraits<FloatLanes16> {
    using I = IntLanes16;
    static constexpr int Count = 16;
};

// Each operation on both halves; a scalar operand stands for every lane.
#define KZV_LANES16_BINARY(T, op)                                                                                    \
    [[gnu::always_inline]] inline T operator op(const T &a, const T &b) { return T{{a.h[0] op b.h[0], a.h[1] op b.h[1]}}; } \
    template <class S> [[gnu::always_inline]] inline T operator op(const T &a, S b)                                  \
    {                                                                                                                \
        return T{{a.h[0] op b, a.h[1] op b}};                                                                        \
    }                                                                                                                \
    template <class S> [[gnu::always_inline]] inline T operator op(S a, const T &b)                                  \
    {                                                                                                                \
        return T{{a op b.h[0], a op b.h[1]}};                                                                        \
    }                                                                                                                \
    template <class S> [[gnu::always_inline]] inline T &operator op##=(T &a, const S &b) { return a = a op b; }
#define KZV_LANES16_COMPARE(T, op)                                                                                   \
    [[gnu::always_inline]] inline IntLanes16 operator op(const T &a, const T &b)                                     \
    {                                                                                                                \
        return IntLanes16{{a.h[0] op b.h[0], a.h[1] op b.h[1]}};                                                     \
    }                                                                                                                \
    template <class S> [[gnu::always_inline]] inline IntLanes16 operator op(const T &a, S b)                         \
    {                                                                                                                \
        return IntLanes16{{a.h[0] op b, a.h[1] op b}};                                                               \
    }

KZV_LANES16_BINARY(FloatLanes16, +)
KZV_LANES16_BINARY(FloatLanes16, -)
KZV_LANES16_BINARY(FloatLanes16, *)
KZV_LANES16_BINARY(FloatLanes16, /)
KZV_LANES16_COMPARE(FloatLanes16, <)
KZV_LANES16_COMPARE(FloatLanes16, <=)
KZV_LANES16_COMPARE(FloatLanes16, >)
KZV_LANES16_COMPARE(FloatLanes16, >=)
KZV_LANES16_COMPARE(FloatLanes16, ==)
KZV_LANES16_COMPARE(FloatLanes16, !=)

KZV_LANES16_BINARY(IntLanes16, +)
KZV_LANES16_BINARY(IntLanes16, -)
KZV_LANES16_BINARY(IntLanes16, &)
KZV_LANES16_BINARY(IntLanes16, |)
KZV_LANES16_BINARY(IntLanes16, ^)
KZV_LANES16_COMPARE(IntLanes16, <)
KZV_LANES16_COMPARE(IntLanes16, <=)
KZV_LANES16_COMPARE(IntLanes16, >)
KZV_LANES16_COMPARE(IntLanes16, >=)
KZV_LANES16_COMPARE(IntLanes16, ==)
KZV_LANES16_COMPARE(IntLanes16, !=)
#undef KZV_LANES16_BINARY
#undef KZV_LANES16_COMPARE

[[gnu::always_inline]] inline FloatLanes16 operator-(const FloatLanes16 &a) { return FloatLanes16{{-a.h[0], -a.h[1]}}; }
[[gnu::always_inline]] inline IntLanes16 operator~(const IntLanes16 &a) { return IntLanes16{{~a.h[0], ~a.h[1]}}; }
