// The install folder's uninstall list "uninst.lst": lines ended by a line feed, then one NUL.
#pragma once

// Adds every name that the record does not hold yet; names ends with a null pointer.
// 1 when the record was read, brought up to date and written back in full, else 0.
int UpdateInstallRecord(const char* folder, const char* const* names);
