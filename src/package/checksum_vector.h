// Vector implementations of the checksum, for processors that have them: chosen at run time.
#pragma once
#include "package/checksum.h"

// Appends to `list` the vector variants that this processor can run, slowest first.
void AddVectorChecksums(ChecksumVariantList& list);
