// The one template behind every checked conversion. Each supported pair is
// an explicit specialization; any other pair fails to compile.
#pragma once

namespace vask {

namespace check_cast_detail {
template <typename T>
struct unsupported_pair {
    static constexpr bool value = false;
};
}  // namespace check_cast_detail

template <typename DestType, typename SrcType>
DestType check_cast(SrcType value) {
    static_assert(check_cast_detail::unsupported_pair<DestType>::value,
                  "check_cast: this pair of types is not provided");
    return static_cast<DestType>(value);
}

}  // namespace vask
