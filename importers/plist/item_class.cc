/*
 * Answers each set test with one shift into a mask computed at compile time, where bit n stands
 * for class value n.
 */
#include "importers/plist/item_class.h"

#include <initializer_list>

namespace {

constexpr bool member(unsigned value, unsigned long set_bits) {
  // The range check comes first, since a shift by the type's width or more is undefined; -1
  // arrives as 4294967295.
  return value < 32 && ((set_bits >> value) & 1u) != 0;
}

constexpr unsigned long bits(std::initializer_list<unsigned> classes) {
  unsigned long set = 0;
  for (unsigned c : classes) set |= 1ul << c;
  return set;
}

constexpr unsigned long kSetA = bits({2, 5, 7, 8, 13, 14, 18});
constexpr unsigned long kSetB = bits({3, 6, 12});
constexpr unsigned long kSetC = bits({4, 15, 16, 17});

}  // namespace

int item_class_test_a(int item_class) { return member(static_cast<unsigned>(item_class), kSetA); }
int item_class_test_b(int item_class) { return member(static_cast<unsigned>(item_class), kSetB); }
int item_class_test_c(int item_class) { return member(static_cast<unsigned>(item_class), kSetC); }
