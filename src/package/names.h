// File names in the process's ANSI code page: lower-casing and the final component of a stored path.
#pragma once

// Lower-cases a NUL-terminated name in place. A double-byte character is lowered as a whole, so a
// trail byte is never taken for a letter of its own; a lead byte in the last place is left alone.
void LowerName(char* name);

// The part of a stored name after its drive ("C:") and its last folder separator (\ or / met as a
// single byte, never as the trail byte of a double-byte character).
const char* FinalComponent(const char* name);

// True when a name installed below a folder stays inside it: not empty, no drive, not absolute
// (no leading separator), and no component made only of dots ("..", "." or "...").
bool IsSafeInstallName(const char* name);

// Rewrites a NUL-terminated name in place as the file system compares names: lower-cased like
// LowerName, and every forward slash a backslash (a trail byte is never taken for one).
void FoldName(char* name);
