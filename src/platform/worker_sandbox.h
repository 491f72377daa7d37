// What an archive worker may do once it holds hostile bytes: a memory
// limit, no core dumps or new files, and a seccomp filter that allows the
// system calls reading a file and talking to the program need and answers
// every other one with EPERM (no sockets, no exec, no new processes, no
// file opened for writing).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The address space a worker may use. Sanitizer builds cannot cap it (their
// shadow memory alone is larger), so there the sanitizer's own RSS limit
// holds the worker to the same size.
constexpr uint64_t workerMemoryBytes = uint64_t(1) << 30;

// Whether this is an AddressSanitizer build (GCC says so by a macro, clang
// by a feature test).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizerBuild = true;
#else
constexpr bool addressSanitizerBuild = false;
#endif
#else
constexpr bool addressSanitizerBuild = false;
#endif

// The system calls the filter lets through unconditionally (by name).
const std::vector<std::string>& workerAllowedCalls();

// Sets the limits and loads the filter for this process; false when the
// kernel refused (the worker then must not go on).
bool enterWorkerSandbox();
