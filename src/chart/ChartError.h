// Errors of the chart's lists: a bad index or a capacity below the count.
#pragma once

#include <stdexcept>
#include <string>

class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Raised by an index outside 0..Count-1.
[[noreturn]] void ListIndexError(int index);
// Raised by a capacity below the number of stored values.
[[noreturn]] void ListCapacityError(int capacity);
