// Whether this test binary runs under AddressSanitizer: gcc defines __SANITIZE_ADDRESS__,
// clang tells only through __has_feature. Heap and resident figures mean nothing there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DWL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DWL_TEST_ASAN 1
#endif
#endif
