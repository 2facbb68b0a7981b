#pragma once

// Tests over item class values, which sort the classes 0 to 18 into three sets. Each gives
// 1 for a member and 0 for any other value; values are compared as unsigned, so negative
// values give 0.

// 1 for 2, 5, 7, 8, 13, 14 and 18 (13: a track without video).
int item_class_test_a(int item_class);

// 1 for 3, 6 and 12.
int item_class_test_b(int item_class);

// 1 for 4, 15, 16 and 17 (15: a track with video).
int item_class_test_c(int item_class);
