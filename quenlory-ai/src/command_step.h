// The step rule shared by the concepts and the parser's lone tone words.
#pragma once

namespace quenlory::command {

// An absolute number is the value itself, a negative number is always a step
// down, any other number a step in the direction s; without a number, a step
// of c scaled by the strength k.
inline double step_value(double cur, double s, double c, double k, bool has_number, double number,
                         bool absolute) {
  if (has_number) {
    if (absolute) return number;
    if (number < 0) return cur + number;
    return cur + s * number;
  }
  return cur + s * c * k;
}

}  // namespace quenlory::command
