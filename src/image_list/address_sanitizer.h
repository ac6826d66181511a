// REPUBLISH_ASAN is defined when building under AddressSanitizer, with g++ or clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define REPUBLISH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPUBLISH_ASAN 1
#endif
#endif
