// Writing the rows to standard output a whole record at a time, so that a reader never
// sees half a row and a failed write is known the moment it happens.
#pragma once

#include <QByteArray>

// Writes record to fd in full, going on after interruptions and short writes. Returns 0,
// or the errno of the write that failed. A record cut short in a regular file (a disk
// that filled up mid-record) is cut back to where it began, so the file ends with the
// last whole row.
int writeRecord(int fd, const QByteArray &record);
