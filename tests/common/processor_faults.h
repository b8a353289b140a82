// Faults the processor raises, for the tests of the fault trap: kept away
// from the sanitizers' own checks of the same faults and from the optimizer
// (the functions live in their own file and are never inlined).
#pragma once

namespace tavo::testing {

// Divides `a` by a zero the compiler cannot see: the processor's divide error.
int Divide(int a);
// Recursion deeper than any stack, each level with a frame the optimizer
// cannot drop: a stack overflow.
int Recurse(int depth);

// Whether the address sanitizer is built in (it watches the stack itself).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace tavo::testing
