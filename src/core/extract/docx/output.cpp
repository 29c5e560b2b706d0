// The output of the DOCX reader while it is made.
#include "output.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace docx {

using ooxml::XmlReader;

Piece::Piece(const QByteArray &text) : m_size(size_t(text.size()))
{
    void *data = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char *>(data);
    std::memcpy(m_data, text.constData(), m_size);
}

void Piece::release()
{
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
}

bool appendLimited(XmlReader &xml, QByteArray &to, const char *text, int size)
{
    if (size > kMaxTextBytes - to.size()) {
        xml.raiseError(QStringLiteral("holds more text than can be converted"));
        return false;
    }
    to.append(text, size);
    return true;
}

bool appendLimited(XmlReader &xml, QByteArray &to, const QByteArray &text)
{
    return appendLimited(xml, to, text.constData(), text.size());
}

// Walks one WordprocessingML part (main document, header, footer, notes) and appends its

} // namespace docx
