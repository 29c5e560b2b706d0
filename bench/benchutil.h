// Helpers the benchmark programs share: peak memory of a stretch of work, and the
// program's own options beside Google Benchmark's.
#pragma once

#include <QString>

#include <cstdint>

namespace benchutil {

// The growth of the resident set during a stretch of work. Linux keeps one high-water
// mark per process; it is reset at start (clear_refs 5) so earlier work, such as
// generating the input, does not count.
class PeakMemory
{
public:
    PeakMemory();
    // Bytes by which the peak resident set rose above the resident set at start.
    std::int64_t growth() const;
    // False when the kernel refused the reset: growth() is then an upper bound.
    bool exact() const { return m_exact; }

private:
    std::int64_t m_baseline = 0;
    bool m_exact = false;
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unknown.
std::int64_t statusBytes(const char *field);

// Removes "--name=value" from argv and returns value (empty when absent), so that the
// rest can go to benchmark::Initialize.
QString takeOption(int *argc, char **argv, const char *name);

} // namespace benchutil
