#include "filenames.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at s (of n bytes), 0 when it is invalid, or -1
// when it is valid so far but cut short by the end.
int sequenceLength(const uchar *s, int n, uint *codePoint)
{
    const uchar b = s[0];
    int length;
    uint cp;
    uint min;
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (i >= n)
            return -1;
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF are refused as early as the
        // second byte tells, as a strict decoder does.
        if (i == 1 &&
            ((length == 3 && ((b == 0xE0 && s[1] < 0xA0) || (b == 0xED && s[1] > 0x9F))) ||
             (length == 4 && ((b == 0xF0 && s[1] < 0x90) || (b == 0xF4 && s[1] > 0x8F)))))
            return 0;
    }
    if (cp < min)
        return 0;
    *codePoint = cp;
    return length;
}

bool isValidUtf8(const uchar *s, int n)
{
    for (int i = 0; i < n;) {
        uint cp = 0;
        const int length = sequenceLength(s + i, n - i, &cp);
        if (length <= 0)
            return false;
        i += length;
    }
    return true;
}

class FileNameCodec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (byte-exact names)"); }
    // Not UTF-8's number: Qt's folder iterator would then check names as strict UTF-8 and
    // skip the others.
    int mibEnum() const override { return -4106; }

protected:
    QString convertToUnicode(const char *chars, int len, ConverterState *state) const override
    {
        // A sequence cut by the end of the previous chunk waits in the state.
        QByteArray held;
        if (state && state->remainingChars > 0) {
            held = QByteArray(reinterpret_cast<const char *>(&state->state_data[0]),
                              state->remainingChars);
            held.append(chars, len);
            chars = held.constData();
            len = held.size();
            state->remainingChars = 0;
        }
        const auto *s = reinterpret_cast<const uchar *>(chars);
        // Almost every name is ASCII or valid UTF-8: Qt's own decoder does those.
        if (!state || state->remainingChars == 0) {
            int i = 0;
            while (i < len && s[i] < 0x80)
                ++i;
            if (i == len)
                return QString::fromLatin1(chars, len);
            if (isValidUtf8(s + i, len - i))
                return QString::fromUtf8(chars, len);
        }
        QString out;
        out.reserve(len);
        int i = 0;
        while (i < len) {
            uint cp = 0;
            const int n = sequenceLength(s + i, len - i, &cp);
            if (n > 0) {
                if (cp > 0xFFFF) {
                    out += QChar(QChar::highSurrogate(cp));
                    out += QChar(QChar::lowSurrogate(cp));
                } else {
                    out += QChar(ushort(cp));
                }
                i += n;
            } else if (n < 0 && state && len - i < 4) {
                state->remainingChars = len - i;
                std::memcpy(&state->state_data[0], s + i, size_t(len - i));
                break;
            } else {
                out += QChar(ushort(0xDC00 + s[i]));
                ++i;
            }
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar *input, int len, ConverterState *) const override
    {
        bool plain = true;
        for (int i = 0; i < len && plain; ++i) {
            if (!input[i].isSurrogate())
                continue;
            if (input[i].isHighSurrogate() && i + 1 < len && input[i + 1].isLowSurrogate())
                ++i;
            else
                plain = false;
        }
        if (plain)
            return QString::fromRawData(input, len).toUtf8();
        QByteArray out;
        out.reserve(len * 3);
        for (int i = 0; i < len; ++i) {
            const ushort u = input[i].unicode();
            uint cp = u;
            if (QChar::isHighSurrogate(u) && i + 1 < len &&
                QChar::isLowSurrogate(input[i + 1].unicode())) {
                cp = QChar::surrogateToUcs4(u, input[i + 1].unicode());
                ++i;
            } else if (u >= 0xDC80 && u <= 0xDCFF) {
                out += char(u - 0xDC00);
                continue;
            } else if (QChar::isSurrogate(u)) {
                cp = 0xFFFD;
            }
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xF0 | (cp >> 18));
                out += char(0x80 | ((cp >> 12) & 0x3F));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }
};

} // namespace

// Referenced by the linker flags of the core library, so that every program gets the codec
// with its QCoreApplication.
extern "C" {
int vellumark_filename_codec_anchor = 0;
}

void filenames::installCodec()
{
    // Qt keeps every codec made until the program ends.
    static QTextCodec *const codec = new FileNameCodec;
    QTextCodec::setCodecForLocale(codec);
}

namespace {

void installCodecAtStartup()
{
    filenames::installCodec();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installCodecAtStartup)

bool filenames::hasRawBytes(const QString &name)
{
    for (int i = 0; i < name.size(); ++i) {
        if (rawByte(name, i) >= 0)
            return true;
    }
    return false;
}

QString filenames::displayName(const QString &name)
{
    if (!hasRawBytes(name))
        return name;
    QString shown = name;
    for (int i = 0; i < shown.size(); ++i) {
        if (rawByte(name, i) >= 0)
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}
