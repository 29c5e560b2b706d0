// The helper process's side of the pipeline: reads one document at a time on request
// from its standard input and answers with the text or the failure reason on its
// standard output. A document that crashes a library, loops or eats memory takes only
// this process down, and the pipeline starts another.
#pragma once

#include "helperprotocol.h"

#include <QByteArray>
#include <QString>
#include <functional>

struct ExtractHelperHooks
{
    // Runs before each document is read; a test helper misbehaves here on purpose.
    std::function<void(const QString &path)> beforeDocument;
    // Runs next; true when it answered the request itself through send, which writes
    // bytes to the pipeline as they are: a test helper breaks the protocol here.
    std::function<bool(const helperprotocol::Request &request,
                       const std::function<void(const QByteArray &bytes)> &send)>
        answer;
};

// Serves requests until its input ends. Arguments: [--memory-limit MIB].
int runExtractHelper(int argc, char **argv, const ExtractHelperHooks &hooks = {});
