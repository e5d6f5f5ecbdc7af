// Processors without a vector implementation keep the reference loop alone.
#include "package/checksum_vector.h"

void AddVectorChecksums(ChecksumVariantList&) {}
