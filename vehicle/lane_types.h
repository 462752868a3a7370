#pragma once
// The lane types of the wheel pass and the tyre contact: four lanes (SSE2,
// the build's baseline), eight (AVX2), and sixteen in one AVX-512 register:
// four cars' wheels (two pairs) in the one function built for AVX-512
// (StepWheelQuadLanes16).
//
// The sixteen lanes are a record around a 64-byte vector, with every
// operator written out and built for AVX-512. GCC 12 gives a vector
// comparison the mask type of the function it is written in: written in a
// template built for the baseline, a comparison of 64-byte vectors and
// every `mask ? a : b` on it are taken apart lane by lane, even once the
// template is inlined into a function built for AVX-512. Written here, they
// are one instruction each. The operators are not forced inline (a
// function built for AVX-512 cannot be inlined into the baseline templates
// that call them); the sixteen-lane pass is flattened, which inlines them
// there.
//
// Each operator does per lane exactly the operation of the eight-lane
// vectors, so a lane has the same bits in 4, 8 or 16 lanes. Blends go
// through LanePick (a vector `?:` cannot be overloaded), reinterpretations
// through LaneAsInt and LaneAsFloat, conversions through LaneToInt and
// LaneToFloat (tyre_contact_lanes.h); the lane templates use those helpers
// in every width.
#include <immintrin.h>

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

// What the sixteen lanes' operators are built for.
#define KZV_LANES16 gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw")

typedef float FloatVector16 __attribute__((vector_size(64)));
typedef int32_t IntVector16 __attribute__((vector_size(64)));

struct alignas(64) FloatLanes16 {
    FloatVector16 v;
    float &operator[](int l) { return reinterpret_cast<float *>(&v)[l]; }
    float operator[](int l) const { return reinterpret_cast<const float *>(&v)[l]; }
};

struct alignas(64) IntLanes16 {
    IntVector16 v;
    int32_t &operator[](int l) { return reinterpret_cast<int32_t *>(&v)[l]; }
    int32_t operator[](int l) const { return reinterpret_cast<const int32_t *>(&v)[l]; }
};

template <> struct LaneTraits<FloatLanes16> {
    using I = IntLanes16;
    static constexpr int Count = 16;
};

// Every lane: the intrinsics take their masked forms with all lanes set (the
// unmasked ones start from an undefined register, which GCC 12 reports as
// read uninitialised).
constexpr __mmask16 AllLanes16 = 0xffff;

// Each operation on the whole vector; a scalar operand stands for every
// lane, as in the vector extensions.
#define KZV_LANES16_BINARY(T, op)                                                                                    \
    [[KZV_LANES16]] inline T operator op(const T &a, const T &b) { return T{a.v op b.v}; }                          \
    template <class S> [[KZV_LANES16]] inline T operator op(const T &a, S b) { return T{a.v op b}; }                 \
    template <class S> [[KZV_LANES16]] inline T operator op(S a, const T &b) { return T{a op b.v}; }                 \
    template <class S> [[KZV_LANES16]] inline T &operator op##=(T &a, const S &b) { return a = a op b; }
#define KZV_LANES16_COMPARE(T, op)                                                                                   \
    [[KZV_LANES16]] inline IntLanes16 operator op(const T &a, const T &b) { return IntLanes16{a.v op b.v}; }        \
    template <class S> [[KZV_LANES16]] inline IntLanes16 operator op(const T &a, S b) { return IntLanes16{a.v op b}; }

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

[[KZV_LANES16]] inline FloatLanes16 operator-(const FloatLanes16 &a) { return FloatLanes16{-a.v}; }
[[KZV_LANES16]] inline IntLanes16 operator~(const IntLanes16 &a) { return IntLanes16{~a.v}; }

// The lanes of a mask whose sign bit is set, one bit a lane (the eight
// lanes' movemask).
[[KZV_LANES16]] inline int LaneSigns16(const IntLanes16 &m)
{
    return _mm512_movepi32_mask(reinterpret_cast<__m512i>(m.v));
}

// `mask ? yes : no` of the vector extensions: yes where the mask's lane is
// not zero. Written here, in a function built for AVX-512, the select takes
// the comparison's mask register as it is.
[[KZV_LANES16]] inline FloatLanes16 LanePick16(const IntLanes16 &mask, const FloatLanes16 &yes, const FloatLanes16 &no)
{
    return FloatLanes16{mask.v != 0 ? yes.v : no.v};
}
[[KZV_LANES16]] inline IntLanes16 LanePick16(const IntLanes16 &mask, const IntLanes16 &yes, const IntLanes16 &no)
{
    return IntLanes16{mask.v != 0 ? yes.v : no.v};
}

