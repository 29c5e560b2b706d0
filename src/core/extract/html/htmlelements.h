// What the HTML reader makes of each element, the numbers of ordered lists as their type
// shows them, and the lexical rules of HTML that the reader's parts share.
#pragma once

#include <QByteArray>

#include <string_view>
#include <unordered_map>

namespace html {

enum class Kind : unsigned char {
    Inline,
    Block,
    Skip, // never shown, content included
    Head,
    Title,
    Br,
    Pre,
    Table,
    Row,
    Cell,
    UnorderedList,
    OrderedList,
    ListItem,
};

// The kind of each element that is not read as inline, by its lower-case name.
const std::unordered_map<std::string_view, Kind> &kinds();

// A number as the list's type shows it.
QByteArray listNumber(int n, char type);

// HTML's white space.
bool isSpace(char c);
// Whether `a` in any letter case is `b` (lower case), in ASCII.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace html
