// The head of a .npy file (numpy's format 1.0), for every .npy the program
// writes: a packed set's rows (packed_set.h) and the merge's (i, j, value)
// records (merge.h).
#pragma once

#include <cstddef>
#include <string>

namespace lagscan::matrix {

inline constexpr char npy_magic[] = "\x93NUMPY";
inline constexpr std::size_t npy_magic_size = 6;
inline constexpr std::size_t npy_preamble = 10;  // magic, two version bytes, the dict's length
inline constexpr std::size_t npy_alignment = 64;

// The head of the array the Python dict `dict` describes (e.g. "{'descr':
// '<f8', 'fortran_order': False, 'shape': (3, 4), }"): magic, version 1.0,
// the dict's length and the dict, padded with blanks and a line end to a
// multiple of 64 bytes, so that what follows is aligned, and to at least
// `least` bytes, so that a head written before its shape is known can be
// written again, the same size, once it is.
std::string npy_head(const std::string& dict, std::size_t least = 0);

}  // namespace lagscan::matrix
