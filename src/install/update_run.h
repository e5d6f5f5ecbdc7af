// One update into an install folder: stage every packaged file as "name.tmp" while checking its
// checksum, then move them all over their targets and extend the install record.
#pragma once
#include <cstdint>

using UpdateResult = std::uint32_t;

constexpr UpdateResult RESULT_SUCCESS = 0;
constexpr UpdateResult RESULT_FAILURE = 0x80000001;  // package unreadable, short read, checksum differs
constexpr UpdateResult RESULT_TOO_MANY_ENTRIES = 0x80000002;
constexpr UpdateResult RESULT_UNUSED = 0x80000003;         // never produced; reported like a failure
constexpr UpdateResult RESULT_WRITE_FAILED = 0x80000004;   // temporary file or move failed
constexpr UpdateResult RESULT_RECORD_FAILED = 0x80000005;  // every file replaced, install record not updated
constexpr UpdateResult RESULT_CANCELLED = 0x80000006;
constexpr UpdateResult RESULT_CLOSED = 0x80000007;

constexpr std::uint32_t CHUNK_SIZE = 0x100000;

// Runs the whole update from the program's own file into installFolder.
UpdateResult RunUpdate(const char* installFolder);

// Handles every pending message of the thread; 1 when a quit message was taken or handling a
// message threw, 0 when the queue ran empty. Messages behind a quit stay queued.
int DrainMessages();

// Takes and handles one message: 0 when the queue was empty, else 1. A quit message is consumed and
// signalled by throwing an int, the one exception of the design; only DrainMessages calls this.
int PumpMessage();
