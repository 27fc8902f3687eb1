// Counting the set bits of a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of bits set in the n bytes at bytes. Runs on the processor's
// population-count instruction where it has one: bitmap sets recount their
// members after every read and every combination, and large sets are read
// for every document a store adds to them.
uint32_t vCountBits(const void* bytes, size_t n);
