// File names in the process's ANSI code page: lower-casing, the final component of a stored path, and
// the one rule for install names that the updater and the publisher tool share.
#pragma once
#include <cstddef>

// Lower-cases a NUL-terminated name in place. A double-byte character is lowered as a whole, so a
// trail byte is never taken for a letter of its own; a lead byte in the last place is left alone.
void LowerName(char* name);

// The part of a stored name after its drive ("C:") and its last folder separator (\ or / met as a
// single byte, never as the trail byte of a double-byte character).
const char* FinalComponent(const char* name);

// Why a name cannot be installed below the install folder; NAME_OK when it can. The updater runs
// with administrator rights in a folder its player may write to, so a name must not leave the folder,
// reach a device, open a stream of another file, or take the place of the install record.
enum NameProblem {
  NAME_OK = 0,
  NAME_EMPTY,           // empty, or ending in a separator (no file name)
  NAME_ABSOLUTE,        // starts with a separator: the root, "\\?\" or "\\.\" forms, a share
  NAME_DRIVE,           // "C:" in front
  NAME_DOTS,            // a component made only of dots and spaces ("..", ".", ". .")
  NAME_DEVICE,          // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, any extension
  NAME_CHARACTER,       // < > : " | ? * or a control byte, which Windows file names cannot hold
  NAME_HALF_CHARACTER,  // a lead byte without a byte that can trail it (at its end, or before ':' or '\')
  NAME_RESERVED,        // the install record "uninst.lst" or its temporary "uninst.lst.tmp"
};
NameProblem InstallNameProblem(const char* name);

// The rule a problem breaks, as a phrase for messages ("names a device").
const char* DescribeNameProblem(NameProblem problem);

// Writes name + suffix into out (size bytes, NUL included) as Windows resolves a relative path:
// lower-cased like LowerName, every run of / and \ one backslash, and the dots and spaces at the end
// of each component dropped. Two names that fold alike reach the same file. 0 when it does not fit
// (out is then empty).
int FoldInstallName(char* out, std::size_t size, const char* name, const char* suffix = "");
