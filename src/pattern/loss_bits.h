/// The pattern of many values at once: which of them give a loss entry, as
/// the bits of a word (which write_loss_bits() of pattern/pattern_writer.h
/// writes out by table), so that a value costs no branch and no call.
///
/// What a caller may rely on: bit i of a word stands for the i-th value;
/// each function gives what classifying the values one by one gives
/// (is_loss() of profile/value.h), with the vector instructions of the
/// machine where it has them (AVX2 and BMI2, asked at run time).
#ifndef JBMPATTERN_PATTERN_LOSS_BITS_H_
#define JBMPATTERN_PATTERN_LOSS_BITS_H_

#include <stdint.h>

#include "profile/value.h"

/// Bit i is set where values[i], read as a signed 16-bit value, gives a
/// loss at `jbm_delay` (lost, or late).  `n` is at most 64.
uint64_t loss_bits(const uint16_t* values, uint32_t n, uint32_t jbm_delay);

/// The bits of `bits` at the places where `places` has its bits, lowest
/// first, packed from bit 0.
uint64_t select_bits(uint64_t bits, uint64_t places);

#endif  // JBMPATTERN_PATTERN_LOSS_BITS_H_
