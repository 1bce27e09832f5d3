// The storage error codes: every block-level operation of the storage engine
// reports its failure through a signed 32-bit code passed by reference. Zero is
// success; an operation leaves the code unchanged when it succeeds.
#pragma once

#include <cstdint>

using storage_error = int32_t;

enum : storage_error {
  em_no_errors = 0,
  em_bad_format = 101,        // an index file's header or size is not what the format requires
  em_seek_failed = 102,       // positioning the file failed or landed elsewhere
  em_create_failed = 103,     // an index file could not be created
  em_open_failed = 104,       // an index file could not be opened
  em_set_end_failed = 105,    // setting the end of an index file failed
  em_size_failed = 106,       // the size of an index file could not be read
  em_write_failed = 107,      // a write failed or wrote fewer bytes than asked
  em_read_failed = 108,       // a read failed or read fewer bytes than asked
  em_out_of_memory = 109,     // a memory allocation failed
  em_not_opened = 110,        // an operation was asked of a file that is not open
  em_number_too_large = 111,  // an index received a document number of 2^30 or more
  em_listing_too_long = 112,  // a key listing outgrew kMaxListingBytes (nothing is wrong)
};
