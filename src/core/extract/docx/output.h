// The output of the DOCX reader while it is made: finished lines set aside in pieces of
// their own, and the limit on one text.
#pragma once

#include "xmlreader.h"

#include <QByteArray>

#include <vector>

namespace docx {

// One text's length in bytes, so that its UTF-16 form stays under Qt 5's limit of 2^30.
constexpr int kMaxTextBytes = 1 << 29;
// The size from which a part's finished lines are set aside.
constexpr int kOutputPiece = 1 << 20;

// A finished piece of text in pages of its own, given back to the system the moment it is
// let go: memory the allocator kept for reuse would count twice while the pieces are put
// together.
class Piece
{
public:
    explicit Piece(const QByteArray &text);
    Piece(Piece &&other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
    }
    Piece(const Piece &) = delete;
    Piece &operator=(const Piece &) = delete;
    Piece &operator=(Piece &&) = delete;
    ~Piece() { release(); }

    ooxml::Sv view() const { return ooxml::Sv(m_data, m_size); }
    void release();

private:
    char *m_data = nullptr;
    size_t m_size = 0;
};

// The lines of one or more parts. Finished lines are set aside a piece at a time rather
// than kept in one array that doubles, so that the text is held about once, neither twice
// while it grows nor while the note marks are placed.
struct Output
{
    std::vector<Piece> pieces; // finished lines
    qint64 piecesSize = 0;
    QByteArray text; // the lines still being written
    bool hasLines = false;

    qint64 size() const { return piecesSize + text.size(); }
};

// Appends `text` to `to` unless that would pass the limit on one text, which the reader
// is told of.
bool appendLimited(ooxml::XmlReader &xml, QByteArray &to, const char *text, int size);
bool appendLimited(ooxml::XmlReader &xml, QByteArray &to, const QByteArray &text);

} // namespace docx
