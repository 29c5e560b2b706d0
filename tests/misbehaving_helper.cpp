// The real document reader, made to misbehave on documents named for it: "crash…" dies
// of a segmentation fault, "hang…" never answers, "hog…" allocates until refused,
// "exit…" quits, "slow…" takes half a second first, "stall…" takes a second over the
// range from page 7 on. Others break the protocol: "pages…" claims 2^31-1 pages, "liar…"
// more pages read than asked for, "huge…" announces a frame of 2 GB, "chatter…" sends a
// little text every tenth of a second and never ends, "flood…" answers properly and then
// goes on sending text (after 256 MiB of it, it leaves the file "flooded" beside its
// document), "waitfor…" waits until the flooding reader has ended or flooded, "boast…"
// tells of more pages read than its document has. "paged…" reads three pages: it tells
// of two read, then waits for a file "go" beside it before it answers. "manymeta…"
// claims 2^32-1 metadata entries, "badlang…" names a language that is no ISO 639-1 code,
// "twice…" sends its details twice. Everything else is read as usual.
#include "extracthelper.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <climits>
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

using namespace helperprotocol;

namespace {

QByteArray done(quint32 task, int pages, int pagesRead)
{
    Done d;
    d.task = task;
    d.pages = pages;
    d.pagesRead = pagesRead;
    return encode(d);
}

QByteArray progress(quint32 task, int pagesDone, int pages)
{
    Progress p;
    p.task = task;
    p.pagesDone = pagesDone;
    p.pages = pages;
    return encode(p);
}

QByteArray text(quint32 task, const QByteArray &utf8)
{
    return encodeText(task, utf8.constData(), utf8.size());
}

QByteArray details(quint32 task, const QString &language)
{
    Details d;
    d.task = task;
    d.language = language;
    d.languageBytes = 100;
    return encode(d);
}

// A details frame whose metadata count is count, with no entries behind it.
QByteArray detailsClaiming(quint32 task, quint32 count)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_15);
    s << task << QString() << qint32(0) << count;
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(quint32(payload.size() + 1), frame.data());
    return frame + char(Kind::Details) + payload;
}

} // namespace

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
    hooks.answer = [](const Request &request, const std::function<void(const QByteArray &)> &send) {
        const QString name = QFileInfo(request.path).fileName();
        if (name.startsWith(QLatin1String("stall")) && request.firstPage == 7)
            QThread::msleep(1000);
        if (name.startsWith(QLatin1String("pages"))) {
            send(text(request.task, "page\f") + done(request.task, INT_MAX, 1));
            return true;
        }
        if (name.startsWith(QLatin1String("liar"))) {
            send(done(request.task, 1000, request.pageLimit + 1));
            return true;
        }
        if (name.startsWith(QLatin1String("manymeta"))) {
            send(text(request.task, "x") + detailsClaiming(request.task, UINT_MAX) +
                 done(request.task, -1, 0));
            return true;
        }
        if (name.startsWith(QLatin1String("badlang"))) {
            send(details(request.task, QStringLiteral("english")) + done(request.task, -1, 0));
            return true;
        }
        if (name.startsWith(QLatin1String("twice"))) {
            send(details(request.task, QStringLiteral("en")) +
                 details(request.task, QStringLiteral("en")) + done(request.task, -1, 0));
            return true;
        }
        if (name.startsWith(QLatin1String("huge"))) {
            send(QByteArray("\xff\xff\xff\x7f", 4) + char(Kind::Text));
            for (;;)
                pause();
        }
        if (name.startsWith(QLatin1String("chatter"))) {
            for (;;) {
                send(text(request.task, "more\n"));
                QThread::msleep(100);
            }
        }
        const QDir folder = QFileInfo(request.path).dir();
        if (name.startsWith(QLatin1String("boast"))) {
            send(progress(request.task, 5, 4));
            return true;
        }
        if (name.startsWith(QLatin1String("paged"))) {
            send(progress(request.task, 1, 3));
            send(progress(request.task, 2, 3));
            for (int i = 0; i < 6000 && !folder.exists(QStringLiteral("go")); ++i)
                QThread::msleep(10);
            send(text(request.task, "one\ftwo\fthree\f") + done(request.task, 3, 3));
            return true;
        }
        if (name.startsWith(QLatin1String("flood"))) {
            QFile pid(folder.filePath(QStringLiteral("flood.pid")));
            if (!pid.open(QIODevice::WriteOnly) || pid.write(QByteArray::number(getpid())) <= 0)
                return false;
            pid.close();
            // The first slice of the flood leaves in the same write as the answer, so the
            // pipeline sees it before it can hand this helper another document.
            const QByteArray slice = text(request.task, QByteArray(1000, 'x'));
            send(text(request.task, "flood\n") + done(request.task, -1, 0) + slice);
            const QByteArray more = text(request.task, QByteArray(1 << 20, 'x'));
            for (int i = 0; i < 256; ++i)
                send(more);
            QFile(folder.filePath(QStringLiteral("flooded"))).open(QIODevice::WriteOnly);
            for (;;)
                pause();
        }
        if (name.startsWith(QLatin1String("waitfor"))) {
            QFile pid(folder.filePath(QStringLiteral("flood.pid")));
            while (!pid.open(QIODevice::ReadOnly) || pid.size() == 0) {
                pid.close();
                QThread::msleep(10);
            }
            const pid_t flood = pid_t(pid.readAll().toLong());
            while (::kill(flood, 0) == 0 && !folder.exists(QStringLiteral("flooded")))
                QThread::msleep(10);
        }
        return false;
    };
    return runExtractHelper(argc, argv, hooks);
}
