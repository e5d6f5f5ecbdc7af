// The install folder's uninstall list "uninst.lst": lines ended by a line feed, then one NUL.
#pragma once
#include <cstdint>

// Adds every name that the record does not hold yet; names ends with a null pointer.
// 1 when the record was read, brought up to date and written back in full, else 0. The new record
// is written beside the old one and moved over it, so on every failure the old bytes stay.
int UpdateInstallRecord(const char* folder, const char* const* names);

// The record update in memory: `size` bytes of a record at the start of a buffer of `capacity`
// bytes are extended in place. Returns the new size, terminator included, or 0 when the record is
// refused (empty, larger than capacity, a NUL before its last byte, a name holding a line break,
// or the result would not fit); every byte of the old text stays in front of what is added.
std::uint32_t ExtendRecord(char* record, std::uint32_t size, std::uint32_t capacity, const char* const* names);

// Whether a record of `size` bytes (its terminator included or not) already holds name, so that an
// update would not add it again: the same test ExtendRecord makes, a run of bytes anywhere in the text.
bool RecordHolds(const char* record, std::uint32_t size, const char* name);