// The reinterpretations and the conversions (truncating to integers, as
// __builtin_convertvector; integers exactly to floats where they fit).
[[KZV_LANES16]] inline IntLanes16 LaneAsInt16(const FloatLanes16 &v)
{
    return IntLanes16{reinterpret_cast<IntVector16>(v.v)};
}
[[KZV_LANES16]] inline FloatLanes16 LaneAsFloat16(const IntLanes16 &v)
{
    return FloatLanes16{reinterpret_cast<FloatVector16>(v.v)};
}
[[KZV_LANES16]] inline IntLanes16 LaneToInt16(const FloatLanes16 &v)
{
    return IntLanes16{__builtin_convertvector(v.v, IntVector16)};
}
[[KZV_LANES16]] inline FloatLanes16 LaneToFloat16(const IntLanes16 &v)
{
    return FloatLanes16{__builtin_convertvector(v.v, FloatVector16)};
}
[[KZV_LANES16]] inline void LaneSqrtInPlace(FloatLanes16 &v)
{
    v.v = reinterpret_cast<FloatVector16>(_mm512_maskz_sqrt_ps(AllLanes16, reinterpret_cast<__m512>(v.v)));
}

// x in every lane.
[[KZV_LANES16]] inline FloatLanes16 LaneSplat16(float x)
{
    return FloatLanes16{reinterpret_cast<FloatVector16>(_mm512_set1_ps(x))};
}

// The halves of eight lanes, for the parts that run on eight (the trig, the
// curves' gather), and two halves joined.
// (Halves come back through a reference: a function built for AVX may not
// return a vector to a template's baseline body.)
[[KZV_LANES16]] inline void LaneHalf16(const FloatLanes16 &v, int half, FloatLanes8 &out)
{
    out = half == 0 ? __builtin_shufflevector(v.v, v.v, 0, 1, 2, 3, 4, 5, 6, 7)
                    : __builtin_shufflevector(v.v, v.v, 8, 9, 10, 11, 12, 13, 14, 15);
}
[[KZV_LANES16]] inline void LaneHalf16(const IntLanes16 &v, int half, IntLanes8 &out)
{
    out = half == 0 ? __builtin_shufflevector(v.v, v.v, 0, 1, 2, 3, 4, 5, 6, 7)
                    : __builtin_shufflevector(v.v, v.v, 8, 9, 10, 11, 12, 13, 14, 15);
}
[[KZV_LANES16]] inline FloatLanes16 LaneJoin16(const FloatLanes8 &low, const FloatLanes8 &high)
{
    return FloatLanes16{__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)};
}
[[KZV_LANES16]] inline IntLanes16 LaneJoin16(const IntLanes8 &low, const IntLanes8 &high)
{
    return IntLanes16{__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)};
}

// The lanes set in `bits` (at most eight of them) packed into the low lanes
// of eight in their order, the rest zero; and back: the low lanes of eight
// put out to the lanes set in `bits`, the others zero. For the parts that
// run on eight lanes when no more than eight of sixteen need them.
[[KZV_LANES16]] inline void LaneCompress16(const FloatLanes16 &v, int bits, FloatLanes8 &out)
{
    const FloatVector16 packed = reinterpret_cast<FloatVector16>(
        _mm512_maskz_compress_ps(static_cast<__mmask16>(bits), reinterpret_cast<__m512>(v.v)));
    out = __builtin_shufflevector(packed, packed, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[KZV_LANES16]] inline FloatLanes16 LaneExpand16(const FloatLanes8 &v, int bits)
{
    const __m512 wide = reinterpret_cast<__m512>(
        __builtin_shufflevector(v, FloatLanes8{}, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return FloatLanes16{
        reinterpret_cast<FloatVector16>(_mm512_maskz_expand_ps(static_cast<__mmask16>(bits), wide))};
}
[[KZV_LANES16]] inline IntLanes16 LaneExpand16(const IntLanes8 &v, int bits)
{
    const __m512i wide = reinterpret_cast<__m512i>(
        __builtin_shufflevector(v, IntLanes8{}, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return IntLanes16{
        reinterpret_cast<IntVector16>(_mm512_maskz_expand_epi32(static_cast<__mmask16>(bits), wide))};
}
