// A stand-in reader process for fuzz_protocol: answers each request with the next
// segment of a file, as it stands, whatever the protocol says. Segments are separated by
// the byte 0x1E; the bytes "TASK" in a segment become the request's task number as a text
// frame writes it, "KSAT" as the other frames write it, so
// that a mutated stream still reaches past the pipeline's first check. After the last
// segment it exits.
//   fuzz_protocol_helper STREAM
#include "helperprotocol.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtEndian>

#include <unistd.h>

using namespace helperprotocol;

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QList<QByteArray> segments = file.readAll().split('\x1e');
    FrameReader requests;
    for (QByteArray segment : segments) {
        Kind kind;
        QByteArray payload;
        while (!requests.next(&kind, &payload)) {
            if (requests.broken() || !requests.readFrom(STDIN_FILENO))
                return 0;
        }
        Request request;
        if (kind != Kind::Request || !decode(payload, &request))
            return 3;
        char little[4];
        char big[4];
        qToLittleEndian<quint32>(request.task, little);
        qToBigEndian<quint32>(request.task, big);
        segment.replace("TASK", QByteArray(little, 4));
        segment.replace("KSAT", QByteArray(big, 4));
        if (!writeAll(STDOUT_FILENO, segment))
            return 0;
    }
    return 0;
}
