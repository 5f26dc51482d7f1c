// How a store key becomes the name of its item file.
//
// Implemented in item_file_name.cpp.
#pragma once

#include <string>
#include <string_view>

namespace tavrone {

// The key's bytes that are ASCII letters, digits, "-", "." or "_", in order,
// followed by ".dat". Every other byte is dropped, not replaced or escaped,
// so distinct keys can share a name; and since "/", "\" and ":" are dropped,
// a name always denotes an entry directly inside the store's folder.
std::u16string ItemFileName(std::string_view key);

}  // namespace tavrone
