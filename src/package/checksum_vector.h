// Vector implementations of the checksum, for processors that have them: chosen at run time.
#pragma once
#include "package/checksum.h"

// Appends to `list` the vector variants that this processor can run, the one to use last.
void AddVectorChecksums(ChecksumVariantList& list);
