/*
 * Measures memory growth through Linux's /proc files and takes the program's own options out of
 * argv. Constructing a PeakMemory resets the kernel's high-water mark and then reads the resident
 * set as baseline; growth() compares the later mark with it, so the object must be made just
 * before the work it measures.
 */
#include "benchutil.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace benchutil {

std::int64_t statusBytes(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    const size_t n = std::strlen(field);
    std::int64_t kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        // The colon must follow at once, so a field name that merely begins a longer one does not
        // match.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            long long v = 0;
            if (std::sscanf(line + n + 1, "%lld", &v) == 1)
                kib = v;
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

PeakMemory::PeakMemory()
{
#ifdef __GLIBC__
    // Memory that earlier work freed stays resident in the heap and would be reused
    // unseen: hand it back first, so the growth shows what this stretch needs.
    malloc_trim(0);
#endif
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        // stdio buffers the write, so a refusal by the kernel may show only at fclose; both
        // results count.
        m_exact = std::fputs("5", f) >= 0;
        m_exact = (std::fclose(f) == 0) && m_exact;
    }
    m_baseline = statusBytes("VmRSS");
}

std::int64_t PeakMemory::growth() const
{
    const std::int64_t peak = statusBytes("VmHWM");
    return peak > m_baseline ? peak - m_baseline : 0;
}

QString takeOption(int *argc, char **argv, const char *name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    QString value;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], prefix.constData(), size_t(prefix.size())) == 0)
            value = QString::fromLocal8Bit(argv[i] + prefix.size());
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    // kept is at most the old argc, so this slot exists.
    argv[kept] = nullptr;
    return value;
}

} // namespace benchutil
