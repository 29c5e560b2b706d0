// Poppler decodes Flate data one Huffman symbol per call: on real documents that was
// half of the time spent reading them, more than parsing the pages. Poppler builds every
// stream of a document by asking the document's base stream for a sub-stream with the
// stream's dictionary, then adds the filters that dictionary names. The base stream
// here hands back, for a stream whose only filter is Flate without a predictor, a stream
// that zlib inflates and whose dictionary no longer names the filter. Any other stream
// is left to Poppler.
#include "pdfdocument.h"

#include <Dict.h>
#include <Object.h>
#include <Stream.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// What all the streams of one document share.
struct Inflation
{
    // Whether Flate streams are inflated here.
    bool on = false;
    // Poppler builds a page's fonts anew for every page, and reads each embedded font
    // file again to learn its encoding: a stream inflated a second time is kept, by its
    // place and length in the file (a damaged file's streams may be read again with
    // another length), and read from here after that. Streams read once (page contents)
    // are not kept.
    using Place = std::pair<Goffset, Goffset>;
    std::set<Place> seen;
    std::map<Place, std::string> kept;
    // What is kept and what is being recorded, together: nested forms are all recorded
    // at once, and a bound per stream would let thirty of them hold thirty times as
    // much. A record that would pass the bound is given up.
    PdfStreamMemory *memory = nullptr;
    bool claim(size_t bytes)
    {
        if (bytes > memory->limit - memory->held)
            return false;
        memory->held += bytes;
        memory->peak = std::max(memory->peak, memory->held);
        return true;
    }
    void release(size_t bytes) { memory->held -= bytes; }
};

// Whether a stream with this dictionary has Flate as its only filter, without a
// predictor. The lookups are Poppler's own
// (Stream::addFilters): /F and /DP stand in for /Filter and /DecodeParms, and an array
// of filters takes its parameters from an array only. Entries are read as they stand:
// one given by reference is left to Poppler, which fetches it within its own bound on
// nesting.
bool onlyFlate(Dict *dict)
{
    const Object *filter = &dict->lookupNF("Filter");
    if (filter->isNull())
        filter = &dict->lookupNF("F");
    const Object *parms = &dict->lookupNF("DecodeParms");
    if (parms->isNull())
        parms = &dict->lookupNF("DP");
    if (parms->isRef())
        return false;
    const auto isFlate = [](const Object &name) {
        return name.isName("FlateDecode") || name.isName("Fl");
    };
    static const Object none;
    if (filter->isArray()) {
        if (filter->arrayGetLength() != 1 || !isFlate(filter->arrayGetNF(0)))
            return false;
        parms = parms->isArray() && parms->arrayGetLength() > 0 ? &parms->arrayGetNF(0) : &none;
        if (parms->isRef())
            return false;
    } else if (!isFlate(*filter)) {
        return false;
    }
    // Parameters that are not a dictionary are ignored by Poppler; a predictor is left
    // to it.
    if (parms->isDict()) {
        const Object &predictor = parms->dictLookupNF("Predictor");
        if (!predictor.isNull() && !(predictor.isInt() && predictor.getInt() == 1))
            return false;
    }
    return true;
}

// Leaves the dictionary of an inflated stream no filter for Poppler to apply. Poppler
// reads /F and /DP only when /Filter and /DecodeParms are absent, and a key given twice
// is found again once one of its entries is gone: every entry of all four goes.
void dropFilterEntries(Dict *dict)
{
    for (const char *key : {"Filter", "F", "DecodeParms", "DP"}) {
        while (!dict->lookupNF(key).isNull())
            dict->remove(key);
    }
}

// Flate data inflated by zlib, read from the document's bytes in place. As Poppler's
// decoder does, it checks the zlib header but not the checksum, ignores what follows the
// last block and gives, of damaged data, what was decoded before the damage.
class ZlibStream : public Stream
{
public:
    // raw is the undecoded stream, with the stream's own dictionary; it is owned. start
    // is where the data begins in the file.
    ZlibStream(Stream *raw, const char *data, Goffset size, Goffset start, Object &&dict,
               std::shared_ptr<Inflation> inflation)
        : m_raw(raw), m_data(reinterpret_cast<const Bytef *>(data)), m_size(size), m_start(start),
          m_dict(std::move(dict)), m_inflation(std::move(inflation))
    {
    }
    ~ZlibStream() override
    {
        stopRecording();
        if (m_zlibReady)
            inflateEnd(&m_zlib);
        delete m_raw;
    }

