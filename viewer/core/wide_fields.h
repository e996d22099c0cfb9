// The number fields of a text log's lines read several at a time with the AVX2 instructions,
// for the processors that have them: whole numbers of one to three digits eight at a time, and
// reals of at most seven characters (digits with at most one point, at least one digit, after
// an optional minus) four at a time, their values those of the general parser's exact path.
// Every function here but Available runs only where Available says so.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace velko::wide {

// Whether the processor has the instructions the readers here need.
inline bool Available() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

// What ReadFour finds in each of four 64-bit lanes.
struct FourFields {
    __m256i values;    // the digits as one whole number, the point and the minus left out
    __m256i negative;  // all ones after a minus
    __m256i fraction;  // the digits after the point
    __m256i bad;       // not 0 for a field spelt otherwise
};

// The value of each lane's eight digits: pairs, fours, then eights.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i DigitsValue(__m256i digits) {
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    return _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                            _mm256_srli_epi64(fours, 32));
}

// What ReadEight finds in each of eight 32-bit lanes.
struct EightWholes {
    __m256i values;
    __m256i bad;  // not 0 for a field spelt otherwise
};

// Eight fields, each in the word of the four bytes that end where it ends: the field's digits
// are the top bytes, and below them the tab that ends the field before (or zeros where the line
// starts), which marks where the field begins. So a field read here has one to three digits.
[[gnu::target("avx2"), gnu::always_inline]] inline EightWholes ReadEight(__m256i word) {
    const __m256i zero = _mm256_setzero_si256();
    // All ones from the highest tab down: every byte but the field's.
    __m256i before = _mm256_cmpeq_epi8(word, _mm256_set1_epi8('\t'));
    before = _mm256_or_si256(before, _mm256_srli_epi32(before, 8));
    before = _mm256_or_si256(before, _mm256_srli_epi32(before, 16));
    // No tab in the word: four characters or more. No character: an empty field.
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(before, zero),
                                        _mm256_cmpeq_epi32(before, _mm256_set1_epi32(-1)));
    const __m256i digits =
        _mm256_andnot_si256(before, _mm256_xor_si256(word, _mm256_set1_epi8('0')));
    // The top bit of every byte that is no digit.
    const __m256i marks = _mm256_and_si256(
        _mm256_or_si256(_mm256_add_epi8(digits, _mm256_set1_epi8(0x80 - 10)), digits),
        _mm256_set1_epi8(char(0x80)));
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    return {_mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064)), _mm256_or_si256(bad, marks)};
}

// Four fields, each in the word of the eight bytes that end where it ends: the field's
// characters are the top bytes, the first lowest, and below them the tab that ends the field
// before (or zeros where the line starts), which marks where the field begins. So a field
// read here has 1 to 7 characters. The bytes below the field become zeros, leading zero
// digits. Without `kSigned` a minus is no digit either: a field that holds one then goes to
// the general parsers, as logs write none in those fields.
template <bool kSigned>
[[gnu::target("avx2"), gnu::always_inline]] inline FourFields ReadFour(__m256i word) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi64x(1);
    // All ones from the highest tab down: every byte but the field's.
    __m256i before = _mm256_cmpeq_epi8(word, _mm256_set1_epi8('\t'));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 8));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 16));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 32));
    const __m256i field = _mm256_xor_si256(before, _mm256_set1_epi64x(-1));
    const __m256i length = _mm256_sad_epu8(_mm256_and_si256(field, _mm256_set1_epi8(1)), zero);
    // No tab in the word: eight characters or more. No character: an empty field.
    __m256i bad =
        _mm256_or_si256(_mm256_cmpeq_epi64(before, zero), _mm256_cmpeq_epi64(field, zero));
    word = _mm256_and_si256(_mm256_xor_si256(word, _mm256_set1_epi8('0')), field);

    // A minus first: it goes, and the field is one shorter.
    __m256i negative = zero;
    __m256i digits_and_point = length;
    if constexpr (kSigned) {
        const __m256i first = _mm256_andnot_si256(_mm256_slli_epi64(field, 8), field);
        negative = _mm256_cmpeq_epi64(
            _mm256_and_si256(_mm256_xor_si256(word, _mm256_set1_epi8('-' ^ '0')), first), zero);
        word = _mm256_andnot_si256(_mm256_and_si256(negative, first), word);
        digits_and_point = _mm256_add_epi64(length, negative);  // -1 where negative
    }

    // The top bit of every byte that is no digit.
    const __m256i marks =
        _mm256_and_si256(_mm256_or_si256(_mm256_add_epi8(word, _mm256_set1_epi8(0x80 - 10)), word),
                         _mm256_set1_epi8(char(0x80)));
    const __m256i point = _mm256_and_si256(marks, _mm256_sub_epi64(zero, marks));
    const __m256i point_byte =
        _mm256_sub_epi64(_mm256_slli_epi64(point, 1), _mm256_srli_epi64(point, 7));
    const __m256i no_point = _mm256_cmpeq_epi64(point, zero);

    bad = _mm256_or_si256(bad, _mm256_xor_si256(marks, point));  // a second mark
    bad = _mm256_or_si256(
        bad, _mm256_and_si256(_mm256_xor_si256(word, _mm256_set1_epi8('.' ^ '0')), point_byte));
    // A digit besides the point: more characters than the point's one.
    bad = _mm256_or_si256(bad, _mm256_cmpgt_epi64(_mm256_add_epi64(no_point, one),
                                                  _mm256_sub_epi64(digits_and_point, one)));

    // The whole part moves up over the point, next to the fraction.
    const __m256i whole = _mm256_sub_epi64(_mm256_srli_epi64(point, 7), one);
    const __m256i fraction_bytes = _mm256_andnot_si256(_mm256_or_si256(whole, point_byte), word);
    const __m256i moved = _mm256_sllv_epi64(_mm256_and_si256(word, whole),
                                            _mm256_andnot_si256(no_point, _mm256_set1_epi64x(8)));
    // The fraction's digits are the bytes above the point: counted by a sum over the bytes.
    const __m256i fraction = _mm256_sad_epu8(
        _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(whole, point_byte), no_point),
                            _mm256_set1_epi8(1)),
        zero);
    return {DigitsValue(_mm256_or_si256(fraction_bytes, moved)), negative, fraction, bad};
}

// 10 to the power of each lane's 0 to 7, picked from registers.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d PowersOfTen(__m256i exponent) {
    const __m256 low = _mm256_castpd_ps(_mm256_setr_pd(1e0, 1e1, 1e2, 1e3));
    const __m256 high = _mm256_castpd_ps(_mm256_setr_pd(1e4, 1e5, 1e6, 1e7));
    // A double is two 32-bit halves: lane e of four is halves 2e and 2e + 1.
    const __m256i halves = _mm256_or_si256(
        _mm256_slli_epi64(exponent, 1),
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_slli_epi64(exponent, 1), _mm256_set1_epi64x(1)),
                          32));
    const __m256i index = _mm256_and_si256(halves, _mm256_set1_epi32(7));
    const __m256 from_low = _mm256_permutevar8x32_ps(low, index);
    const __m256 from_high = _mm256_permutevar8x32_ps(high, index);
    const __m256i is_high = _mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(3));
    return _mm256_castps_pd(_mm256_blendv_ps(from_low, from_high, _mm256_castsi256_ps(is_high)));
}

// The four lanes' 64-bit values as the low 32 bits of each.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i Low32(__m256i lanes) {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// Bit j set where byte j of the 32 at `p` is a tab.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t TabMask(const char* p) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\t'))));
}

}  // namespace velko::wide
