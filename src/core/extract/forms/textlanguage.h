// The main language of a text, told by CLD2 from a sample of its beginning.
#pragma once

#include <QByteArray>
#include <QString>

class LanguageSample
{
public:
    // The first bytes of a text tell its language well enough, and a sample of bounded size
    // keeps the cost of a long book to that of a chapter.
    static constexpr int sampleSize = 8 << 10;

    // Takes UTF-8 text as it comes, up to sampleSize bytes.
    void add(const char *utf8, int size);
    // The sample's main language as an ISO 639-1 code ("en"), and how many bytes of text
    // (letters, not markup or digits) it was told from; an empty code when CLD2 is not
    // sure of it, the text is too short, or the language has no two-letter code.
    QString language(int *textBytes = nullptr) const;

private:
    QByteArray m_sample;
};