    StreamKind getKind() const override { return strFlate; }
    void reset() override
    {
        m_next = m_end = nullptr;
        m_done = true;
        stopRecording();
        const auto kept = m_inflation->kept.find({m_start, m_size});
        if (kept != m_inflation->kept.end()) {
            m_next = reinterpret_cast<const Bytef *>(kept->second.data());
            m_end = m_next + kept->second.size();
            return;
        }
        // The zlib header, checked as Poppler checks it; the window size it names is
        // not, and neither is the checksum at the end: data is inflated raw.
        if (m_size < 2)
            return;
        const int cmf = m_data[0];
        const int flg = m_data[1];
        if ((cmf & 0x0f) != 8 || ((cmf << 8) + flg) % 31 != 0 || (flg & 0x20))
            return;
        if (!m_zlibReady) {
            std::memset(&m_zlib, 0, sizeof m_zlib);
            m_zlibReady = inflateInit2(&m_zlib, -MAX_WBITS) == Z_OK;
            if (!m_zlibReady)
                return;
        } else if (inflateReset(&m_zlib) != Z_OK) {
            return;
        }
        // Poppler's decoder starts with a window of zeros, and a damaged stream that
        // refers back past its start copies them and goes on; zlib would stop there.
        static const Bytef zeros[32768] = {};
        if (inflateSetDictionary(&m_zlib, zeros, sizeof zeros) != Z_OK)
            return;
        m_zlib.avail_in = 0;
        m_fed = 2;
        m_done = false;
        m_recording = !m_inflation->seen.insert({m_start, m_size}).second;
    }
    void close() override { m_raw->close(); }
    int getChar() override { return m_next < m_end || fill() ? *m_next++ : EOF; }
    int lookChar() override { return m_next < m_end || fill() ? *m_next : EOF; }
    int getRawChar() override { return getChar(); }
    void getRawChars(int nChars, int *buffer) override
    {
        for (int i = 0; i < nChars; ++i)
            buffer[i] = getChar();
    }
    int getUnfilteredChar() override { return m_raw->getUnfilteredChar(); }
    void unfilteredReset() override { m_raw->unfilteredReset(); }
    Goffset getPos() override { return m_raw->getPos(); }
    // Poppler's own filters cannot be positioned either.
    void setPos(Goffset, int) override {}
    GooString *getPSFilter(int, const char *) override { return nullptr; }
    bool isBinary(bool) const override { return m_raw->isBinary(true); }
    BaseStream *getBaseStream() override { return m_raw->getBaseStream(); }
    Stream *getUndecodedStream() override { return m_raw->getUndecodedStream(); }
    Dict *getDict() override { return m_dict.getDict(); }
    Object *getDictObject() override { return &m_dict; }
    Stream *getNextStream() const override { return m_raw; }

private:
    bool hasGetChars() override { return true; }
    int getChars(int nChars, unsigned char *buffer) override
    {
        int copied = 0;
        while (copied < nChars && (m_next < m_end || fill())) {
            const int n = int(std::min<ptrdiff_t>(nChars - copied, m_end - m_next));
            std::memcpy(buffer + copied, m_next, size_t(n));
            m_next += n;
            copied += n;
        }
        return copied;
    }

    // Inflates the next piece; false at the end of the data or at damage. Kept out of
    // line: Poppler's lexer calls getChar for every byte of a page.
    Q_NEVER_INLINE bool fill()
    {
        while (!m_done) {
            if (m_zlib.avail_in == 0 && m_fed < m_size) {
                const Goffset piece = std::min<Goffset>(m_size - m_fed, UINT_MAX);
                m_zlib.next_in = const_cast<Bytef *>(m_data + m_fed);
                m_zlib.avail_in = uInt(piece);
                m_fed += piece;
            }
            m_zlib.next_out = m_out;
            m_zlib.avail_out = sizeof m_out;
            const int status = inflate(&m_zlib, Z_NO_FLUSH);
            m_next = m_out;
            m_end = m_zlib.next_out;
            // Z_BUF_ERROR: the data ended before the last block did.
            if (status != Z_OK)
                m_done = true;
            if (m_recording)
                record();
            if (m_next < m_end)
                return true;
        }
        return false;
    }

    // Adds what was just inflated to the record, and keeps the record at the end of the
    // data; gives it up when the document's streams would hold more than their bound.
    void record()
    {
        const size_t size = m_record.size() + size_t(m_end - m_next);
        if (size > m_record.capacity()) {
            // The bytes claimed are those allocated.
            const size_t capacity = std::max(size, 2 * m_record.capacity());
            if (!m_inflation->claim(capacity - m_claimed))
                return stopRecording();
            m_claimed = capacity;
            m_record.reserve(capacity);
        }
        m_record.append(reinterpret_cast<const char *>(m_next), size_t(m_end - m_next));
        if (!m_done)
            return;
        // Two readers of one stream may both have recorded it.
        if (m_inflation->kept.emplace(Inflation::Place(m_start, m_size), std::move(m_record))
                .second)
            m_claimed = 0;
        stopRecording();
    }
    void stopRecording()
    {
        m_inflation->release(m_claimed);
        m_claimed = 0;
        m_recording = false;
        std::string().swap(m_record);
    }

