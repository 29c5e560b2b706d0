// The real document reader, made to misbehave on documents named for it: "crash…" dies
// of a segmentation fault, "hang…" never answers, "hog…" allocates until refused,
// "exit…" quits, "slow…" takes half a second first. Everything else is read as usual.
#include "extracthelper.h"

#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// A crash on purpose must end the process by its signal, as it would without the
// sanitizer, not in a sanitizer report with an exit code.
extern "C" const char *__asan_default_options()
{
    return "handle_segv=0";
}
#endif

int main(int argc, char *argv[])
{
    ExtractHelperHooks hooks;
    hooks.beforeDocument = [](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String("crash")))
            std::raise(SIGSEGV);
        if (name.startsWith(QLatin1String("hang"))) {
            for (;;)
                pause();
        }
        if (name.startsWith(QLatin1String("exit")))
            std::exit(3);
        if (name.startsWith(QLatin1String("slow")))
            QThread::msleep(500);
        if (name.startsWith(QLatin1String("hog"))) {
            std::vector<std::unique_ptr<char[]>> hoard;
            for (;;) {
                hoard.emplace_back(new char[16 << 20]);
                std::memset(hoard.back().get(), 1, 16 << 20);
            }
        }
    };
    return runExtractHelper(argc, argv, hooks);
}
