/*
 * Keeps the beginning of a text and has CLD2 tell its language. add() takes the text in pieces and
 * drops what exceeds the sample's room; language() only reads the sample, so it can be asked more
 * than once.
 */
#include "textlanguage.h"

#include <compact_lang_det.h>
#include <encodings.h>

#include <algorithm>

void LanguageSample::add(const char *utf8, int size)
{
    const int room = sampleSize - m_sample.size();
    if (room > 0)
        m_sample.append(utf8, std::min(room, size));
}

QString LanguageSample::language(int *textBytes) const
{
    if (textBytes)
        *textBytes = 0;
    // A character cut at the sample's end would be read as bad UTF-8.
    int size = m_sample.size();
    // Steps back over continuation bytes to the last lead byte. If E2 82 ends the sample, the lead
    // calls for 3 bytes and 2 are there, so both are left out.
    int start = size;
    while (start > 0 && (uchar(m_sample.at(start - 1)) & 0xC0) == 0x80)
        --start;
    if (start > 0 && uchar(m_sample.at(start - 1)) >= 0xC0) {
        const uchar lead = uchar(m_sample.at(start - 1));
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (size - (start - 1) < length)
            size = start - 1;
    }
    CLD2::Language languages[3];
    int percents[3];
    int bytes = 0;
    bool reliable = false;
    double scores[3];
    int validBytes = 0;
    const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    const CLD2::Language found = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        m_sample.constData(), size, true, &hints, 0, languages, percents, scores, nullptr, &bytes,
        &reliable, &validBytes);
    // Set even when no language is returned below.
    if (textBytes)
        *textBytes = bytes;
    // A few words are often "reliably" told wrong: a sentence at least.
    if (!reliable || bytes < 40 || found == CLD2::UNKNOWN_LANGUAGE)
        return QString();
    // Longer codes, such as "zh-Hant", give an empty result.
    const QString code = QString::fromLatin1(CLD2::LanguageCode(found));
    const bool twoLetters =
        code.size() == 2 && std::all_of(code.cbegin(), code.cend(), [](QChar c) {
            return c >= QLatin1Char('a') && c <= QLatin1Char('z');
        });
    return twoLetters ? code : QString();
}