    Stream *m_raw;
    const Bytef *m_data;
    Goffset m_size;
    Goffset m_start;
    Goffset m_fed = 0;
    Object m_dict;
    std::shared_ptr<Inflation> m_inflation;
    z_stream m_zlib;
    bool m_zlibReady = false;
    bool m_done = true;
    bool m_recording = false;
    std::string m_record;
    size_t m_claimed = 0;
    Bytef m_out[16384];
    const Bytef *m_next = nullptr;
    const Bytef *m_end = nullptr;
};

// The document's bytes, as Poppler's MemStream reads them, and every part of them it is
// asked for, each of the same class, so that the streams Poppler builds while it parses
// an object come here too.
class DocumentBytes : public BaseStream
{
public:
    DocumentBytes(const char *buf, Goffset bufSize, Goffset start, Goffset length, Object &&dict,
                  std::shared_ptr<Inflation> inflate)
        : BaseStream(std::move(dict), length), m_buf(buf), m_bufSize(bufSize), m_start(start),
          m_inflate(std::move(inflate))
    {
        setBounds();
    }

    BaseStream *copy() override
    {
        return new DocumentBytes(m_buf, m_bufSize, m_start, length, dict.copy(), m_inflate);
    }

    Stream *makeSubStream(Goffset start, bool limited, Goffset subLength, Object &&subDict) override
    {
        const Goffset end = m_start + length;
        const Goffset newLength = (!limited || start + subLength > end) ? end - start : subLength;
        if (m_inflate->on && subDict.isDict() && onlyFlate(subDict.getDict())) {
            Dict *inflated = subDict.getDict()->copy(subDict.getDict()->getXRef());
            dropFilterEntries(inflated);
            auto *raw = new DocumentBytes(m_buf, m_bufSize, start, newLength, std::move(subDict),
                                          m_inflate);
            return new ZlibStream(raw, m_buf + raw->m_begin, raw->m_stop - raw->m_begin,
                                  raw->m_begin, Object(inflated), m_inflate);
        }
        return new DocumentBytes(m_buf, m_bufSize, start, newLength, std::move(subDict), m_inflate);
    }

    StreamKind getKind() const override { return strWeird; }
    void reset() override { m_pos = m_begin; }
    void close() override {}
    int getChar() override { return m_pos < m_stop ? (m_buf[m_pos++] & 0xff) : EOF; }
    int lookChar() override { return m_pos < m_stop ? (m_buf[m_pos] & 0xff) : EOF; }
    Goffset getPos() override { return m_pos; }
    void setPos(Goffset pos, int dir = 0) override
    {
        const Goffset at = dir >= 0 ? pos : m_start + length - pos;
        m_pos = std::clamp(at, m_begin, std::max(m_begin, m_stop));
    }
    Goffset getStart() override { return m_start; }
    void moveStart(Goffset delta) override
    {
        m_start += delta;
        length -= delta;
        setBounds();
    }
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }

private:
    bool hasGetChars() override { return true; }
    int getChars(int nChars, unsigned char *buffer) override
    {
        if (nChars <= 0 || m_pos >= m_stop)
            return 0;
        const int n = int(std::min<Goffset>(nChars, m_stop - m_pos));
        std::memcpy(buffer, m_buf + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

    // What can be read of [start, start + length): a damaged file may name a part
    // beyond its end.
    void setBounds()
    {
        m_begin = std::clamp<Goffset>(m_start, 0, m_bufSize);
        m_stop = std::clamp<Goffset>(m_start + std::max<Goffset>(length, 0), m_begin, m_bufSize);
        m_pos = m_begin;
    }

    const char *m_buf;
    Goffset m_bufSize;
    Goffset m_start;
    Goffset m_begin = 0;
    Goffset m_stop = 0;
    Goffset m_pos = 0;
    std::shared_ptr<Inflation> m_inflate;
};

} // namespace

std::unique_ptr<PDFDoc> open_pdf_document(const QByteArray &data, PdfStreamMemory &memory)
{
    auto inflate = std::make_shared<Inflation>();
    inflate->memory = &memory;
    auto *bytes =
        new DocumentBytes(data.constData(), data.size(), 0, data.size(), Object(objNull), inflate);
    // Owns bytes. An empty password is tried, as for a document opened without one.
    auto doc = std::make_unique<PDFDoc>(bytes, GooString(), GooString());
    // The streams read while the document was opened went through Poppler's decoder;
    // from here on, those of a document that is not encrypted are inflated by zlib.
    inflate->on = doc->isOk() && !doc->isEncrypted();
    return doc;
}
